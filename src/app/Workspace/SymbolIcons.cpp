/*
 * Draws symbols by name as vector glyphs and packs them into icons. A request goes from symbolIcon
 * to render, once per pixel size; render scales a painter to the 24-unit grid, looks the name up
 * in the table from glyphs() and runs the function found there, or draws a lettered tile when
 * there is none. Glyph functions share one painter through Pen, whose calls change its pen, brush
 * and composition mode, so the order of these calls matters: set a style, draw, cut holes, then
 * uncut before painting colour again.
 */
#include "app/Workspace/SymbolIcons.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zintrel {
namespace {

// Glyphs are drawn on a 24 × 24 grid, scaled to the pixmap; strokes are 2 units wide.
constexpr double grid = 24;
constexpr double stroke = 2;

// Pairs the painter of one render with the icon's colour. The painter is held by reference and
// keeps its state between calls, so each style set here lasts until the next one, even across
// helper functions.
struct Pen {
    QPainter& p;
    QColor color;

    // Outline style: with no brush, closed shapes keep a transparent inside and open paths are not
    // filled in.
    void line() const {
        QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    // Filled style that also strokes the edge in the same colour, which rounds the corners and
    // makes a shape one unit larger all round: an ellipse of radius 5 covers a radius of 6.
    void fill() const {
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
    }
    // Shapes cut out of a filled glyph (the "!" of the warning triangle, a check mark on a disc).
    void cut() const {
        // Leaves the brush as it was, so a closed shape drawn after fill() is erased inside as
        // well as along its edge.
        p.setPen(QPen(Qt::transparent, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Clear mode erases whatever a shape covers, whatever its colour. That is why glyphs can
        // switch to black pens and brushes while cutting without any black showing up.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
    }
    // Restores the composition mode but not the pen or brush, so call line() or fill() again
    // before drawing more in the icon's colour.
    void uncut() const { p.setCompositionMode(QPainter::CompositionMode_SourceOver); }
};

// Draws the two barbs of an arrow with the painter's current pen, so the head can be painted or
// cut. Since y runs downwards, 0 points right, 90 down and −90 up.
void arrowHead(QPainter& p, QPointF tip, double angleDegrees, double size = 4) {
    const double a = angleDegrees * std::numbers::pi / 180;
    // This unit vector points the way the arrow points, and subtracting it steps back from the
    // tip. For tip (12, 21), angle 90 and size 4 the barbs end at (8.8, 17) and (15.2, 17).
    const QPointF back(std::cos(a), std::sin(a));
    const QPointF side(-back.y(), back.x());
    p.drawLine(tip, tip - size * back + size * 0.8 * side);
    p.drawLine(tip, tip - size * back - size * 0.8 * side);
}

// Takes the heads' direction from the line itself, so both ends fit any slope. From (3, 12) to
// (21, 12) the angle is 0, which gives a head at 0 on the right and one at 180 on the left.
void doubleArrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double angle = std::atan2(d.y(), d.x()) * 180 / std::numbers::pi;
    arrowHead(p, to, angle);
    arrowHead(p, from, angle + 180);
}

// The hexagon is the cube's silhouette, and three edges meeting at (12, 12) split it into faces.
// On a filled cube these edges would vanish in the same colour, so they are cut out as thin gaps
// instead.
void cube(const Pen& pen, bool filled) {
    QPainter& p = pen.p;
    const QPolygonF outline({{12, 3}, {20, 7.5}, {20, 16.5}, {12, 21}, {4, 16.5}, {4, 7.5}});
    if (filled) {
        pen.fill();
        p.drawPolygon(outline);
        pen.cut();
        // Replaces the 2-unit pen set by cut() so that the gaps between the faces stay narrow.
        p.setPen(QPen(Qt::black, 1.2));
    } else {
        pen.line();
        p.drawPolygon(outline);
    }
    p.drawLine(QPointF(4, 7.5), QPointF(12, 12));
    p.drawLine(QPointF(20, 7.5), QPointF(12, 12));
    p.drawLine(QPointF(12, 12), QPointF(12, 21));
    // Needed after the filled variant; the outlined one never left the normal mode, so there it
    // changes nothing.
    pen.uncut();
}

void folder(const Pen& pen, bool filled) {
    QPainterPath path;
    path.moveTo(3, 7);
    path.lineTo(3, 5);
    path.lineTo(9, 5);
    path.lineTo(11, 7);
    path.lineTo(21, 7);
    path.lineTo(21, 19);
    path.lineTo(3, 19);
    path.closeSubpath();
    filled ? pen.fill() : pen.line();
    pen.p.drawPath(path);
}

// The mark runs in clear mode and becomes a hole in the disc, so it should draw shapes and leave
// the composition mode alone. Draw the glyph underneath first, because the badge erases part of
// it.
void badge(const Pen& pen, const std::function<void()>& mark) {
    // A disc at the lower right, cut free of the glyph under it.
    pen.cut();
    pen.p.setBrush(Qt::black);
    // With its stroke this clears a radius of 7.5, while the disc drawn next reaches 6, which
    // leaves a gap of 1.5 units around the badge. The disc then ends at 18 + 6 = 24, exactly the
    // edge of the grid.
    pen.p.drawEllipse(QPointF(18, 18), 6.5, 6.5);
    pen.uncut();
    pen.fill();
    pen.p.drawEllipse(QPointF(18, 18), 5, 5);
    pen.cut();
    mark();
    pen.uncut();
}

// Sets a black pen of its own, so it belongs inside a cut, where the colour does not matter. With
// half = 2.5 around (18, 18) the bars run from 15.5 to 20.5.
void plusMark(QPainter& p, QPointF at, double half) {
    p.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at - QPointF(half, 0), at + QPointF(half, 0));
    p.drawLine(at - QPointF(0, half), at + QPointF(0, half));
}

void link(const Pen& pen) {
    QPainter& p = pen.p;
    pen.line();
    // Saved after line(), so restore() undoes the rotation and still leaves the outline pen set
    // for the caller.
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    // In the turned frame the two capsules span −9 to 1 and −1 to 9, so they overlap by 2 units
    // around the centre and look joined.
    p.drawRoundedRect(QRectF(-9, -3.5, 10, 7), 3.5, 3.5);
    p.drawRoundedRect(QRectF(-1, -3.5, 10, 7), 3.5, 3.5);
    p.restore();
}

void circleOutline(const Pen& pen, Qt::PenStyle style = Qt::SolidLine) {
    QPen line(pen.color, stroke, style, Qt::RoundCap);
    pen.p.setPen(line);
    pen.p.setBrush(Qt::NoBrush);
    pen.p.drawEllipse(QPointF(12, 12), 8, 8);
}

// Marks one end of a curve as solid and the other as hollow; the flag picks the first end, and the
// second always gets the opposite.
void twoPointsOnCurve(const Pen& pen, bool firstFilled) {
    QPainter& p = pen.p;
    pen.line();
    QPainterPath curve;
    curve.moveTo(5, 5);
    curve.cubicTo(14, 5, 10, 19, 19, 19);
    p.drawPath(curve);
    const auto point = [&](QPointF at, bool filled) {
        filled ? pen.fill() : pen.line();
        // The hollow point is filled with white whatever the icon's colour, so the curve drawn
        // before it does not show through.
        if (!filled) p.setBrush(Qt::white);
        p.drawEllipse(at, 2.6, 2.6);
    };
    point({5, 5}, firstFilled);
    point({19, 19}, !firstFilled);
}

void ruler(const Pen& pen, bool filled) {
    QPainter& p = pen.p;
    // Save and restore confine the rotation, and with it the tick pen, to this glyph.
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    filled ? pen.fill() : pen.line();
    p.drawRect(QRectF(-10, -4, 20, 8));
    if (filled) pen.cut();
    p.setPen(QPen(filled ? Qt::black : pen.color, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Ticks stand at −6, −3, 0, 3 and 6. The even ones run from −4 to −1 and are 3 long; −3 and 3
    // run to 0.5 and are 4.5 long, so lengths alternate.
    for (int i = -6; i <= 6; i += 3) p.drawLine(QPointF(i, -4), QPointF(i, i % 2 == 0 ? -1 : 0.5));
    pen.uncut();
    p.restore();
}

// Stands for a label beside a double arrow: two short lines above a horizontal arrow, or to the
// left of a vertical one. It leaves its thinner 1.5 pen set, so draw the arrow first.
void textLines(QPainter& p, const QColor& color, bool horizontal) {
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    if (horizontal) {
        p.drawLine(QPointF(8, 5), QPointF(16, 5));
        p.drawLine(QPointF(9.5, 8), QPointF(14.5, 8));
    } else {
        p.drawLine(QPointF(5, 8), QPointF(5, 16));
        p.drawLine(QPointF(8, 9.5), QPointF(8, 14.5));
    }
}

void bubble(const Pen& pen, bool filled) {
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 13), 5, 5);
    QPainterPath tail;
    tail.moveTo(7, 15);
    tail.lineTo(6, 21);
    tail.lineTo(12, 16);
    tail.closeSubpath();
    filled ? pen.fill() : pen.line();
    // Uniting body and tail gives a single contour; drawn separately, the outlined bubble would
    // show a line where they meet.
    pen.p.drawPath(path.united(tail));
}

// The mark gets just the painter and should use the pen it finds there. That lets one mark serve
// both variants: cut out of a filled disc, or stroked in colour inside an outlined one.
void discWithMark(const Pen& pen, bool filled, const std::function<void(QPainter&)>& mark) {
    QPainter& p = pen.p;
    if (filled) {
        pen.fill();
        p.drawEllipse(QPointF(12, 12), 9, 9);
        pen.cut();
        p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        mark(p);
        pen.uncut();
    } else {
        pen.line();
        p.drawEllipse(QPointF(12, 12), 9, 9);
        mark(p);
    }
}

// Uses the current pen and brush as they are, so the caller decides whether the tick is painted or
// erased; the shield glyph shares it with the discs.
void check(QPainter& p) { p.drawPolyline(QPolygonF({{7.5, 12.5}, {10.5, 15.5}, {16.5, 8.5}})); }

void xmark(QPainter& p) {
    p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
    p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
}

// A spanner lying from lower left to upper right, its jaw open at the top right.
void wrench(const Pen& pen) {
    QPainter& p = pen.p;
    p.setPen(QPen(pen.color, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 19), QPointF(13.5, 10.5));
    // The head is drawn without a stroke so that its radius is exactly 5.5, unlike shapes drawn
    // after fill().
    p.setPen(Qt::NoPen);
    p.setBrush(pen.color);
    p.drawEllipse(QPointF(16, 8), 5.5, 5.5);
    pen.cut();
    p.setBrush(Qt::black);
    // The hole lies off the head's centre, towards the upper right, so it breaks through the rim
    // and forms the open jaw. The cutting pen widens it from 2.8 to 3.8.
    p.drawEllipse(QPointF(20, 4), 2.8, 2.8);
    pen.uncut();
}

using Glyph = std::function<void(const Pen&)>;

// Built on the first call and reused afterwards; the language guarantees a single initialisation
// even if threads arrive together. The transparent comparator std::less<> allows lookups by
// string_view without building a std::string.
const std::map<std::string, Glyph, std::less<>>& glyphs() {
    static const std::map<std::string, Glyph, std::less<>> table = [] {
        std::map<std::string, Glyph, std::less<>> t;
        t["cube.fill"] = [](const Pen& pen) { cube(pen, true); };
        t["cube"] = [](const Pen& pen) { cube(pen, false); };
        t["folder.fill"] = [](const Pen& pen) { folder(pen, true); };
        t["folder.badge.plus"] = [](const Pen& pen) {
            folder(pen, false);
            badge(pen, [&] { plusMark(pen.p, {18, 18}, 2.5); });
        };
        t["folder.fill.badge.gearshape"] = [](const Pen& pen) {
            folder(pen, true);
            // Capturing by reference is fine here because badge() calls the mark before it returns
            // and does not store it.
            badge(pen, [&] {
                pen.p.setBrush(Qt::black);
                pen.p.drawEllipse(QPointF(18, 18), 1.8, 1.8);
            });
        };
        t["link"] = link;
        t["link.badge.plus"] = [](const Pen& pen) {
            link(pen);
            badge(pen, [&] { plusMark(pen.p, {18, 18}, 2.5); });
        };
        t["pencil.and.outline"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawPolygon(QPolygonF({{15, 4}, {19, 8}, {9, 18}, {4, 19}, {5, 14}}));
            p.drawLine(QPointF(13, 6), QPointF(17, 10));
            p.drawLine(QPointF(12, 21), QPointF(21, 21));
        };
        t["arrow.up.and.down.square"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
            doubleArrow(pen.p, {12, 7}, {12, 17});
        };
        t["arrow.up.and.down"] = [](const Pen& pen) {
            pen.line();
            doubleArrow(pen.p, {12, 3}, {12, 21});
        };
        t["arrow.left.and.right"] = [](const Pen& pen) {
            pen.line();
            doubleArrow(pen.p, {3, 12}, {21, 12});
        };
        t["arrow.left.and.right.text.horizontal"] = [](const Pen& pen) {
            pen.line();
            doubleArrow(pen.p, {3, 15}, {21, 15});
            textLines(pen.p, pen.color, true);
        };
        t["arrow.up.and.down.text.vertical"] = [](const Pen& pen) {
            pen.line();
            doubleArrow(pen.p, {15, 3}, {15, 21});
            textLines(pen.p, pen.color, false);
        };
        t["arrow.clockwise"] = [](const Pen& pen) {
            pen.line();
            // Qt takes arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // This arc starts at 100° and sweeps 300°, leaving a gap of 60°. Its start, 12 + 8 cos
            // 100° and 12 − 8 sin 100°, is about (10.6, 4.1), where the arrowhead's tip goes.
            pen.p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, -300 * 16);
            arrowHead(pen.p, {10.6, 4.1}, 180);
        };
        t["rotate.3d"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawLine(QPointF(12, 2), QPointF(12, 22));
            // A flattened ring around the vertical axis: from 200° it runs 300° anticlockwise to
            // 140°, so the 60° gap is on the left.
            p.drawArc(QRectF(3, 8, 18, 8), 200 * 16, 300 * 16);
            arrowHead(p, {4.3, 14.2}, 160, 3.5);
        };
        t["arrow.turn.right.up"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawPolyline(QPolygonF({{4, 19}, {16, 19}, {16, 5}}));
            arrowHead(pen.p, {16, 4}, -90);
        };
        t["exclamationmark.triangle.fill"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.fill();
            p.drawPolygon(QPolygonF({{12, 3}, {22, 20.5}, {2, 20.5}}));
            pen.cut();
            p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 9), QPointF(12, 14));
            // A point drawn with a round cap becomes a dot as wide as the pen, here 2.4 units.
            p.drawPoint(QPointF(12, 17.5));
            pen.uncut();
        };
        t["square.and.arrow.up"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawPolyline(QPolygonF({{8, 9}, {5, 9}, {5, 21}, {19, 21}, {19, 9}, {16, 9}}));
            pen.p.drawLine(QPointF(12, 3), QPointF(12, 15));
            arrowHead(pen.p, {12, 3}, -90);
        };
        t["plus.square"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
            pen.p.drawLine(QPointF(12, 8), QPointF(12, 16));
            pen.p.drawLine(QPointF(8, 12), QPointF(16, 12));
        };
        // Kept in a variable because two names share this drawing; a change here alters both.
        const Glyph pointer = [](const Pen& pen) {
            pen.fill();
            pen.p.drawPolygon(QPolygonF({{6, 3}, {18, 14}, {12.5, 14.5}, {15.5, 20.5}, {13, 21.5}, {10, 15.5}, {6, 19}}));
        };
        t["pointer.arrow"] = pointer;
        t["cursorarrow"] = pointer;
        t["line.diagonal"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawLine(QPointF(5, 19), QPointF(19, 5));
        };
        t["rectangle"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawRoundedRect(QRectF(3, 6, 18, 12), 1.5, 1.5);
        };
        t["circle"] = [](const Pen& pen) { circleOutline(pen); };
        t["arc"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawArc(QRectF(4, 6, 16, 16), 0, 180 * 16);
        };
        t["circle.dashed"] = [](const Pen& pen) { circleOutline(pen, Qt::DashLine); };
        t["circle.dotted"] = [](const Pen& pen) { circleOutline(pen, Qt::DotLine); };
        t["circle.circle.fill"] = [](const Pen& pen) {
            circleOutline(pen);
            pen.fill();
            pen.p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        };
        t["circle.bottomhalf.filled"] = [](const Pen& pen) {
            circleOutline(pen);
            pen.fill();
            // Uses the same box as the outline's circle. Angles run anticlockwise, so going from
            // 180° by another 180° passes through six o'clock and fills the lower half.
            pen.p.drawChord(QRectF(4, 4, 16, 16), 180 * 16, 180 * 16);
        };
        t["triangle.bottomhalf.filled"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawPolygon(QPolygonF({{12, 4}, {21, 20}, {3, 20}}));
            pen.fill();
            // The cut is at y = 12, halfway between the apex at 4 and the base at 20. There the
            // sides are half as far apart as at the base, 9 instead of 18, hence x = 7.5 and 16.5.
            pen.p.drawPolygon(QPolygonF({{7.5, 12}, {16.5, 12}, {21, 20}, {3, 20}}));
        };
        t["equal"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawLine(QPointF(5, 9), QPointF(19, 9));
            pen.p.drawLine(QPointF(5, 15), QPointF(19, 15));
        };
        t["point.topleft.filled.down.to.point.bottomright.curvepath"] = [](const Pen& pen) { twoPointsOnCurve(pen, true); };
        t["point.topleft.down.to.point.bottomright.filled.curvepath"] = [](const Pen& pen) { twoPointsOnCurve(pen, false); };
        t["ruler"] = [](const Pen& pen) { ruler(pen, false); };
        t["ruler.fill"] = [](const Pen& pen) { ruler(pen, true); };
        t["pin.fill"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.fill();
            p.drawEllipse(QPointF(12, 8), 5, 5);
            p.drawLine(QPointF(12, 13), QPointF(12, 21));
        };
        t["angle"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawPolyline(QPolygonF({{19, 5}, {4, 19}, {21, 19}}));
            // The box is centred on the corner of the angle, (4, 19), with radius 8. The sloping
            // side rises at about 43°, so a 45° arc just reaches it.
            pen.p.drawArc(QRectF(-4, 11, 16, 16), 0, 45 * 16);
        };
        t["message"] = [](const Pen& pen) { bubble(pen, false); };
        t["message.fill"] = [](const Pen& pen) { bubble(pen, true); };
        t["checkmark.circle"] = [](const Pen& pen) { discWithMark(pen, false, check); };
        t["checkmark.circle.fill"] = [](const Pen& pen) { discWithMark(pen, true, check); };
        t["xmark.circle.fill"] = [](const Pen& pen) { discWithMark(pen, true, xmark); };
        t["info.circle.fill"] = [](const Pen& pen) {
            discWithMark(pen, true, [](QPainter& p) {
                p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
                p.drawPoint(QPointF(12, 7.5));
            });
        };
        // The chat module's views: tool calls, model rows and menus, image placeholders.
        t["checkmark"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawPolyline(QPolygonF({{5, 12.5}, {10, 17.5}, {19, 6.5}}));
        };
        // The constraint value field's buttons: cancel, and flip (two arrows, one each way).
        t["xmark"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawLine(QPointF(6, 6), QPointF(18, 18));
            pen.p.drawLine(QPointF(18, 6), QPointF(6, 18));
        };
        t["arrow.left.arrow.right"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawLine(QPointF(4, 9), QPointF(20, 9));
            arrowHead(pen.p, {4, 9}, 180);
            pen.p.drawLine(QPointF(4, 15), QPointF(20, 15));
            arrowHead(pen.p, {20, 15}, 0);
        };
        t["chevron.down"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawPolyline(QPolygonF({{6, 9}, {12, 15}, {18, 9}}));
        };
        t["eye"] = [](const Pen& pen) {
            QPainterPath lid(QPointF(2, 12));
            // A quadratic curve goes only halfway to its control point: with ends at 12 and the
            // control at 2, the lid peaks at y = 7, and the lower one mirrors it at 17.
            lid.quadTo(12, 2, 22, 12);
            lid.quadTo(12, 22, 2, 12);
            pen.line();
            pen.p.drawPath(lid);
            pen.fill();
            pen.p.drawEllipse(QPointF(12, 12), 3, 3);
        };
        t["wrench.fill"] = wrench;
        t["wrench.slash"] = [](const Pen& pen) {
            wrench(pen);
            // The slash, cut free of the spanner by a gap on either side.
            pen.cut();
            // The cut is 5.5 wide and the slash painted over it 2, so 1.75 units stay clear on
            // each side.
            pen.p.setPen(QPen(Qt::black, 5.5, Qt::SolidLine, Qt::RoundCap));
            pen.p.drawLine(QPointF(3, 3), QPointF(21, 21));
            pen.uncut();
            // Sets the coloured pen again; after uncut() the painter still holds the black cutting
            // pen.
            pen.line();
            pen.p.drawLine(QPointF(3, 3), QPointF(21, 21));
        };
        t["photo"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
            pen.p.setPen(Qt::NoPen);
            pen.p.setBrush(pen.color);
            pen.p.drawPolygon(QPolygonF({{5.5, 17}, {10, 11}, {13.5, 15}, {15.5, 13}, {18.5, 17}}));
            pen.p.drawEllipse(QPointF(16, 9), 1.7, 1.7);
        };
        t["hand.tap"] = [](const Pen& pen) {
            // A finger tip on a point: the tap's ring and the finger.
            QPainter& p = pen.p;
            pen.line();
            // The upper part of a circle of radius 6 around (12, 8), from 20° to 160°, so the ring
            // is open below where the finger comes in.
            p.drawArc(QRectF(6, 2, 12, 12), 20 * 16, 140 * 16);
            pen.fill();
            p.drawRoundedRect(QRectF(10, 7, 4, 14), 2, 2);
        };
        t["scissors"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawEllipse(QPointF(7, 17), 3, 3);
            pen.p.drawEllipse(QPointF(17, 17), 3, 3);
            // The blades mirror each other about x = 12 and cross at (12, 11), above the two
            // finger rings.
            pen.p.drawLine(QPointF(9, 15), QPointF(18, 3));
            pen.p.drawLine(QPointF(15, 15), QPointF(6, 3));
        };
        // The chat sidebar's symbols.
        t["plus.bubble"] = [](const Pen& pen) {
            bubble(pen, false);
            // Relies on the outline pen that bubble() leaves set. The plus is centred on (12,
            // 10.5), the middle of the bubble's body without its tail.
            pen.p.drawLine(QPointF(12, 7.5), QPointF(12, 13.5));
            pen.p.drawLine(QPointF(9, 10.5), QPointF(15, 10.5));
        };
        t["list.bullet"] = [](const Pen& pen) {
            pen.line();
            for (const double y : {6.0, 12.0, 18.0}) {
                pen.p.drawLine(QPointF(9, y), QPointF(20, y));
                pen.p.drawPoint(QPointF(4.5, y));
            }
        };
        t["trash"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
            pen.p.drawPolyline(QPolygonF({{9.5, 6.5}, {9.5, 4}, {14.5, 4}, {14.5, 6.5}}));
            pen.p.drawPolyline(QPolygonF({{6, 6.5}, {7, 20}, {17, 20}, {18, 6.5}}));
            pen.p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
            pen.p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        };
        t["stop.circle.fill"] = [](const Pen& pen) {
            // fillRect ignores the pen but follows the composition mode, so the square is erased
            // from the disc rather than painted black.
            discWithMark(pen, true, [](QPainter& p) { p.fillRect(QRectF(8.5, 8.5, 7, 7), Qt::black); });
        };
        t["arrow.up.circle.fill"] = [](const Pen& pen) {
            discWithMark(pen, true, [](QPainter& p) {
                p.drawLine(QPointF(12, 17), QPointF(12, 7.5));
                arrowHead(p, QPointF(12, 7.5), -90);
            });
        };
        t["arrow.down.circle.fill"] = [](const Pen& pen) {
            discWithMark(pen, true, [](QPainter& p) {
                p.drawLine(QPointF(12, 7), QPointF(12, 16.5));
                arrowHead(p, QPointF(12, 16.5), 90);
            });
        };
        t["exclamationmark.circle.fill"] = [](const Pen& pen) {
            discWithMark(pen, true, [](QPainter& p) {
                p.drawLine(QPointF(12, 7), QPointF(12, 13));
                p.drawPoint(QPointF(12, 16.5));
            });
        };
        t["arrow.down.app.fill"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.fill();
            p.drawRoundedRect(QRectF(3, 3, 18, 18), 4.5, 4.5);
            // Same steps as a filled disc with a mark, repeated here because the base is a rounded
            // square.
            pen.cut();
            p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(12, 7), QPointF(12, 16.5));
            arrowHead(p, QPointF(12, 16.5), 90);
            pen.uncut();
        };
        t["photo"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
            p.drawPolyline(QPolygonF({{4, 17.5}, {9.5, 11.5}, {13.5, 15.5}, {16, 13}, {20, 17}}));
            p.drawEllipse(QPointF(16, 9), 1.5, 1.5);
        };
        t["tray.full"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawPolyline(QPolygonF({{3, 13}, {3, 20}, {21, 20}, {21, 13}}));
            p.drawPolyline(QPolygonF({{3, 13}, {8.5, 13}, {9.5, 15.5}, {14.5, 15.5}, {15.5, 13}, {21, 13}}));
            p.drawLine(QPointF(7, 5), QPointF(17, 5));
            p.drawLine(QPointF(7, 9), QPointF(17, 9));
        };
        t["lock.fill"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            QPainterPath shackle;
            shackle.moveTo(8, 11);
            shackle.lineTo(8, 7.5);
            // Starts at the point the path has already reached, (8, 7.5), and sweeps clockwise
            // over the top to (16, 7.5), so no extra joining line appears.
            shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
            shackle.lineTo(16, 11);
            p.drawPath(shackle);
            pen.fill();
            // Drawn after the shackle so that the body covers the lower ends of its legs.
            p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
            pen.cut();
            p.setBrush(Qt::black);
            // The stroke of the cutting pen counts too, so the keyhole comes out with a radius of
            // 2.2 rather than 1.2.
            p.drawEllipse(QPointF(12, 15.5), 1.2, 1.2);
            pen.uncut();
        };
        t["doc.text"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawPolygon(QPolygonF({{5, 3}, {15, 3}, {19, 7}, {19, 21}, {5, 21}}));
            for (const double y : {10.0, 13.5, 17.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
        };
        t["square.and.pencil"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            // The square is left open at the upper right so that the pencil stroke can pass
            // through the gap.
            p.drawPolyline(QPolygonF({{13, 4}, {4, 4}, {4, 20}, {20, 20}, {20, 11}}));
            p.drawLine(QPointF(10, 14), QPointF(20, 4));
        };
        t["pencil.line"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawPolygon(QPolygonF({{5, 16}, {15.5, 5.5}, {18.5, 8.5}, {8, 19}, {4.5, 19.5}}));
            p.drawLine(QPointF(12, 21), QPointF(20, 21));
        };
        t["magnifyingglass"] = [](const Pen& pen) {
            pen.line();
            pen.p.drawEllipse(QPointF(10, 10), 6, 6);
            // The handle starts about 6.4 units from the lens centre, just outside its radius of
            // 6, so it touches the rim without entering the glass.
            pen.p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        };
        t["checkmark.shield"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            QPainterPath shield;
            shield.moveTo(12, 3);
            shield.lineTo(20, 6);
            shield.cubicTo(20, 14, 17, 18.5, 12, 21);
            // Mirrors the right-hand curve about x = 12 (20 becomes 4, 17 becomes 7); change both
            // together to keep the shield symmetrical.
            shield.cubicTo(7, 18.5, 4, 14, 4, 6);
            shield.closeSubpath();
            p.drawPath(shield);
            check(p);
        };
        t["arrow.right.doc.on.clipboard"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.line();
            p.drawRoundedRect(QRectF(5, 5, 14, 16), 2, 2);
            p.drawRoundedRect(QRectF(9, 3, 6, 3.5), 1, 1);
            p.drawLine(QPointF(8.5, 13), QPointF(15.5, 13));
            arrowHead(p, QPointF(15.5, 13), 0, 3);
        };
        t["wrench.fill"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.fill();
            p.setPen(QPen(pen.color, 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6, 18), QPointF(14, 10));
            pen.fill();
            p.drawEllipse(QPointF(16, 8), 4.5, 4.5);
            pen.cut();
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(18, 6), 2, 2);
            pen.uncut();
        };
        t["bubble.left.and.bubble.right.fill"] = [](const Pen& pen) {
            QPainter& p = pen.p;
            pen.fill();
            p.drawRoundedRect(QRectF(2, 3, 14, 10), 4, 4);
            p.drawPolygon(QPolygonF({{5, 12}, {4, 16}, {9, 12.5}}));
            p.drawRoundedRect(QRectF(9, 10, 13, 9), 4, 4);
            p.drawPolygon(QPolygonF({{18, 18}, {20, 21.5}, {15, 18.5}}));
        };
        return t;
    }();
    return table;
}

