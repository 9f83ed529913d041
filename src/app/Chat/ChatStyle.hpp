// The chat sidebar's look on top of the application's shared style (`Style/`): the standard colours
// its views name (purple besides the shared ones), the symbol icons, the busy indicator, and the
// text styles in between the shared ones (subheadline, title 2 and 3).
#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QWidget>

#include "app/Chat/Logic/MessageMarkdown.hpp"
#include "app/Chat/Logic/ToolCallCardModel.hpp"

namespace zintrel::chatStyle {

QColor blue();
QColor orange();
QColor purple();
QColor green();
QColor gray();
QColor red();
QColor color(ToolCallColor color);
// The secondary and tertiary text styles of the widget's palette.
QColor secondaryText(const QWidget& widget);
QColor tertiaryText(const QWidget& widget);
// The platform's secondary colour (gray) at the given opacity, for tints behind bubbles and fields.
QColor secondaryTint(double opacity);
// "#rrggbb" or "rgba(...)" for style sheets and rich text.
QString css(const QColor& color);
// How a message's Markdown is drawn: code spans in the fixed-pitch family on the secondary tint at 0.2.
RichTextStyle messageTextStyle();

// The symbol drawn as an icon in the colour.
QIcon icon(std::string_view symbol, const QColor& color);
// A label showing the symbol at `size` points.
QLabel* iconLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent);

enum class TextStyle { caption2, caption, subheadline, body, headline, title3, title2 };
// The font of the text style (sizes in points as the platform draws them).
QFont font(TextStyle style, bool medium = false);

// A one-line label that cuts a text too long for it with an ellipsis; `text()` stays whole.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The shared indeterminate progress indicator, named "chat.progress".
QWidget* busyIndicator(QWidget* parent);

// UTF-8 text as the toolkit's string.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace zintrel::chatStyle
