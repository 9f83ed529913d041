// The chat module's tool-call card: the wrench and the tool's name (with a spinner while the call
// streams), then the arguments and the result, each in full under its heading on a tinted block.
// The texts are shown exactly as they are; nothing collapses or is cut. Main thread only.
#pragma once

#include <QWidget>

#include "ZintrelChat/ConversationMessage.hpp"
#include "app/Chat/ChatModuleStyle.hpp"

class QLabel;

namespace zintrel {

class BusyIndicator;

class ToolCallView : public TintedPanel {
public:
    explicit ToolCallView(ConversationToolCall toolCall, QWidget* parent = nullptr);

    // Shows the call as it is now (a streaming call grows its arguments, then gets its result).
    void setToolCall(ConversationToolCall toolCall);
    const ConversationToolCall& toolCall() const { return toolCall_; }

    QLabel* nameLabel() const { return nameLabel_; }
    BusyIndicator* progress() const { return progress_; }
    // The text blocks; hidden while their part is absent.
    QLabel* argumentsText() const { return argumentsText_; }
    QLabel* resultText() const { return resultText_; }
    QWidget* argumentsBlock() const { return argumentsBlock_; }
    QWidget* resultBlock() const { return resultBlock_; }

private:
    ConversationToolCall toolCall_;
    QLabel* nameLabel_ = nullptr;
    BusyIndicator* progress_ = nullptr;
    QWidget* argumentsBlock_ = nullptr;
    QLabel* argumentsText_ = nullptr;
    QWidget* resultBlock_ = nullptr;
    QLabel* resultText_ = nullptr;
};

}  // namespace zintrel
