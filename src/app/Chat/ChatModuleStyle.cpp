#include "Chat/ChatModuleStyle.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "Style/SystemStyle.hpp"

namespace zintrel {

namespace {

// Draws in a unit square (0 to 1 both ways, y downwards).
void drawWrench(QPainter& painter, QColor color) {
    painter.setPen(QPen(color, 0.17, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0.22, 0.78), QPointF(0.6, 0.4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(0.66, 0.34), 0.22, 0.22);
    // The jaw: a bite out of the head.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawEllipse(QPointF(0.8, 0.2), 0.11, 0.11);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawSymbol(QPainter& painter, std::string_view name, QColor color) {
    const QPen line(color, 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name == "checkmark") {
        painter.setPen(line);
        painter.drawPolyline(QPolygonF({{0.18, 0.55}, {0.42, 0.77}, {0.82, 0.27}}));
    } else if (name == "chevron.down") {
        painter.setPen(line);
        painter.drawPolyline(QPolygonF({{0.22, 0.38}, {0.5, 0.66}, {0.78, 0.38}}));
    } else if (name == "eye") {
        QPainterPath lid(QPointF(0.06, 0.5));
        lid.quadTo(0.5, 0.08, 0.94, 0.5);
        lid.quadTo(0.5, 0.92, 0.06, 0.5);
        painter.setPen(QPen(color, 0.09));
        painter.drawPath(lid);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
    } else if (name == "wrench.fill") {
        drawWrench(painter, color);
    } else if (name == "wrench.slash") {
        drawWrench(painter, color);
        // The slash, cut free of the wrench by a gap on either side.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::black, 0.24, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.12, 0.12), QPointF(0.88, 0.88));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(color, 0.09, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.12, 0.12), QPointF(0.88, 0.88));
    } else if (name == "photo") {
        painter.setPen(QPen(color, 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(0.08, 0.18, 0.84, 0.64), 0.1, 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({{0.16, 0.74}, {0.4, 0.44}, {0.58, 0.64}, {0.68, 0.54}, {0.84, 0.74}}));
        painter.drawEllipse(QPointF(0.68, 0.36), 0.07, 0.07);
    }
}

bool isKnownSymbol(std::string_view name) {
    return name == "checkmark" || name == "chevron.down" || name == "eye" || name == "wrench.fill" ||
           name == "wrench.slash" || name == "photo";
}

}  // namespace

QIcon chatSymbol(std::string_view name, int side, QColor color) {
    return chatSymbolRow({name}, side, color);
}

QIcon chatSymbolRow(const std::vector<std::string_view>& names, int side, QColor color) {
    std::vector<std::string_view> known;
    for (const std::string_view name : names) {
        if (isKnownSymbol(name)) known.push_back(name);
    }
    if (known.empty() || side <= 0) return {};
    const int gap = side / 4;
    QPixmap pixmap(static_cast<int>(known.size()) * (side + gap) - gap, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < known.size(); ++i) {
        painter.save();
        painter.translate(static_cast<double>(i) * (side + gap), 0);
        painter.scale(side, side);
        drawSymbol(painter, known[i], color);
        painter.restore();
    }
    painter.end();
    return QIcon(pixmap);
}

QLabel* makeSymbolLabel(std::string_view name, int side, QColor color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString("symbol.") +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    label->setPixmap(chatSymbol(name, side, color).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

QColor colorOf(ChatColor color, const QWidget& widget) {
    switch (color) {
        case ChatColor::blue:
            return SystemColors::blue();
        case ChatColor::white:
            return Qt::white;
        case ChatColor::primary:
            return SystemColors::primary(widget);
        case ChatColor::secondary:
            return SystemColors::secondary(widget);
        case ChatColor::orange:
            return SystemColors::orange();
        case ChatColor::green:
            return SystemColors::green();
        case ChatColor::black:
            return Qt::black;
    }
    return SystemColors::primary(widget);
}

QColor colorOf(TintedColor tint, const QWidget& widget) {
    return SystemColors::withOpacity(colorOf(tint.color, widget), tint.opacity);
}

TintedPanel::TintedPanel(TintedColor tint, int radius, int padding, QWidget* parent)
    : QWidget(parent), tint_(tint), radius_(radius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
}

void TintedPanel::setTint(TintedColor tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void TintedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(tint_, *this));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace zintrel
