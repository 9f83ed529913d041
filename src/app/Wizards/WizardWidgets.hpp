// The pieces the task panels are built from: labels of the platform symbols they show (the
// workspace's drawn glyphs), labels in the shared text styles, dividers, the
// frame the sketch, feature, export and part-properties panels share, a continuous slider over
// Qt's integer slider, and a number field in the user's locale.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "app/Style/SystemStyle.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace zintrel {

// ---- Symbols ----
// A label showing only the symbol (drawn by the workspace's symbolIcon) at the size, in the colour.
QLabel* symbolLabel(std::string_view name, const QColor& color, int size = 14, QWidget* parent = nullptr);
QPixmap symbolPixmap(std::string_view name, const QColor& color, int size = 14);

// ---- Text ----
// A label in the text style (Style/), at the weight, in the colour (the palette's text colour when
// none); prose styles (subheadline, caption) wrap.
QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal,
                    std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
// The same in the secondary text colour.
QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);

QFrame* divider(QWidget* parent = nullptr);

// ---- The shared panel frame ----
// A title row (headline, flexible space, the plain close symbol), a divider, the body, a divider
// and the button row. Escape anywhere in the panel runs onExitCommand; Return runs onReturn,
// which says whether it took the key (a key not taken travels on to the panel's parent).
class WizardPanelFrame : public QWidget {
public:
    explicit WizardPanelFrame(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    // The body column and the button row; the panel fills them.
    QVBoxLayout* body() const { return body_; }
    QHBoxLayout* footer() const { return footer_; }

    std::function<void()> onExitCommand;
    std::function<bool()> onReturn;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_;
    QToolButton* close_;
    QVBoxLayout* body_;
    QHBoxLayout* footer_;
};

// ---- A row that becomes a column ----
// Its widgets side by side, left-aligned, while they fit its width; else one above the other, so a
// label and a fixed-width control that a larger font no longer fits into one row both stay whole.
class FittingRow : public QWidget {
public:
    static constexpr int spacing = 6;

    explicit FittingRow(QWidget* parent = nullptr);
    // Takes the widget as its child, after those added before.
    void addWidget(QWidget* widget);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The widgets' hinted widths side by side.
    int rowWidth() const;

    std::vector<QWidget*> widgets_;
};

// ---- Continuous slider ----
// Qt's slider counts in integers; this one runs over a closed range of doubles in fine steps. It
// shows a value clamped into its range (a NaN at the upper end) and reports, through onMoved, the
// value where the user moved it; setting the value shown reports nothing.
class ContinuousSlider : public QSlider {
public:
    static constexpr int steps = 100000;

    ContinuousSlider(double lower, double upper, QWidget* parent = nullptr);
    void setShownValue(double value);
    double shownValue() const;
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    // The value of a slider position.
    double valueAt(int position) const;

    std::function<void(double value)> onMoved;

private:
    double lower_;
    double upper_;
};

// ---- Number field ----
// A number shown with a fixed count of decimals (or, for `shortestDecimals`, up to three with
// trailing zeros dropped) in the user's current locale (its decimal separator and digit grouping). Typed text is read in the same locale when Return is pressed
// (the key is taken) or the field loses focus; a finite number is handed to onCommit as typed,
// without clamping; anything else (no number, more than one, an overflow, NaN, infinity, text
// longer than any number) is refused and the field shows the value again.
class LocaleNumberField : public QLineEdit {
public:
    // Longer text is not read as a number.
    static constexpr int longestNumber = 64;
    // The decimal style of a plain number field: "90", "0.5", "1.125".
    static constexpr int shortestDecimals = -1;

    explicit LocaleNumberField(int decimals, QWidget* parent = nullptr);
    // The value shown; the text of a field being typed in is left alone.
    void setValue(double value);
    double value() const { return value_; }
    // The finite number the text reads as in the current locale, or none.
    static std::optional<double> parse(const QString& text);
    QString format(double value) const;

    std::function<void(double value)> onCommit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void commit();

    int decimals_;
    double value_ = 0;
};

}  // namespace zintrel
