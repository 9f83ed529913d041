// The description file of the signed-distance-field font atlas all 3D text is drawn from: the atlas
// image's glyphs are distance fields (the median of red, green and blue is the distance), and the
// JSON description says where each glyph lies in the image and how it sits on the baseline. The
// loader converts the description to ems and texture coordinates into the in-memory `FontAtlas`
// of Model/; the built-in 16 x 6 grid atlas stands in when no description is found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelGraphics/Model/FontAtlas.hpp"

namespace zintrel {

// A description that is not JSON, lacks a required member or has one of the wrong type, or a
// glyph whose "unicode" cannot be a code point.
class FontAtlasError : public ZintrelError {
public:
    struct NotJSON { std::string detail; };
    struct MissingMember { std::string path; };
    struct WrongType { std::string path; std::string expected; };
    struct InvalidCodepoint { std::string path; };
    using Case = std::variant<NotJSON, MissingMember, WrongType, InvalidCodepoint>;

    explicit FontAtlasError(Case value);
    const Case& value() const noexcept { return value_; }
    static std::string describe(const Case& value);

private:
    Case value_;
};

// The description file's records; keys are the field names.
struct MSDFAtlasJSON {
    struct AtlasInfo {
        std::string type;
        float distanceRange = 0;
        float distanceRangeMiddle = 0;
        float size = 0;
        int64_t width = 0;
        int64_t height = 0;
        std::string yOrigin;
    };
    struct FontMetrics {
        float emSize = 0;
        float lineHeight = 0;
        float ascender = 0;
        float descender = 0;
        float underlineY = 0;
        float underlineThickness = 0;
    };
    struct GlyphInfo {
        struct Bounds {
            float left = 0;
            float bottom = 0;
            float right = 0;
            float top = 0;
        };
        int64_t unicode = 0;
        float advance = 0;
        std::optional<Bounds> planeBounds;
        std::optional<Bounds> atlasBounds;
    };

    AtlasInfo atlas;
    FontMetrics metrics;
    std::vector<GlyphInfo> glyphs;

    // Every member required except the two bounds; unknown members are ignored. Throws FontAtlasError.
    static MSDFAtlasJSON decode(std::span<const std::byte> data);
    // The same records as JSON text under the same keys, members in declaration order.
    std::string encode() const;
};

struct FontAtlasLoader {
    // Reads the file (a read failure propagates as VulkanError::Custom "Failed to read file: ...").
    static std::shared_ptr<FontAtlas> load(const std::filesystem::path& jsonPath, const FontId& fontId);
    // Decodes the description and converts every glyph to ems and texture coordinates.
    static std::shared_ptr<FontAtlas> load(std::span<const std::byte> jsonData, const FontId& fontId);
    // The built-in grid atlas (FontAtlas::createEmbeddedTestAtlas), for when no description is found.
    static std::shared_ptr<FontAtlas> createEmbeddedTestAtlas();
};

}  // namespace zintrel

