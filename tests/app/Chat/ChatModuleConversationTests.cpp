// The chat module's conversation view, message bubble and image row on Qt's offscreen platform: a
// conversation that is never sent (its messages are written as a running turn would write them),
// the scroll that follows new messages and streamed text, bubbles built only near the visible
// area, and thumbnails, placeholders and the enlargement sheet checked on their pixels.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "AppTestSupport.hpp"
#include "Support/QuietConversation.hpp"
#include "app/Chat/ConversationView.hpp"
#include "app/Chat/ImageRoutes.hpp"
#include "app/Chat/MessageBubble.hpp"
#include "app/Chat/MessageImagesView.hpp"
#include "app/Chat/ToolCallView.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Style/SystemStyle.hpp"

namespace zintrel::test {
namespace {

using Role = ConversationMessage::Role;

// A conversation whose client points nowhere: nothing is ever sent, the test writes the messages.
struct QuietConversation {
    std::shared_ptr<Conversation> conversation =
        quietConversation(std::make_shared<QtMainExecutor>(), Model::claudeSonnet45);

    void modify(const std::function<void(std::vector<ConversationMessage>&)>& change) {
        conversation->messages.modify(change);
    }
};

// A PNG block of a picture in two colours: the left half `left`, the right half `right`.
ImageContent twoColourImage(int width, int height, QColor left, QColor right) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, x < width / 2 ? left : right);
    }
    return *imageContentFromPNGImage(image);
}

bool isNear(QColor actual, QColor expected, int tolerance = 6) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

