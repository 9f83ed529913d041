// One block of a chat message's text: a word-wrapped rich-text label that looks, sizes and behaves
// exactly like a QLabel with the same settings (the same golden-ratio size hint, the same wrapping,
// selection, links and context menu), but lays its text out far less often.
//
// A QLabel lays its whole document out again for every question the layouts ask it: its size hint
// alone sets four or five text widths and each one's "restore", every height for a width sets two,
// and each new text is laid out four times more before it is painted. While a reply streams, its
// last block gets a new text at every delta, so that block was laid out some eighteen times per
// delta. This label answers the size questions and paints from a document of its own, laid out once
// per distinct width a new text is measured at (and not again to paint at the width it was last
// measured at). The QLabel keeps the same text and still handles the mouse, the keyboard and the
// context menu; its own document is only read and laid out when the user touches the label.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QLabel>

class QTextDocument;

namespace zintrel {

class BlockLabel : public QLabel {
public:
    // A label that shows rich text, word-wrapped. Its margin, indent, alignment and frame stay
    // QLabel's defaults (no frame, no margin); its font and contents margins may change.
    explicit BlockLabel(QWidget* parent = nullptr);
    ~BlockLabel() override;

    // Shows the text (Qt's rich text); the sizes and the layout go with the old text.
    void setBlockText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    // The width the text takes without wrapping (its widest line, margins included): at this width
    // or more only the text's own line breaks break it. A bubble that hugs its text asks for this
    // rather than the golden-ratio size hint, which wraps a short text that would fit.
    int naturalWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The document of the current text, set up as QLabel sets up its own.
    QTextDocument& document() const;
    // Lays the document out at a text width, unless it already is.
    void layOutAt(qreal textWidth) const;
    // What QLabel gives for a width (-1: its golden-ratio size hint).
    QSize sizeForWidth(int width) const;
    // The width and height the indent and margin add to the text.
    QSize extraForText() const;
    // QTextDocument::adjustSize without laying out again at a width already laid out.
    void adjustDocumentSize() const;
    // Forgets the document and every size measured from it.
    void forgetMeasures();

    mutable std::unique_ptr<QTextDocument> document_;
    mutable std::optional<QSize> sizeHint_;
    mutable std::optional<QSize> minimumSizeHint_;
    mutable std::optional<int> naturalWidth_;
    mutable std::map<int, int> heights_;
};

}  // namespace zintrel
