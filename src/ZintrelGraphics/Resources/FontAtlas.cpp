/*
 * Turns the JSON description of a font atlas into checked records, and those records into glyph
 * metrics in ems and texture coordinates. The path overload of load reads the bytes and passes
 * them to the span overload, which calls decode and then converts glyph by glyph. The small
 * helpers at the top look up one member each, testing presence before type, and throw a
 * FontAtlasError that carries the member's full path. encode goes the other way and writes records
 * that decode can read back.
 */
#include "ZintrelGraphics/Resources/FontAtlas.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"

namespace zintrel {

namespace {

using nlohmann::json;

// Being noreturn, these two let a helper end in a throw without a dummy return value, as
// integerMember does.
[[noreturn]] void missing(const std::string& path) { throw FontAtlasError(FontAtlasError::MissingMember{path}); }
[[noreturn]] void wrongType(const std::string& path, const char* expected) {
    throw FontAtlasError(FontAtlasError::WrongType{path, expected});
}

// The caller must already know that the value is an object: find on any other JSON type yields
// end(), which would be reported as a missing member. The returned reference points into the
// parsed tree and is valid only as long as the root.
const json& member(const json& object, const std::string& parent, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) missing(parent.empty() ? key : parent + "." + key);
    return *found;
}

// Parent "atlas" and key "width" give "atlas.width"; an empty parent, used for the root, gives the
// key alone.
std::string pathOf(const std::string& parent, const char* key) { return parent.empty() ? key : parent + "." + key; }

const json& objectMember(const json& object, const std::string& parent, const char* key) {
    const json& value = member(object, parent, key);
    if (!value.is_object()) wrongType(pathOf(parent, key), "object");
    return value;
}

float floatMember(const json& object, const std::string& parent, const char* key) {
    const json& value = member(object, parent, key);
    if (!value.is_number()) wrongType(pathOf(parent, key), "number");
    // Numbers beyond the 32-bit range cannot be held (the conversion itself would be undefined).
    const double number = value.get<double>();
    // The comparison is negated so that NaN, which fails every comparison, is refused too. A value
    // of 1e39 is over the float maximum of about 3.4e38 and is refused, while the integer 2 is
    // accepted as 2.0.
    if (!(std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        wrongType(pathOf(parent, key), "32-bit number");
    }
    return static_cast<float>(number);
}

std::string stringMember(const json& object, const std::string& parent, const char* key) {
    const json& value = member(object, parent, key);
    if (!value.is_string()) wrongType(pathOf(parent, key), "string");
    return value.get<std::string>();
}

// An integer that fits a signed 64-bit value; a number written with a fraction part of zero counts.
int64_t integerMember(const json& object, const std::string& parent, const char* key) {
    const json& value = member(object, parent, key);
    // Unsigned comes first because is_number_integer is also true for unsigned values, and reading
    // 2^63 as signed would wrap. The parser stores 65 as unsigned, -1 as signed and 65.0 as
    // floating point; all three are accepted, 65.5 is not.
    if (value.is_number_unsigned()) {
        const uint64_t unsignedValue = value.get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            wrongType(pathOf(parent, key), "integer");
        }
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exactly representable; the range check comes before the conversion.
        if (std::isfinite(number) && number == std::floor(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<int64_t>(number);
        }
    }
    wrongType(pathOf(parent, key), "integer");
}

// Only an absent key means no bounds. A key that is present must hold an object with all four
// edges, so an explicit null is refused. The edges are read left to right in the braces, so the
// first bad one is the one reported.
std::optional<MSDFAtlasJSON::GlyphInfo::Bounds> boundsMember(const json& object, const std::string& parent,
                                                             const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    const std::string path = pathOf(parent, key);
    if (!found->is_object()) wrongType(path, "object");
    return MSDFAtlasJSON::GlyphInfo::Bounds{floatMember(*found, path, "left"), floatMember(*found, path, "bottom"),
                                            floatMember(*found, path, "right"), floatMember(*found, path, "top")};
}

// Written in declaration order, as the records list them.
nlohmann::ordered_json boundsJSON(const MSDFAtlasJSON::GlyphInfo::Bounds& bounds) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["left"] = bounds.left;
    object["bottom"] = bounds.bottom;
    object["right"] = bounds.right;
    object["top"] = bounds.top;
    return object;
}

}  // namespace

// The base class is initialised before value_, so describe reads the case before it is moved away.
FontAtlasError::FontAtlasError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

