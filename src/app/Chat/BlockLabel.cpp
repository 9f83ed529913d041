#include "app/Chat/BlockLabel.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace zintrel {

namespace {

// The integer square root QTextDocument::adjustSize takes.
int integerSquareRoot(unsigned value) {
    auto root = static_cast<unsigned>(std::sqrt(static_cast<double>(value)));
    while (root > 0 && static_cast<unsigned long long>(root) * root > value) --root;
    while (static_cast<unsigned long long>(root + 1) * (root + 1) <= value) ++root;
    return static_cast<int>(root);
}

}  // namespace

BlockLabel::BlockLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
}

BlockLabel::~BlockLabel() = default;

void BlockLabel::setBlockText(const QString& text) {
    if (text == this->text()) return;
    forgetMeasures();
    setText(text);
}

void BlockLabel::forgetMeasures() {
    document_.reset();
    sizeHint_.reset();
    minimumSizeHint_.reset();
    naturalWidth_.reset();
    heights_.clear();
}

QTextDocument& BlockLabel::document() const {
    if (!document_) {
        // As QLabel's text control sets up its document: the label's font, no undo, the label's
        // alignment with word wrap, and no margin around the text. A new document each time, so
        // that the text is not laid out at the old text's width on its way in.
        document_ = std::make_unique<QTextDocument>();
        document_->setUndoRedoEnabled(false);
        document_->setDefaultFont(font());
        document_->setHtml(text());
        QTextOption option = document_->defaultTextOption();
        option.setAlignment(alignment());
        option.setWrapMode(QTextOption::WordWrap);
        document_->setDefaultTextOption(option);
        QTextFrameFormat frame = document_->rootFrame()->frameFormat();
        frame.setMargin(0);
        document_->rootFrame()->setFrameFormat(frame);
    }
    return *document_;
}

void BlockLabel::layOutAt(qreal textWidth) const {
    // Setting a text width lays the whole document out again, even the width it has.
    if (document().textWidth() != textWidth) document().setTextWidth(textWidth);
}

void BlockLabel::adjustDocumentSize() const {
    // Qt's own steps: a line of 80 "x", then a width of the golden ratio of the area found, once
    // more if the text came out too tall, then the widest line at that width.
    QTextDocument& doc = document();
    const int most = QFontMetrics(doc.defaultFont()).horizontalAdvance(QLatin1Char('x')) * 80;
    layOutAt(most);
    QSizeF size = doc.size();
    if (size.width() != 0) {
        int width = integerSquareRoot(static_cast<unsigned>(5 * size.height() * size.width() / 3));
        layOutAt(std::min(width, most));
        size = doc.size();
        if (width * 3 < 5 * size.height()) {
            width = integerSquareRoot(static_cast<unsigned>(2 * size.height() * size.width()));
            layOutAt(std::min(width, most));
        }
    }
    layOutAt(doc.idealWidth());
}

QSize BlockLabel::sizeForWidth(int width) const {
    // QLabel's measure of a word-wrapped text without a frame, margin or indent.
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const int marginWidth = margins.left() + margins.right();
    if (width >= 0) {
        layOutAt(std::max(width - marginWidth, 0));
    } else {
        adjustDocumentSize();
    }
    const QSizeF size = document().size();
    const QSize text(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    return (text + QSize(marginWidth, margins.top() + margins.bottom())).expandedTo(minimumSize());
}

QSize BlockLabel::sizeHint() const {
    if (!sizeHint_) sizeHint_ = sizeForWidth(-1);
    return *sizeHint_;
}

QSize BlockLabel::minimumSizeHint() const {
    if (!minimumSizeHint_) {
        // QLabel's: the height of one line (no taller than the size hint), the width of the widest
        // word.
        const QSize hint = sizeHint();
        QSize least(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
        least.setHeight(std::min(least.height(), hint.height()));
        minimumSizeHint_ = least;
    }
    return *minimumSizeHint_;
}

int BlockLabel::naturalWidth() const {
    if (!naturalWidth_) {
        // Laid out at the largest width (as the minimum size hint's height is), nothing wraps: the
        // widest line is the text's own.
        sizeForWidth(QWIDGETSIZE_MAX);
        const QMargins margins = contentsMargins();
        naturalWidth_ = static_cast<int>(std::ceil(document().idealWidth())) + margins.left() + margins.right();
    }
    return *naturalWidth_;
}

int BlockLabel::heightForWidth(int width) const {
    if (const auto found = heights_.find(width); found != heights_.end()) return found->second;
    const int height = sizeForWidth(width).height();
    heights_.emplace(width, height);
    return height;
}

void BlockLabel::paintEvent(QPaintEvent* /*event*/) {
    // QLabel's painting of a text, from this label's document: laid out at the width it was last
    // measured at, it is not laid out again.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    QTextDocument& doc = document();
    layOutAt(area.width());
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter) {
        top += std::max((area.height() - doc.size().height()) / 2, qreal(0));
    } else if (alignment() & Qt::AlignBottom) {
        top += std::max(area.height() - doc.size().height(), qreal(0));
    }
    const QRect shown = QRectF(area.left(), top, area.width(), area.height()).toAlignedRect();

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    // The selection the user made in the label (its text control holds it), drawn as QLabel does.
    if (hasSelectedText()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&doc);
        selection.cursor.setPosition(selectionStart());
        selection.cursor.setPosition(selectionStart() + static_cast<int>(selectedText().size()),
                                     QTextCursor::KeepAnchor);
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        QStyleOption option;
        option.initFrom(this);
        if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        context.selections.append(selection);
    }
    painter.translate(shown.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), shown.size()));
    doc.documentLayout()->draw(&painter, context);
}

void BlockLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::ContentsRectChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
            forgetMeasures();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

}  // namespace zintrel
