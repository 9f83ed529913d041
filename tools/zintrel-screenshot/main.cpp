// zintrel-screenshot: saves what an X server shows (its root window) as a PNG.
//
//   zintrel-screenshot OUT.png
//
// The X server is the one DISPLAY names (an Xvfb in scripts/look-at-viewer). Exits with 1 when
// the server cannot be reached, its picture cannot be read or the file cannot be written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include <xcb/xcb.h>

#include "ZintrelGraphics/Resources/PNGImage.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zintrel-screenshot OUT.png\n";
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::cerr << "zintrel-screenshot: cannot reach the X server (DISPLAY)\n";
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, width, height, ~0U),
                            nullptr),
        &std::free);
    const std::size_t pixels = std::size_t{width} * height;
    if (!image || xcb_get_image_data_length(image.get()) < static_cast<int>(pixels * 4)) {
        std::cerr << "zintrel-screenshot: the server's picture could not be read (a 24-bit screen is needed)\n";
        xcb_disconnect(connection);
        return 1;
    }
    // The server's 32-bit pixels are blue, green, red, unused.
    const uint8_t* bgrx = xcb_get_image_data(image.get());
    zintrel::RGBAImage rgba{width, height, std::vector<uint8_t>(pixels * 4)};
    for (std::size_t i = 0; i < pixels; ++i) {
        rgba.pixels[i * 4 + 0] = bgrx[i * 4 + 2];
        rgba.pixels[i * 4 + 1] = bgrx[i * 4 + 1];
        rgba.pixels[i * 4 + 2] = bgrx[i * 4 + 0];
        rgba.pixels[i * 4 + 3] = 255;
    }
    xcb_disconnect(connection);
    const std::vector<std::byte> png = zintrel::encodePNG(rgba);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    if (png.empty() || !file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()))) {
        std::cerr << "zintrel-screenshot: failed to write \"" << argv[1] << "\"\n";
        return 1;
    }
    return 0;
}
