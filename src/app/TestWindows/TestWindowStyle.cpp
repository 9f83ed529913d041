/*
 * Turns a list of curve primitives into painter calls and supplies two styled widgets for the test
 * windows. paintCurveDrawing sends each primitive to the paint overload for its type, and strokes
 * get their pen from strokePen. Later primitives cover earlier ones, so the order of the drawing
 * decides what lies on top.
 */
#include "app/TestWindows/TestWindowStyle.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace zintrel {

namespace {

constexpr double markDiameter = 8;
constexpr double knotDiameter = 4;
constexpr double labelOffset = 10;

QPointF qPoint(CanvasPoint p) {
    return {p.x, p.y};
}

QPen strokePen(CurveStroke::Style style) {
    switch (style) {
        case CurveStroke::Style::axis: {
            QColor gray = SystemColors::gray();
            gray.setAlphaF(0.3F);
            return QPen(gray, 1);
        }
        case CurveStroke::Style::controlPolygon: {
            QPen pen(SystemColors::gray(), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            // Qt counts dashes in pen widths: 5 on, 5 off at width 1.
            pen.setDashPattern({5, 5});
            return pen;
        }
        case CurveStroke::Style::curve:
            return QPen(SystemColors::blue(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    }
    // Reached only for a value outside the enumerators; it gives Qt's default pen.
    return {};
}

void paint(QPainter& painter, const CurveStroke& stroke) {
    // One point makes no line, and front() below needs a list that is not empty.
    if (stroke.points.size() < 2) return;
    QPainterPath path(qPoint(stroke.points.front()));
    for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(qPoint(stroke.points[i]));
    painter.strokePath(path, strokePen(stroke.style));
}

void paint(QPainter& painter, const ControlPointMark& mark) {
    const QPointF at = qPoint(mark.at);
    const QRectF disc(at.x() - markDiameter / 2, at.y() - markDiameter / 2, markDiameter, markDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::red());
    painter.drawEllipse(disc);
    // The outline is a second pass over the same disc. Its pen of width 1 straddles the edge, so
    // the mark measures 9 across rather than 8.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc);
    painter.setFont(fontOf(TextStyle::caption2));
    // A 40 by 20 box centred 10 right of the mark and 10 above it: for a mark at (100, 100) it
    // spans x 90 to 130 and y 80 to 100, with the number centred on (110, 90).
    const QRectF label(at.x() + labelOffset - 20, at.y() - labelOffset - 10, 40, 20);
    painter.drawText(label, Qt::AlignCenter, QString::number(mark.index));
}

void paint(QPainter& painter, const KnotMark& mark) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::green());
    // This overload takes a centre and two radii, hence half the diameter.
    painter.drawEllipse(qPoint(mark.at), knotDiameter / 2, knotDiameter / 2);
}

}  // namespace

void paintCurveDrawing(QPainter& painter, const CurveDrawing& drawing) {
    // The overloads change pen, brush and font freely; save and restore keep that from the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const CurvePrimitive& primitive : drawing) {
        // The overload is chosen at compile time, so a new primitive type needs its own paint
        // function before this builds.
        std::visit([&painter](const auto& item) { paint(painter, item); }, primitive);
    }
    painter.restore();
}

QPushButton* makeProminentButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setStyleSheet(
        "QPushButton { background-color: rgb(0, 122, 255); color: white; border: none; border-radius: 5px;"
        " padding: 4px 12px; }"
        "QPushButton:pressed { background-color: rgb(0, 96, 210); }");
    return button;
}

void makeFailureLabel(QLabel& label) {
    // Works on a copy of the label's palette, so its other colours stay as they were.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, SystemColors::red());
    label.setPalette(palette);
}

}  // namespace zintrel