std::string FontAtlasError::describe(const Case& value) {
    // std::visit needs a handler for each alternative, so a new member of Case also needs a branch
    // here.
    return std::visit(Overloaded{
                          [](const NotJSON& e) { return "The font atlas description is not valid JSON: " + e.detail; },
                          [](const MissingMember& e) {
                              return "The font atlas description lacks the member \"" + e.path + "\"";
                          },
                          [](const WrongType& e) {
                              // The article follows the first character of the expected type: "an
                              // object", "an integer", but "a string" and "a 32-bit number". The
                              // expected text must not be empty, since front() reads it.
                              return "The font atlas member \"" + e.path + "\" is not " +
                                     (std::string_view("aeiou").find(e.expected.front()) != std::string_view::npos ? "an " : "a ") + e.expected;
                          },
                          [](const InvalidCodepoint& e) {
                              return "The font atlas member \"" + e.path + "\" is not a code point";
                          },
                      },
                      value);
}

// Stops at the first problem, so one error is reported per call. Only parsing is inside the try
// block; the later reads are guarded by the helpers' type checks. Strings and numbers are copied
// out, so the result does not depend on root or on the input bytes.
MSDFAtlasJSON MSDFAtlasJSON::decode(std::span<const std::byte> data) {
    json root;
    try {
        const auto* first = reinterpret_cast<const char*>(data.data());
        // The end pointer bounds the text, so no terminating zero is needed. Empty input is a
        // parse error and ends up as NotJSON.
        root = json::parse(first, first + data.size());
    } catch (const json::exception& error) {
        throw FontAtlasError(FontAtlasError::NotJSON{error.what()});
    }
    if (!root.is_object()) wrongType("(root)", "object");

    MSDFAtlasJSON result;
    const json& atlas = objectMember(root, "", "atlas");
    result.atlas.type = stringMember(atlas, "atlas", "type");
    result.atlas.distanceRange = floatMember(atlas, "atlas", "distanceRange");
    result.atlas.distanceRangeMiddle = floatMember(atlas, "atlas", "distanceRangeMiddle");
    result.atlas.size = floatMember(atlas, "atlas", "size");
    result.atlas.width = integerMember(atlas, "atlas", "width");
    result.atlas.height = integerMember(atlas, "atlas", "height");
    result.atlas.yOrigin = stringMember(atlas, "atlas", "yOrigin");

    const json& metrics = objectMember(root, "", "metrics");
    result.metrics.emSize = floatMember(metrics, "metrics", "emSize");
    result.metrics.lineHeight = floatMember(metrics, "metrics", "lineHeight");
    result.metrics.ascender = floatMember(metrics, "metrics", "ascender");
    result.metrics.descender = floatMember(metrics, "metrics", "descender");
    result.metrics.underlineY = floatMember(metrics, "metrics", "underlineY");
    result.metrics.underlineThickness = floatMember(metrics, "metrics", "underlineThickness");

    const json& glyphs = member(root, "", "glyphs");
    if (!glyphs.is_array()) wrongType("glyphs", "array");
    result.glyphs.reserve(glyphs.size());
    // The index goes into the error path: a third glyph without an advance is reported as
    // "glyphs[2].advance".
    for (std::size_t index = 0; index < glyphs.size(); ++index) {
        const std::string path = "glyphs[" + std::to_string(index) + "]";
        const json& entry = glyphs[index];
        if (!entry.is_object()) wrongType(path, "object");
        GlyphInfo glyph;
        glyph.unicode = integerMember(entry, path, "unicode");
        glyph.advance = floatMember(entry, path, "advance");
        glyph.planeBounds = boundsMember(entry, path, "planeBounds");
        glyph.atlasBounds = boundsMember(entry, path, "atlasBounds");
        result.glyphs.push_back(glyph);
    }
    return result;
}

