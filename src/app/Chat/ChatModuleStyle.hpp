// The drawing pieces the chat module's views share: their symbols at a size (from the application's
// symbol glyphs, Workspace/SymbolIcons), the platform colour of a ChatColor, and the rounded,
// tinted panel behind bubbles, cards and text blocks.
#pragma once

#include <string_view>
#include <vector>

#include <QIcon>
#include <QWidget>

#include "app/Chat/Logic/MessageBubbleLayout.hpp"

class QLabel;

namespace zintrel {

// The symbol of that name ("wrench.fill", "wrench.slash", "eye", "checkmark", "chevron.down",
// "photo"), `side` points square, in `color`.
QIcon chatSymbol(std::string_view name, int side, QColor color);
// Several symbols side by side in one icon (empty for none), as a row carries them.
QIcon chatSymbolRow(const std::vector<std::string_view>& names, int side, QColor color);
// A label showing the symbol; its object name is "symbol.<name>" so tests and tools find it.
QLabel* makeSymbolLabel(std::string_view name, int side, QColor color, QWidget* parent);

// The platform colour of a named colour at its opacity, in the widget's palette.
QColor colorOf(TintedColor tint, const QWidget& widget);
QColor colorOf(ChatColor color, const QWidget& widget);

// A panel whose background is a rounded rectangle of one colour, with its content inside a
// padding; the content is laid out by the panel's own layout (a QVBoxLayout unless replaced).
class TintedPanel : public QWidget {
public:
    TintedPanel(TintedColor tint, int radius, int padding, QWidget* parent = nullptr);

    void setTint(TintedColor tint);
    TintedColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TintedColor tint_;
    int radius_;
};

}  // namespace zintrel