// A rounded tile with the symbol's first letter: the icon of a name that has no glyph.
void letteredTile(QPainter& p, std::string_view symbol, const QColor& color) {
    p.setPen(QPen(color, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QFont font = p.font();
    // The size is in grid units, since the painter is already scaled: in a 48-pixel icon the
    // letter is 24 pixels high.
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    // An empty name has no first character to read, so it gets "?"; a name such as "gear", which
    // has no glyph, shows "G".
    const QString letter = symbol.empty() ? QString("?") : QString(QChar(symbol.front())).toUpper();
    p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, letter);
}

QPixmap render(std::string_view symbol, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, and this also provides the transparency that the cuts
    // depend on.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The division is done in floating point because grid is a double: at 16 pixels the factor is
    // about 0.67 and a 2-unit stroke is about 1.3 pixels wide.
    p.scale(size / grid, size / grid);
    const auto& table = glyphs();
    if (const auto found = table.find(symbol); found != table.end()) {
        found->second(Pen{p, color});
    } else {
        letteredTile(p, symbol, color);
    }
    return pixmap;
}

}  // namespace

// Redraws the glyph for each size instead of shrinking one picture, so Qt can pick a pixmap near
// the size it needs. An unknown name still yields an icon, the lettered tile; use hasSymbolGlyph
// to tell the two apart.
QIcon symbolIcon(std::string_view symbol, const QColor& color) {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) icon.addPixmap(render(symbol, color, size));
    return icon;
}

// Matches whole names exactly, including case, and builds the table if no icon has been drawn yet.
bool hasSymbolGlyph(std::string_view symbol) { return glyphs().count(symbol) != 0; }

}  // namespace zintrel