// Uses ordered_json because the plain json type sorts its keys. Floats are widened to double, so
// 0.1 is written as 0.10000000149011612, which decode narrows back to the same float.
std::string MSDFAtlasJSON::encode() const {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    nlohmann::ordered_json& atlasObject = root["atlas"];
    atlasObject["type"] = atlas.type;
    atlasObject["distanceRange"] = atlas.distanceRange;
    atlasObject["distanceRangeMiddle"] = atlas.distanceRangeMiddle;
    atlasObject["size"] = atlas.size;
    atlasObject["width"] = atlas.width;
    atlasObject["height"] = atlas.height;
    atlasObject["yOrigin"] = atlas.yOrigin;
    // ordered_json keeps its members in a vector, so adding "metrics" may move "atlas" in memory.
    // atlasObject must not be used from here on, nor metricsObject once "glyphs" is added.
    nlohmann::ordered_json& metricsObject = root["metrics"];
    metricsObject["emSize"] = metrics.emSize;
    metricsObject["lineHeight"] = metrics.lineHeight;
    metricsObject["ascender"] = metrics.ascender;
    metricsObject["descender"] = metrics.descender;
    metricsObject["underlineY"] = metrics.underlineY;
    metricsObject["underlineThickness"] = metrics.underlineThickness;
    nlohmann::ordered_json glyphArray = nlohmann::ordered_json::array();
    for (const GlyphInfo& glyph : glyphs) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["unicode"] = glyph.unicode;
        entry["advance"] = glyph.advance;
        // Missing bounds are left out rather than written as null, which boundsMember would
        // refuse.
        if (glyph.planeBounds) entry["planeBounds"] = boundsJSON(*glyph.planeBounds);
        if (glyph.atlasBounds) entry["atlasBounds"] = boundsJSON(*glyph.atlasBounds);
        glyphArray.push_back(std::move(entry));
    }
    root["glyphs"] = std::move(glyphArray);
    // Indents with one tab per level. The strings must be valid UTF-8, or dump throws.
    return root.dump(1, '\t');
}

std::shared_ptr<FontAtlas> FontAtlasLoader::load(const std::filesystem::path& jsonPath, const FontId& fontId) {
    // The temporary bytes live until the inner load returns, and the atlas is built from decoded
    // copies, so no view of them remains.
    return load(ResourceLocator::readFile(jsonPath), fontId);
}

// The em size, width and height are divisors below, so a description must give them as non-zero.
std::shared_ptr<FontAtlas> FontAtlasLoader::load(std::span<const std::byte> jsonData, const FontId& fontId) {
    const MSDFAtlasJSON description = MSDFAtlasJSON::decode(jsonData);
    const float em = description.metrics.emSize;
    const auto width = static_cast<float>(description.atlas.width);
    const auto height = static_cast<float>(description.atlas.height);
    const bool topOrigin = description.atlas.yOrigin == "top";
    // Gives v counted from the top of the image; any yOrigin other than "top" is read as counted
    // from the bottom. With height 200, y = 50 gives 0.25 for a top origin and 0.75 otherwise.
    const auto v = [&](float y) { return topOrigin ? y / height : 1.0F - y / height; };

    std::vector<GlyphMetrics> glyphs;
    glyphs.reserve(description.glyphs.size());
    for (std::size_t index = 0; index < description.glyphs.size(); ++index) {
        const MSDFAtlasJSON::GlyphInfo& info = description.glyphs[index];
        // A value outside 0...2^32-1 cannot be held as a code point: the file is refused.
        if (info.unicode < 0 || info.unicode > 0xFFFFFFFFLL) {
            throw FontAtlasError(FontAtlasError::InvalidCodepoint{"glyphs[" + std::to_string(index) + "].unicode"});
        }
        GlyphMetrics glyph;
        // The range check above keeps this cast from wrapping; -1 would become 4294967295.
        glyph.codepoint = static_cast<uint32_t>(info.unicode);
        glyph.advance = info.advance / em;
        // A glyph lacking either rectangle, such as a space, keeps its advance and the default
        // values for the rest.
        if (info.planeBounds && info.atlasBounds) {
            const auto& plane = *info.planeBounds;
            const auto& atlas = *info.atlasBounds;
            // With an em size of 1 and a plane of left 0.1, bottom -0.2, right 0.6, top 0.7, the
            // bearings are 0.1 and 0.7 and the size is 0.5 by 0.9. bearingY is thus the top edge,
            // not the bottom one.
            glyph.bearingX = plane.left / em;
            glyph.bearingY = plane.top / em;
            glyph.width = (plane.right - plane.left) / em;
            glyph.height = (plane.top - plane.bottom) / em;
            // uvMin is the glyph's bottom-left corner and uvMax its top-right, so uvMin.y is
            // usually the larger: with a bottom origin, height 200, bottom 50 and top 90 give 0.75
            // and 0.55.
            glyph.uvMin = Vec2f(atlas.left / width, v(atlas.bottom));
            glyph.uvMax = Vec2f(atlas.right / width, v(atlas.top));
        }
        glyphs.push_back(glyph);
    }
    // Of the metrics only the em size is used; line height, ascender and the others are required
    // by decode but not handed on.
    return std::make_shared<FontAtlas>(fontId, description.atlas.width, description.atlas.height,
                                       description.atlas.distanceRange, glyphs);
}

std::shared_ptr<FontAtlas> FontAtlasLoader::createEmbeddedTestAtlas() {
    return std::make_shared<FontAtlas>(FontAtlas::createEmbeddedTestAtlas());
}

}  // namespace zintrel
