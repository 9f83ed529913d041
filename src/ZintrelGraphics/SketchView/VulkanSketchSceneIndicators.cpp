// The constraint glyphs: the editor's indicator list drawn as lines (diamonds, equal bars,
// dimension lines with their arrows) into the rebuild's line list, and texts in pooled text
// entities of the renderer scene. Text entities are the costly part (each needs a glyph layout), so
// they are reused in creation order from one rebuild to the next and hidden when fewer are needed;
// a text or size that did not change keeps its layout.
//
// Sizes follow the visible height: with g = a tenth of it × 0.12 (the glyph unit) and a text size
// of a tenth of it × 0.25, glyphs keep one size on screen.
#include <algorithm>
#include <cmath>
#include <string>

#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/SketchView/internal/SketchDrawing.hpp"

namespace zintrel {
namespace {

using Indicator = SketchEditor::ConstraintIndicator;

constexpr float glyphZ = 0.19F;
// In front of everything the sketch draws.
constexpr float noticeZ = 0.4F;
// A dimension line shorter than this has no direction and draws nothing.
constexpr double degenerateDimension = 0.001;
// The notice's glyphs average about half an em across; wrapping as if they took this much leaves
// room for a line of wide ones.
constexpr float noticeEmsPerCharacter = 0.6F;

// The text broken at spaces into lines of at most `perLine` bytes (a word longer than that keeps a
// line of its own), so that a long notice stays inside the view instead of running off its edge.
std::string wrapped(const std::string& text, std::size_t perLine) {
    std::string result;
    std::size_t lineLength = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        const std::size_t word = end - at;
        if (lineLength > 0 && lineLength + 1 + word > perLine) {
            result += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            result += ' ';
            ++lineLength;
        }
        result.append(text, at, word);
        lineLength += word;
        at = end + 1;
    }
    return result;
}

}  // namespace

void VulkanSketchScene::buildConstraintIndicators(Drawing& drawing) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!editor_ || !scene) return;
    const float tenth = panZoomCamera_.orthographicSize / 10;
    const auto g = static_cast<float>(static_cast<double>(tenth) * 0.12);
    const float textSize = tenth * 0.25F;
    std::size_t cursor = 0;
    // The glyphs of the constraints a solve notice names are drawn in the over-constrained colour.
    Color color = themeColors_.constraint;

    const auto pooledText = [&](const std::string& text, Vec2f q) {
        const Vec3f position{q.x, q.y, glyphZ};
        if (cursor < constraintLabelPool_.size()) {
            const EntityId& id = constraintLabelPool_[cursor];
            scene->updateTextEntity(id, text, textSize, color, std::nullopt);
            scene->setTextPosition(id, position);
            scene->setEntityVisible(id, true);
        } else {
            const EntityId id = scene->createTextEntity(text, textSize, color, TextAnchor::center);
            scene->setTextPosition(id, position);
            constraintLabelPool_.push_back(id);
        }
        ++cursor;
    };
    const auto line = [&](Vec2f from, Vec2f to, float width) {
        drawing.lines.emplace_back(from, to, glyphZ, width, color);
    };

    const std::vector<std::int64_t> named = shownNotice_ ? shownNotice_->constraintIndices : std::vector<std::int64_t>{};
    for (const Indicator& indicator : editor_->getConstraintIndicators()) {
        const Vec2f p = toSingle(indicator.position);
        color = std::find(named.begin(), named.end(), indicator.constraintIndex) != named.end()
                    ? themeColors_.overConstrainedGeometry
                    : themeColors_.constraint;
        switch (indicator.kind) {
            case Indicator::Kind::label:
                pooledText(indicator.text, {p.x, p.y + 1.5F * g});
                break;
            case Indicator::Kind::anchor: {
                const Vec2f corners[] = {{p.x, p.y - g}, {p.x + 0.6F * g, p.y}, {p.x, p.y + g}, {p.x - 0.6F * g, p.y}};
                for (std::size_t k = 0; k < 4; ++k) line(corners[k], corners[(k + 1) % 4], 2.0F);
                break;
            }
            case Indicator::Kind::equalMark:
                for (const float y : {p.y + 1.5F * g + 0.15F * g, p.y + 1.5F * g - 0.15F * g})
                    line({p.x - 0.5F * g, y}, {p.x + 0.5F * g, y}, 2.0F);
                break;
            case Indicator::Kind::dimensionLine: {
                const Vec2f from = toSingle(indicator.from);
                const Vec2f to = toSingle(indicator.to);
                const Vec2f d = to - from;
                const float l = length(d);
                if (!(l > degenerateDimension)) break;
                const Vec2f u = d / l;
                const Vec2f n{-u.y, u.x};
                const Vec2f f = from + n * (2 * g);
                const Vec2f t = to + n * (2 * g);
                line(f, t, 1.5F);
                line(from, f, 1.0F);
                line(to, t, 1.0F);
                line(f, f + u * (0.6F * g) + n * (0.24F * g), 1.5F);
                line(f, f + u * (0.6F * g) - n * (0.24F * g), 1.5F);
                line(t, t - u * (0.6F * g) + n * (0.24F * g), 1.5F);
                line(t, t - u * (0.6F * g) - n * (0.24F * g), 1.5F);
                pooledText(indicator.text, (f + t) / 2.0F + n * (1.2F * g));
                break;
            }
        }
    }
    for (std::size_t k = cursor; k < constraintLabelPool_.size(); ++k)
        scene->setEntityVisible(constraintLabelPool_[k], false);
}

// The notice of a refused edit or a failed solve, at the view's top left in the over-constrained
// colour, a little larger than the constraint texts.
void VulkanSketchScene::buildSolveNotice() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene || !noticeTextId_) return;
    if (!shownNotice_) {
        scene->setEntityVisible(*noticeTextId_, false);
        return;
    }
    const PanZoomCamera& camera = panZoomCamera_;
    const float tenth = camera.orthographicSize / 10;
    const float halfHeight = camera.orthographicSize * 0.5F;
    const float inset = tenth * 0.25F;
    const Vec3f position{camera.position.x - halfHeight * camera.aspectRatio + inset, camera.position.y + halfHeight - inset,
                         noticeZ};
    const float fontSize = tenth * 0.3F;
    const float width = 2 * (halfHeight * camera.aspectRatio - inset);
    // A view not sized yet (no width, or a zero size) gets short lines rather than a cast of nothing.
    const float fits = width / (noticeEmsPerCharacter * fontSize);
    const std::size_t perLine = fits >= 8 && fits < 1e6F ? static_cast<std::size_t>(fits) : 8;
    scene->updateTextEntity(*noticeTextId_, wrapped(shownNotice_->message, perLine), fontSize,
                            themeColors_.overConstrainedGeometry, std::nullopt);
    scene->setTextPosition(*noticeTextId_, position);
    scene->setEntityVisible(*noticeTextId_, true);
}

}  // namespace zintrel
