#include "app/Wizards/WizardWidgets.hpp"

#include "app/Workspace/SymbolIcons.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zintrel {

// ---- Symbols ----

QPixmap symbolPixmap(std::string_view name, const QColor& color, int size) { return symbolIcon(name, color).pixmap(size, size); }

QLabel* symbolLabel(std::string_view name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, color, size));
    label->setFixedSize(size, size);
    label->setProperty("symbol", QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    return label;
}

// ---- Text ----

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight, std::optional<QColor> color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(fontOf(style, weight));
    if (color) setTextColor(label, *color);
    label->setWordWrap(style == TextStyle::caption || style == TextStyle::subheadline);
    return label;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = styledLabel(text, style, QFont::Normal, std::nullopt, parent);
    setTextColor(label, SystemColors::secondary(*label));
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// ---- The shared panel frame ----

WizardPanelFrame::WizardPanelFrame(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    title_ = styledLabel(QString(), TextStyle::headline);
    // A long title ("Edit Extrude - Set Parameters") wraps rather than running past the edge.
    title_->setWordWrap(true);
    header->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(symbolIcon("xmark.circle.fill", SystemColors::secondary(*this)));
    close_->setFocusPolicy(Qt::NoFocus);
    header->addWidget(close_);
    column->addLayout(header);
    column->addWidget(divider(this));

    body_ = new QVBoxLayout;
    body_->setContentsMargins(12, 12, 12, 12);
    body_->setSpacing(16);
    column->addLayout(body_, 1);
    column->addWidget(divider(this));

    footer_ = new QHBoxLayout;
    footer_->setContentsMargins(12, 12, 12, 12);
    column->addLayout(footer_);
    setFocusPolicy(Qt::StrongFocus);
}

void WizardPanelFrame::setTitle(const QString& title) { title_->setText(title); }

void WizardPanelFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onExitCommand) onExitCommand();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onReturn && onReturn()) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---- A row that becomes a column ----

FittingRow::FittingRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FittingRow::addWidget(QWidget* widget) {
    widget->setParent(this);
    widgets_.push_back(widget);
    updateGeometry();
}

int FittingRow::rowWidth() const {
    int width = 0;
    for (const QWidget* widget : widgets_) width += widget->sizeHint().width();
    return width + spacing * std::max(0, static_cast<int>(widgets_.size()) - 1);
}

QSize FittingRow::sizeHint() const { return {rowWidth(), heightForWidth(rowWidth())}; }

QSize FittingRow::minimumSizeHint() const {
    int width = 0;
    for (const QWidget* widget : widgets_) width = std::max(width, widget->sizeHint().width());
    return {width, heightForWidth(width)};
}

int FittingRow::heightForWidth(int width) const {
    int tallest = 0, stacked = 0;
    for (const QWidget* widget : widgets_) {
        tallest = std::max(tallest, widget->sizeHint().height());
        stacked += widget->sizeHint().height();
    }
    stacked += spacing * std::max(0, static_cast<int>(widgets_.size()) - 1);
    return rowWidth() <= width ? tallest : stacked;
}

void FittingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool row = rowWidth() <= width();
    const int rowHeight = heightForWidth(width());
    int x = 0, y = 0;
    for (QWidget* widget : widgets_) {
        const QSize hint = widget->sizeHint();
        if (row) {
            widget->setGeometry(x, (rowHeight - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + spacing;
        } else {
            widget->setGeometry(0, y, std::min(hint.width(), width()), hint.height());
            y += hint.height() + spacing;
        }
    }
}

// ---- Continuous slider ----

ContinuousSlider::ContinuousSlider(double lower, double upper, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), lower_(lower), upper_(upper) {
    setRange(0, steps);
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    // Only the user's moves are reported: programmatic changes run under a signal blocker.
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (onMoved) onMoved(valueAt(position));
    });
}

double ContinuousSlider::valueAt(int position) const {
    if (position <= 0) return lower_;
    if (position >= steps) return upper_;
    return lower_ + (upper_ - lower_) * (static_cast<double>(position) / steps);
}

void ContinuousSlider::setShownValue(double value) {
    const double clamped = std::isnan(value) ? upper_ : std::clamp(value, lower_, upper_);
    const int position = static_cast<int>(std::lround((clamped - lower_) / (upper_ - lower_) * steps));
    const QSignalBlocker blocker(this);
    setValue(position);
}

double ContinuousSlider::shownValue() const { return valueAt(value()); }

// ---- Number field ----

LocaleNumberField::LocaleNumberField(int decimals, QWidget* parent) : QLineEdit(parent), decimals_(decimals) {
    // Nothing pasted is cut short into something that would read as a number.
    setMaxLength(1 << 24);
}

QString LocaleNumberField::format(double value) const {
    const QLocale locale;
    if (decimals_ >= 0) return locale.toString(value, 'f', decimals_);
    QString text = locale.toString(value, 'f', 3);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(locale.zeroDigit())) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

void LocaleNumberField::setValue(double value) {
    value_ = value;
    if (hasFocus() && isModified()) return;
    setText(format(value));
    setModified(false);
}

std::optional<double> LocaleNumberField::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > longestNumber) return std::nullopt;
    bool ok = false;
    const double value = QLocale().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

void LocaleNumberField::commit() {
    if (!isModified()) return;
    setModified(false);
    const std::optional<double> typed = parse(text());
    if (!typed) {
        setText(format(value_));
        return;
    }
    value_ = *typed;
    if (onCommit) onCommit(*typed);
    setText(format(value_));
}

void LocaleNumberField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LocaleNumberField::focusOutEvent(QFocusEvent* event) {
    commit();
    QLineEdit::focusOutEvent(event);
}

}  // namespace zintrel
