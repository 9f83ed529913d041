// The label of one block of a chat message against a plain QLabel set up the same way: the same
// sizes for every question a layout asks and the same pixels (text, wrapping, styles, links, a
// selection), for texts short and long, with hard line breaks, long words and blank lines, and after
// streaming in piece by piece. On Qt's offscreen platform.
#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "app/Chat/BlockLabel.hpp"
#include "app/Chat/ChatStyle.hpp"
#include "app/Chat/Logic/MessageMarkdown.hpp"

namespace zintrel {
namespace {

const std::string sentence =
    "The **sketch** on `.xy` gets a *rectangle* of 20 mm, then `extrude(height: 10)` makes the body. ";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The texts of the table, as the bubble writes them for its labels.
QString shownText(const std::string& markdown) {
    return QString::fromStdString(
        renderMarkdown(markdown, chatStyle::messageTextStyle()));
}

// A QLabel and a BlockLabel, set up as the bubble sets up its labels, inside a window with a style
// sheet as the bubble's text is. No layout places them: each is drawn at the size it asks for.
struct Pair {
    QWidget window;
    QLabel* plain = nullptr;
    BlockLabel* block = nullptr;

    Pair() {
        window.setObjectName("pair");
        window.setStyleSheet("#pair { background-color: rgba(128,128,128,0.1); }");
        plain = new QLabel(&window);
        plain->setTextFormat(Qt::RichText);
        plain->setWordWrap(true);
        block = new BlockLabel(&window);
        for (QLabel* label : {plain, static_cast<QLabel*>(block)}) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
            label->setFont(chatStyle::font(chatStyle::TextStyle::body));
            label->setStyleSheet("color: " + chatStyle::css(QColor(20, 20, 20)) +
                                 "; background: transparent;");
        }
        window.resize(700, 900);
        window.show();
    }

    void setText(const QString& text) {
        plain->setText(text);
        block->setBlockText(text);
    }

    // Both labels drawn at a width, each at the height it asks for there.
    std::pair<QImage, QImage> drawnAt(int width) {
        QImage images[2];
        QLabel* labels[2] = {plain, block};
        for (int i = 0; i < 2; ++i) {
            labels[i]->resize(width, labels[i]->heightForWidth(width));
            images[i] = labels[i]->grab().toImage();
        }
        return {images[0], images[1]};
    }
};

void expectSameSizes(Pair& pair, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(pair.block->sizeHint(), pair.plain->sizeHint());
    EXPECT_EQ(pair.block->minimumSizeHint(), pair.plain->minimumSizeHint());
    for (int width : {0, 40, 150, 216, 399, 700, QWIDGETSIZE_MAX})
        EXPECT_EQ(pair.block->heightForWidth(width), pair.plain->heightForWidth(width)) << "at " << width;
}

void expectSamePixels(Pair& pair, int width, const std::string& what) {
    SCOPED_TRACE(what + " at " + std::to_string(width));
    const auto [plain, block] = pair.drawnAt(width);
    ASSERT_EQ(plain.size(), block.size());
    EXPECT_TRUE(plain == block);
    // Something was drawn: the text is there, not two empty labels.
    int dark = 0;
    for (int y = 0; y < block.height(); ++y) {
        for (int x = 0; x < block.width(); ++x) dark += qGray(block.pixel(x, y)) < 100;
    }
    EXPECT_GT(dark, 0);
}

TEST(BlockLabelTest, SizesAndPixelsAreAQLabels) {
    const std::vector<std::string> texts = {
        "Done.",
        sentence,
        repeated(sentence, 4) + "\n\n",
        repeated(sentence, 16),
        "a line\nanother line with **bold across\nthe break** and `code`\n",
        "see https://example.com/" + std::string(90, 'x') + " for it",
        "[docs](https://example.com/docs) and ~~old~~ *new* with **`code`**",
        "   blanks   inside and after   ",
        "# Not a heading\n- not a list\n\n\n",
    };
    Pair pair;
    for (const std::string& text : texts) {
        pair.setText(shownText(text));
        expectSameSizes(pair, text);
        for (int width : {80, 216, 500}) expectSamePixels(pair, width, text);
    }
}

TEST(BlockLabelTest, ATextStreamedInPiecesEndsAsTheWholeText) {
    const std::string text = repeated(sentence, 6) + "And **one more `thing`**";
    Pair pair;
    for (std::size_t length = 1; length < text.size(); length += 7) {
        pair.block->setBlockText(shownText(text.substr(0, length)));
        // Measured and drawn on the way, as a list lays a streamed block out.
        pair.block->sizeHint();
        pair.block->minimumSizeHint();
        pair.block->resize(216, pair.block->heightForWidth(216));
        pair.block->grab();
    }
    pair.setText(shownText(text));
    expectSameSizes(pair, "streamed");
    expectSamePixels(pair, 216, "streamed");
}

// The application's palette for a while.
struct ScopedPalette {
    QPalette before = QApplication::palette();
    explicit ScopedPalette(const QPalette& palette) { QApplication::setPalette(palette); }
    ~ScopedPalette() { QApplication::setPalette(before); }
};

TEST(BlockLabelTest, ASelectionAndAChangedFontShowAsInAQLabel) {
    // A selection is drawn in the active colours while its label has the focus, in the inactive
    // ones otherwise: here they differ.
    QPalette colours = QApplication::palette();
    colours.setColor(QPalette::Active, QPalette::Highlight, QColor(40, 90, 200));
    colours.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 200));
    const ScopedPalette palette(colours);
    Pair pair;
    pair.setText(shownText(repeated(sentence, 3) + "[a link](https://example.com) at the end"));
    pair.plain->setSelection(10, 150);
    pair.block->setSelection(10, 150);
    ASSERT_TRUE(pair.block->hasSelectedText());
    expectSamePixels(pair, 216, "selected, without focus");
    const QImage unfocused = pair.drawnAt(216).second;
    // With focus, the selection shows in the active colours (focus leaving a label clears its
    // selection, so each label is drawn while it has the focus).
    pair.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pair.window, 20000));
    QImage drawn[2];
    QLabel* labels[2] = {pair.plain, pair.block};
    for (int i = 0; i < 2; ++i) {
        labels[i]->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return labels[i]->hasFocus(); }, 20000));
        labels[i]->setSelection(10, 150);
        drawn[i] = labels[i]->grab().toImage();
    }
    EXPECT_TRUE(drawn[0] == drawn[1]);
    EXPECT_FALSE(drawn[1] == unfocused);  // in the active colours, not the inactive ones
    pair.block->setSelection(0, 0);
    QFont larger = chatStyle::font(chatStyle::TextStyle::body);
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    pair.plain->setFont(larger);
    pair.block->setFont(larger);
    expectSameSizes(pair, "larger font");
    expectSamePixels(pair, 216, "larger font");
}

}  // namespace
}  // namespace zintrel
