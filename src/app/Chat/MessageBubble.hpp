// One message of the chat module's conversation view: the user's on the right in white on blue,
// everyone else's on the left (the assistant's on a grey tint under its model's name, the system's
// on an orange one), with the far side left to a spacer of at least 60 points. Top to bottom: the
// model label, the images, the text (verbatim, never read as Markdown), the tool-call cards and,
// while the reply has neither text nor tool calls yet, "Thinking..." with a spinner. Main thread
// only.
#pragma once

#include <vector>

#include <QWidget>

#include "app/Chat/Logic/MessageBubbleLayout.hpp"

class QLabel;
class QVBoxLayout;

namespace zintrel {

class MessageImagesView;
class TintedPanel;
class ToolCallView;

class MessageBubble : public QWidget {
public:
    explicit MessageBubble(ConversationMessage message, QWidget* parent = nullptr);

    // Shows the message as it is now. The image row is made again only when the images changed,
    // so a sheet open on one of them stays open while the text streams; cards are kept by call id.
    void setMessage(ConversationMessage message);
    const ConversationMessage& message() const { return message_; }

    QLabel* modelLabel() const { return modelLabel_; }
    MessageImagesView* imagesView() const { return imagesView_; }
    TintedPanel* contentBubble() const { return contentBubble_; }
    QLabel* contentText() const { return contentText_; }
    const std::vector<ToolCallView*>& toolCallViews() const { return toolCallViews_; }
    TintedPanel* thinkingIndicator() const { return thinking_; }
    QWidget* column() const { return column_; }

private:
    void placeParts();

    ConversationMessage message_;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    MessageImagesView* imagesView_ = nullptr;
    TintedPanel* contentBubble_ = nullptr;
    QLabel* contentText_ = nullptr;
    std::vector<ToolCallView*> toolCallViews_;
    TintedPanel* thinking_ = nullptr;
};

}  // namespace zintrel
