// Lays out arbitrary bytes as a text entity's text (any anchor, a few sizes, the built-in test
// atlas and an atlas without placeholder) and checks what the text renderer relies on: layout
// returns, each character makes at most one quad so there are never more quads than bytes, every
// quad carries the entity's colour and lies inside the bounding box, and a colour change moves no
// quad.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZintrelGraphics/Model/TextEntity.hpp"

namespace zintrel {
namespace {

void check(const TextEntityData& entity, std::size_t byteCount) {
    if (entity.needsLayout || entity.glyphQuads.size() > byteCount) std::abort();
    const TextBoundingBox& box = entity.boundingBox;
    for (const GlyphQuadGPU& quad : entity.glyphQuads) {
        if (quad.colorR != entity.color.r || quad.colorA != entity.color.a || quad._pad0 != 0 || quad._pad1 != 0)
            std::abort();
        // Anchoring adds one offset to quads and box alike; the tolerance covers its rounding.
        const float slack = 1e-3f * (1 + std::fabs(box.min.x) + std::fabs(box.max.x) + std::fabs(box.min.y) +
                                     std::fabs(box.max.y));
        if (quad.posX < box.min.x - slack || quad.posY < box.min.y - slack ||
            quad.posX + quad.width > box.max.x + slack || quad.posY + quad.height > box.max.y + slack)
            std::abort();
    }
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace zintrel;
    static const FontAtlas testAtlas = FontAtlas::createEmbeddedTestAtlas();
    static const FontAtlas bareAtlas({"bare"}, 1, 1, 1, {GlyphMetrics{'A', 0.7f, 0.1f, 0.9f, 0.6f, 1.1f, {0, 0}, {1, 1}}});
    FuzzedDataProvider data(bytes, size);
    const auto anchor = static_cast<TextAnchor>(data.ConsumeIntegralInRange<int>(0, 8));
    const float fontSize = data.PickValueInArray({0.5f, 1.0f, 12.0f, 100.0f});
    const bool bare = data.ConsumeBool();
    const std::string text = data.ConsumeRemainingBytesAsString();

    TextEntityData entity(EntityState(), text, FontId::defaultFont(), fontSize, Color(0.2f, 0.4f, 0.6f, 0.8f), anchor,
                          1.2f, false);
    entity.layoutText(bare ? bareAtlas : testAtlas);
    check(entity, text.size());

    const std::vector<GlyphQuadGPU> before = entity.glyphQuads;
    entity.setColor(Color(1, 0, 0, 1));
    check(entity, text.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].posX != entity.glyphQuads[i].posX || before[i].posY != entity.glyphQuads[i].posY) std::abort();
    return 0;
}
