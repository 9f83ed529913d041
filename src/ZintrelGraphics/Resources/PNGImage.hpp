// PNG pictures as 8-bit RGBA through libpng's simplified API: grey, palette and alpha-less pictures
// are expanded by libpng itself (alpha 255 where the picture has none), rows top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zintrel {

struct RGBAImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, red, green, blue, alpha
};

// Either the picture or the decoder's message. A picture larger than `maxPixels` is refused before
// its pixels are allocated, so a hostile header cannot demand gigabytes.
std::variant<RGBAImage, std::string> decodePNG(std::span<const std::byte> data,
                                               uint64_t maxPixels = uint64_t{1} << 26U);

// The picture as PNG bytes (8-bit RGBA); empty when libpng refuses it. Used by the generators and
// tests that write pictures.
std::vector<std::byte> encodePNG(const RGBAImage& image);

}  // namespace zintrel
