/*
 * Converts between PNG bytes and RGBA pixels in memory, in both directions. Decoding reports
 * failure as a message and encoding as an empty vector.
 */
#include "ZintrelGraphics/Resources/PNGImage.hpp"

#include <cstring>

#include <png.h>

namespace zintrel {

std::variant<RGBAImage, std::string> decodePNG(std::span<const std::byte> data, uint64_t maxPixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
        std::string message = image.message;
        png_image_free(&image);
        return message;
    }
    // The product is formed in 64 bits, as two 32-bit sides could overflow. Since
    // png_image_finish_read is not reached on this path, the decoder state has to be freed by
    // hand.
    if (image.width == 0 || image.height == 0 ||
        static_cast<uint64_t>(image.width) * image.height > maxPixels) {
        png_image_free(&image);
        return std::string("picture too large");
    }
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    RGBAImage result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(static_cast<std::size_t>(PNG_IMAGE_SIZE(image)));
    if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
        std::string message = image.message;
        png_image_free(&image);
        return message;
    }
    return result;
}

std::vector<std::byte> encodePNG(const RGBAImage& image) {
    // Keeps libpng from reading past the pixels: a 2x2 picture must bring 16 bytes.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4U) return {};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer libpng only reports the size needed; the second call does the writing.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0) return {};
    std::vector<std::byte> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace zintrel
