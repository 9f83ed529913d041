// The card of one tool call inside an assistant bubble: the tool's icon and label in its colour
// (orange when it failed), a spinner while the arguments stream or a status mark once a result is
// there, and, for an "apply" call whose part waits for the user, "Reject" and "Apply". The card
// follows the chat's parked parts by itself. An accept the window refuses (no part to apply to, or
// a read-only document) keeps the part parked and the buttons, and the card says why.
//
// Named "chat.card.<call id>", its buttons "chat.card.reject" and "chat.card.apply". Main thread.
#pragma once

#include <memory>

#include <QWidget>

#include "ZintrelChat/ConversationMessage.hpp"
#include "app/Chat/Logic/ToolCallCardModel.hpp"

class QLabel;
class QPushButton;

namespace zintrel {

class ChatViewModel;
class EditorHub;
class ViewBinding;

class CADToolCallView : public QWidget {
public:
    CADToolCallView(ConversationToolCall toolCall, std::weak_ptr<ChatViewModel> chatViewModel,
                    std::weak_ptr<EditorHub> editorHub, QWidget* parent = nullptr);
    ~CADToolCallView() override;

    // Shows the call as it is now (arguments streaming in, a result arriving).
    void setToolCall(ConversationToolCall toolCall);
    const ToolCallCardModel& card() const { return card_; }

private:
    void sync();

    ConversationToolCall toolCall_;
    std::weak_ptr<ChatViewModel> chatViewModel_;
    std::weak_ptr<EditorHub> editorHub_;
    ToolCallCardModel card_{};
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* mark_ = nullptr;
    QWidget* approval_ = nullptr;
    QPushButton* reject_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* refusal_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