TEST(MessageBubbleWidget, TheUsersMessageSitsOnTheRightInWhiteOnBlueWithItsImagesAboveTheText) {
    const ImageContent image = twoColourImage(40, 40, Qt::red, Qt::green);
    MessageBubble bubble(ConversationMessage::user("Make it taller", {image}));
    bubble.resize(500, 300);
    bubble.show();
    ASSERT_NE(bubble.imagesView(), nullptr);
    ASSERT_NE(bubble.contentText(), nullptr);
    EXPECT_EQ(bubble.modelLabel(), nullptr);
    EXPECT_EQ(bubble.contentText()->text(), "Make it taller");
    EXPECT_EQ(bubble.contentText()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(bubble.contentBubble()->tint(), (TintedColor{ChatColor::blue, 1}));
    EXPECT_TRUE(bubble.imagesView()->isUser());
    // Right-aligned, with at least 60 points free on the left; the images above the text.
    EXPECT_EQ(bubble.column()->geometry().right(), bubble.width() - 1);
    EXPECT_GE(bubble.column()->geometry().left(), 60);
    EXPECT_LT(bubble.imagesView()->geometry().top(), bubble.contentBubble()->geometry().top());
    const QImage picture = bubble.grab().toImage();
    const QPoint insideText =
        bubble.contentBubble()->mapTo(&bubble, QPoint(4, bubble.contentBubble()->height() / 2));
    EXPECT_TRUE(isNear(picture.pixelColor(insideText), SystemColors::blue()));
}

TEST(MessageBubbleWidget, AStreamingReplyThinksUnderItsModelUntilAToolCallOrTextArrives) {
    auto message = ConversationMessage::assistant("", Model::claudeOpus46, true);
    MessageBubble bubble(message);
    bubble.resize(500, 300);
    bubble.show();
    ASSERT_NE(bubble.modelLabel(), nullptr);
    EXPECT_EQ(bubble.modelLabel()->text(), "Claude Opus 4.6");
    ASSERT_NE(bubble.thinkingIndicator(), nullptr);
    EXPECT_NE(bubble.thinkingIndicator()->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(bubble.column()->geometry().left(), 0);
    EXPECT_LE(bubble.column()->geometry().right(), bubble.width() - 61);

    message.toolCalls.push_back({"call_1", "read_file", "{\"path\":", std::nullopt, true});
    bubble.setMessage(message);
    EXPECT_EQ(bubble.thinkingIndicator(), nullptr);
    ASSERT_EQ(bubble.toolCallViews().size(), 1U);
    ToolCallView* card = bubble.toolCallViews()[0];
    // The card is kept and updated as the same call grows; a second call adds a card below.
    message.toolCalls[0].arguments += " \"document.dsl\"}";
    message.toolCalls.push_back({"call_2", "validate", "{}", std::nullopt, true});
    bubble.setMessage(message);
    ASSERT_EQ(bubble.toolCallViews().size(), 2U);
    EXPECT_EQ(bubble.toolCallViews()[0], card);
    EXPECT_EQ(card->argumentsText()->text(), "{\"path\": \"document.dsl\"}");
    EXPECT_LT(card->geometry().top(), bubble.toolCallViews()[1]->geometry().top());

    // Finished without text: the label and the cards stay, nothing thinks.
    message.isStreaming = false;
    bubble.setMessage(message);
    EXPECT_EQ(bubble.thinkingIndicator(), nullptr);
    EXPECT_EQ(bubble.contentBubble(), nullptr);
}

TEST(MessageBubbleWidget, SystemNoticesAndEmptyMessages) {
    MessageBubble notice(ConversationMessage::system("Reached the limit of 25 tool rounds"));
    EXPECT_EQ(notice.modelLabel(), nullptr);
    ASSERT_NE(notice.contentBubble(), nullptr);
    EXPECT_EQ(notice.contentBubble()->tint(), (TintedColor{ChatColor::orange, 0.1}));
    EXPECT_EQ(notice.contentText()->textFormat(), Qt::PlainText);

    // Nothing but the spacer, except an assistant's model label.
    MessageBubble empty(ConversationMessage::user(""));
    EXPECT_TRUE(empty.column()->isHidden());
    MessageBubble labelled(ConversationMessage::assistant("", Model::o1, false));
    EXPECT_FALSE(labelled.column()->isHidden());
    ASSERT_NE(labelled.modelLabel(), nullptr);
    EXPECT_EQ(labelled.contentBubble(), nullptr);

    // Text as typed: Markdown stays literal.
    MessageBubble markdown(ConversationMessage::assistant("**bold** and `code`", std::nullopt, false));
    EXPECT_EQ(markdown.contentText()->text(), "**bold** and `code`");
}

TEST(MessageImagesViewWidget, ThumbnailsFillTheirSquareAndAClickOpensTheWholeImageInASheet) {
    QWidget window;
    window.resize(700, 400);
    const ImageContent wide = twoColourImage(300, 100, Qt::red, Qt::blue);  // cropped at its sides
    const ImageContent tall = twoColourImage(60, 240, Qt::green, Qt::yellow);
    const ImageContent broken(ImageMediaType::png, "not base64!");
    auto* row = new MessageImagesView({wide, tall, broken}, false, &window);
    window.show();
    ASSERT_EQ(row->thumbnails().size(), 3U);
    for (MessageImageThumbnail* thumbnail : row->thumbnails()) EXPECT_EQ(thumbnail->size(), QSize(150, 150));
    EXPECT_EQ(row->thumbnails()[1]->geometry().left() - row->thumbnails()[0]->geometry().right() - 1, 8);

    // The wide picture fills the height, so its middle third shows: red left of centre, blue right.
    const QImage wideThumb = row->thumbnails()[0]->grab().toImage();
    EXPECT_TRUE(isNear(wideThumb.pixelColor(60, 75), Qt::red));
    EXPECT_TRUE(isNear(wideThumb.pixelColor(90, 75), Qt::blue));
    EXPECT_TRUE(isNear(wideThumb.pixelColor(70, 3), Qt::red));
    EXPECT_TRUE(isNear(wideThumb.pixelColor(80, 146), Qt::blue));
    // The tall one fills the width: its halves meet in the middle, top to bottom.
    const QImage tallThumb = row->thumbnails()[1]->grab().toImage();
    EXPECT_TRUE(isNear(tallThumb.pixelColor(40, 4), Qt::green));
    EXPECT_TRUE(isNear(tallThumb.pixelColor(110, 146), Qt::yellow));
    // Rounded corners: the very corner is not painted.
    EXPECT_EQ(tallThumb.pixelColor(0, 0).alpha() == 255 && isNear(tallThumb.pixelColor(0, 0), Qt::green),
              false);

    // The placeholder takes no click.
    EXPECT_FALSE(row->thumbnails()[2]->showsImage());
    QTest::mouseClick(row->thumbnails()[2], Qt::LeftButton);
    EXPECT_FALSE(row->expandedImage());
    EXPECT_EQ(row->sheet(), nullptr);

    QTest::mouseClick(row->thumbnails()[0], Qt::LeftButton);
    ASSERT_TRUE(row->expandedImage());
    EXPECT_EQ(row->expandedImage()->id(), wide.id());
    ASSERT_NE(row->sheet(), nullptr);
    EXPECT_TRUE(row->sheet()->isVisible());
    EXPECT_GE(row->sheet()->width(), 400);
    EXPECT_GE(row->sheet()->height(), 400);
    ASSERT_NE(row->doneButton(), nullptr);
    EXPECT_EQ(row->doneButton()->text(), "Done");
    // "Done" sits at the top right; the whole image shows below it, red and blue both.
    const QImage sheet = row->sheet()->grab().toImage();
    EXPECT_GT(row->doneButton()->geometry().center().x(), row->sheet()->width() / 2);
    EXPECT_LT(row->doneButton()->geometry().center().y(), row->sheet()->height() / 4);
    EXPECT_TRUE(isNear(sheet.pixelColor(row->sheet()->width() / 4, row->sheet()->height() / 2), Qt::red));
    EXPECT_TRUE(
        isNear(sheet.pixelColor(3 * row->sheet()->width() / 4, row->sheet()->height() / 2), Qt::blue));

    QTest::mouseClick(row->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(row->expandedImage());
    EXPECT_TRUE(pumpUntil([&] { return row->sheet() == nullptr; }));

    // Closing the sheet another way clears the image too.
    QTest::mouseClick(row->thumbnails()[1], Qt::LeftButton);
    ASSERT_NE(row->sheet(), nullptr);
    row->sheet()->reject();
    EXPECT_FALSE(row->expandedImage());
}

TEST(MessageImagesViewWidget, ImagesWithOneIdentityShareTheSheet) {
    const std::string data = twoColourImage(64, 64, Qt::red, Qt::blue).data;
    const ImageContent first(ImageMediaType::png, data);
    ImageContent second(ImageMediaType::png, data.substr(0, 50) + "AAAA");
    ASSERT_EQ(first.id(), second.id());
    MessageImagesView row({first, second}, true);
    row.show();
    QTest::mouseClick(row.thumbnails()[0], Qt::LeftButton);
    QDialog* sheet = row.sheet();
    ASSERT_NE(sheet, nullptr);
    row.setExpandedImage(second);
    EXPECT_EQ(row.sheet(), sheet);
    row.setExpandedImage(std::nullopt);
    EXPECT_EQ(row.sheet(), nullptr);
}

struct ConversationUnderTest {
    QuietConversation chat;
    std::unique_ptr<ConversationView> view;

    explicit ConversationUnderTest(std::vector<ConversationMessage> messages = {}) {
        chat.modify([&](auto& list) { list = std::move(messages); });
        view = std::make_unique<ConversationView>(chat.conversation);
        view->resize(420, 500);
        view->show();
        // The rows near the view are built once it has its size.
        EXPECT_TRUE(pumpUntil([&] { return view->rowCount() == 0 || view->builtRowCount() > 0; }));
    }
    int scrollValue() const { return view->verticalScrollBar()->value(); }
    // How far the last row's bottom edge lies above the bottom of the view (0: anchored there), with
    // the layouts asked for so far done (a bubble just built or grown has its height).
    int lastRowGap() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QWidget* last = view->bubble(view->rowCount() - 1)->parentWidget();
        return view->viewport()->height() - last->mapTo(view->viewport(), QPoint(0, last->height())).y();
    }
    // Runs the event loop until the view has taken up the changes made so far: it syncs on a later
    // turn of the event loop, so once a call queued after them has run.
    bool tookUpChanges() {
        const auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(view.get(), [reached] { *reached = true; }, Qt::QueuedConnection);
        return pumpUntil([&] { return *reached; });
    }
    // Runs the event loop until the `scroll`th animated scroll has run to its end and the last row's
    // bottom edge has come to the bottom of the view. The view syncs on a later turn of the event
    // loop, starts the scroll on the turn after, and after it builds the rows it ended near, whose
    // heights move the content once more: none of that takes a fixed time.
    bool followedToTheBottom(int scroll) {
        return pumpUntil(
            [&] { return view->scrollsFinished() >= scroll && !view->isScrolling() && lastRowGap() == 0; });
    }
};

std::vector<ConversationMessage> manyMessages(int count) {
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(
            i % 2 == 0 ? ConversationMessage::user("Question " + std::to_string(i))
                       : ConversationMessage::assistant("Answer " + std::to_string(i), Model::gpt4o, false));
    }
    return messages;
}

TEST(ConversationViewWidget, AnEmptyConversationShowsNothingAndDoesNotScroll) {
    ConversationUnderTest list;
    EXPECT_EQ(list.view->rowCount(), 0U);
    EXPECT_EQ(list.view->scrollsStarted(), 0);
    list.chat.modify([](auto& messages) { messages.clear(); });
    EXPECT_TRUE(list.tookUpChanges());
    EXPECT_EQ(list.view->scrollsStarted(), 0);
}

TEST(ConversationViewWidget, OpensAtTheTopBuildingOnlyTheRowsNearTheViewThenFollowsNewMessages) {
    ConversationUnderTest list(manyMessages(200));
    EXPECT_EQ(list.view->rowCount(), 200U);
    EXPECT_EQ(list.scrollValue(), 0);
    EXPECT_EQ(list.view->scrollsStarted(), 0);
    EXPECT_GT(list.view->builtRowCount(), 3U);
    EXPECT_LT(list.view->builtRowCount(), 60U);
    ASSERT_NE(list.view->bubble(0), nullptr);
    EXPECT_EQ(list.view->bubble(199), nullptr);

    // A new message: an animated scroll to the bottom (run to its end), which builds the rows it
    // ends near.
    list.chat.modify([](auto& messages) { messages.push_back(ConversationMessage::user("One more")); });
    ASSERT_TRUE(list.followedToTheBottom(1)) << list.lastRowGap();
    EXPECT_EQ(list.view->scrollsStarted(), 1);
    ASSERT_NE(list.view->bubble(200), nullptr);
    EXPECT_EQ(list.view->bubble(200)->contentText()->text(), "One more");
    EXPECT_LT(list.view->builtRowCount(), 150U);

    // The reply streams in: every delta keeps the list at the bottom as the bubble grows.
    list.chat.modify(
        [](auto& messages) { messages.push_back(ConversationMessage::assistant("", Model::gpt4o, true)); });
    ASSERT_TRUE(list.followedToTheBottom(2)) << list.lastRowGap();
    for (int delta = 0; delta < 6; ++delta) {
        list.chat.modify(
            [](auto& messages) { messages.back().content += "A longer line of the streamed reply. "; });
        ASSERT_TRUE(list.followedToTheBottom(3 + delta)) << delta << ": " << list.lastRowGap();
    }
    const int scrolls = list.view->scrollsStarted();
    EXPECT_EQ(scrolls, 2 + 6);

    // Finished: an edit of its text or of an earlier message moves nothing; emptying neither.
    list.chat.modify([](auto& messages) { messages.back().isStreaming = false; });
    list.chat.modify([](auto& messages) { messages.back().content = "Short."; });
    list.chat.modify([](auto& messages) { messages.front().content = "Edited question"; });
    EXPECT_TRUE(list.tookUpChanges());
    EXPECT_EQ(list.view->scrollsStarted(), scrolls);
    EXPECT_FALSE(list.view->isScrolling());
    EXPECT_EQ(list.view->bubble(201)->contentText()->text(), "Short.");
    list.chat.modify([](auto& messages) { messages.clear(); });
    EXPECT_TRUE(list.tookUpChanges());
    EXPECT_EQ(list.view->rowCount(), 0U);
    EXPECT_EQ(list.view->scrollsStarted(), scrolls);
}

TEST(ConversationViewWidget, KeepsBubblesOfUnchangedMessagesAndFollowsRemovalsAndReorders) {
    ConversationUnderTest list(manyMessages(4));
    ASSERT_EQ(list.view->builtRowCount(), 4U);
    MessageBubble* second = list.view->bubble(1);
    const UUID secondId = second->message().id();
    // Removing the first message keeps the other bubbles; the removal leaves messages, so it
    // scrolls to the (new) last one.
    list.chat.modify([](auto& messages) { messages.erase(messages.begin()); });
    EXPECT_TRUE(list.tookUpChanges());
    EXPECT_EQ(list.view->rowCount(), 3U);
    EXPECT_EQ(list.view->bubble(0), second);
    EXPECT_EQ(list.view->rowOf(secondId), 0U);
    EXPECT_EQ(list.view->scrollsStarted(), 1);
    EXPECT_TRUE(pumpUntil([&] { return list.view->scrollsFinished() == 1; }));
    // Reordered, the rows are laid out in the new order.
    list.chat.modify([](auto& messages) { std::swap(messages[0], messages[2]); });
    EXPECT_TRUE(list.tookUpChanges());
    EXPECT_EQ(list.view->bubble(2), second);
    EXPECT_TRUE(pumpUntil([&] {
        return list.view->bubble(0)->geometry().top() + list.view->bubble(0)->parentWidget()->y() <
               second->parentWidget()->y();
    }));
}

TEST(ConversationViewWidget, EveryPartGetsTheHeightItsWrappedTextNeedsAtTheViewsWidth) {
    auto reply = ConversationMessage::assistant(
        "I'll read the part first, then change the extrusion of the base.", Model::claudeSonnet45, false);
    reply.toolCalls.push_back(
        {"call_1", "read_file", "{\"path\": \"document.dsl\"}",
         std::string("1: part \"Bracket\" {\n2:   sketch \"Base\" on XY { ... }\n3:   extrude "
                     "\"Base\" distance 10 mm and a little more text to wrap\n4: }"),
         false});
    ConversationUnderTest list({ConversationMessage::user("Hello"), reply});
    MessageBubble* bubble = list.view->bubble(1);
    ASSERT_NE(bubble, nullptr);
    ASSERT_EQ(bubble->toolCallViews().size(), 1U);
    const ToolCallView& card = *bubble->toolCallViews()[0];
    // Once laid out at the view's width.
    const auto fits = [](const QWidget& part) { return part.height() == part.heightForWidth(part.width()); };
    EXPECT_TRUE(pumpUntil([&] { return fits(*bubble) && fits(card) && fits(*card.resultText()); }));
    EXPECT_EQ(card.height(), card.heightForWidth(card.width()));
    EXPECT_EQ(card.resultText()->height(), card.resultText()->heightForWidth(card.resultText()->width()));
    EXPECT_GE(card.resultText()->height(), 4 * card.resultText()->fontMetrics().lineSpacing());
    EXPECT_EQ(bubble->height(), bubble->heightForWidth(bubble->width()));
}

}  // namespace
}  // namespace zintrel::test
