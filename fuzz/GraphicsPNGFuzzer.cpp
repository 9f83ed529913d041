// Feeds arbitrary bytes to the PNG decoder of textures: it returns a picture of exactly width x
// height x 4 bytes or a message, never crashes, and allocates nothing for pictures beyond its limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "ZintrelGraphics/Resources/PNGImage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span<const std::uint8_t>(data, size));
    const auto decoded = zintrel::decodePNG(bytes);
    if (const auto* image = std::get_if<zintrel::RGBAImage>(&decoded)) {
        if (image->pixels.size() != std::size_t{image->width} * image->height * 4) __builtin_trap();
        if (image->width == 0 || image->height == 0) __builtin_trap();
    }
    return 0;
}
