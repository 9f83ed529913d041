// The signed-distance-field font atlas all 3D text is drawn from: an RGBA image whose glyphs are
// distance fields (the median of red, green and blue is the distance) and a JSON description of
// where each glyph lies in the image and how it sits on the baseline. The loader converts the
// description to ems and texture coordinates; a built-in 16 x 6 grid atlas stands in when no
// description is found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"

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

struct FontId {
    std::string name;

    static FontId defaultId() { return FontId{"default"}; }
    bool operator==(const FontId&) const = default;
};

struct GlyphMetrics {
    uint32_t codepoint = 0;
    float advance = 0;   // pen advance, ems
    float bearingX = 0;  // quad's left edge from the pen, ems
    float bearingY = 0;  // quad's top edge above the baseline, ems
    float width = 0;
    float height = 0;
    std::array<float, 2> uvMin{};  // texture coordinate at the quad's bottom-left corner
    std::array<float, 2> uvMax{};  // at its top-right corner (not sorted: see yOrigin)

    bool operator==(const GlyphMetrics&) const = default;
};

class FontAtlas {
public:
    // Later glyphs replace earlier ones of the same code point. The placeholder is "?", else the
    // space, else none.
    FontAtlas(FontId fontId, int64_t atlasWidth, int64_t atlasHeight, float pxRange, std::vector<GlyphMetrics> glyphs);

    const FontId& fontId() const noexcept { return fontId_; }
    int64_t atlasWidth() const noexcept { return atlasWidth_; }
    int64_t atlasHeight() const noexcept { return atlasHeight_; }
    float pxRange() const noexcept { return pxRange_; }
    const std::unordered_map<uint32_t, GlyphMetrics>& glyphs() const noexcept { return glyphs_; }
    const std::optional<GlyphMetrics>& placeholderGlyph() const noexcept { return placeholder_; }

    // The code point's glyph, else the placeholder, else nothing.
    std::optional<GlyphMetrics> glyph(uint32_t codepoint) const;
    // A character given as UTF-8 text, looked up by its first scalar; text without a (valid) first
    // scalar yields the placeholder.
    std::optional<GlyphMetrics> glyph(std::string_view character) const;

private:
    FontId fontId_;
    int64_t atlasWidth_ = 0;
    int64_t atlasHeight_ = 0;
    float pxRange_ = 0;
    std::unordered_map<uint32_t, GlyphMetrics> glyphs_;
    std::optional<GlyphMetrics> placeholder_;
};

struct FontAtlasLoader {
    // Reads the file (a read failure propagates as VulkanError::Custom "Failed to read file: ...").
    static std::shared_ptr<FontAtlas> load(const std::filesystem::path& jsonPath, const FontId& fontId);
    // Decodes the description and converts every glyph to ems and texture coordinates.
    static std::shared_ptr<FontAtlas> load(std::span<const std::byte> jsonData, const FontId& fontId);
    // Code points 32 to 127 in a 16 x 6 grid of a 512 x 512 image, each 0.5 em wide and 1 em tall
    // advancing 0.6 em; the space advances 0.3 em and has no quad. Id "default", pxRange 4.
    static std::shared_ptr<FontAtlas> createEmbeddedTestAtlas();
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::FontId> {
    std::size_t operator()(const zintrel::FontId& id) const noexcept { return std::hash<std::string>{}(id.name); }
};
