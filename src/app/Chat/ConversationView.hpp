// The chat module's conversation view: a vertical scroll area holding one MessageBubble per
// message of the conversation, in order, 12 points apart. Rows are built lazily: a message gets its
// bubble only once its row comes within a screen of the visible area; until then an empty row of
// an estimated height holds its place. The view follows the conversation's messages by observation
// (re-synced at most once per turn of the event loop) and scrolls by ConversationScrollRule: an
// animated scroll that brings the last message's bottom edge to the bottom of the view, and keeps
// it there while rows change height, until the user scrolls or a change arrives that the rule lets
// stand. Otherwise the first visible row keeps its place on screen when rows above or inside the
// view are built or grow. It reads the conversation and never changes it. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "ZintrelChat/Conversation.hpp"
#include "app/Chat/Logic/ConversationScrollRule.hpp"

class QPropertyAnimation;
class QVBoxLayout;

namespace zintrel {

class MessageBubble;
class ViewBinding;

class ConversationView : public QScrollArea {
public:
    // The height a row holds before its bubble is built.
    static constexpr int estimatedRowHeight = 64;
    static constexpr int scrollAnimationMilliseconds = 250;

    explicit ConversationView(std::shared_ptr<Conversation> conversation, QWidget* parent = nullptr);
    ~ConversationView() override;

    const std::shared_ptr<Conversation>& conversation() const { return conversation_; }

    // The rows in message order, and the bubble of a row when it has been built.
    std::size_t rowCount() const { return rows_.size(); }
    MessageBubble* bubble(std::size_t row) const;
    std::size_t builtRowCount() const;
    // The row of a message, by its id (its scroll target).
    std::optional<std::size_t> rowOf(const UUID& messageId) const;
    // Scrolls so that the row's bottom edge meets the view's bottom (animated or at once).
    void scrollToRow(std::size_t row, bool animated);
    // Whether a scroll is under way, how many the rule has started, and how many animated scrolls
    // have run to their end (one cut short by a newer scroll or by the user does not count).
    bool isScrolling() const;
    int scrollsStarted() const { return scrollsStarted_; }
    int scrollsFinished() const { return scrollsFinished_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class Row;
    // A row and how far its top lies below the top of the view.
    struct Anchor {
        QPointer<Row> row;
        int offset = 0;
    };

    // Brings the rows in step with the conversation's messages, then applies the scroll rule.
    void sync();
    // Builds the bubbles of rows within a screen of the visible area, placed by their heights as
    // they will be laid out (the layout itself may not have run yet).
    void buildRowsNearView();
    // After the content changed size: keeps following the bottom, or keeps the anchor row in place.
    void keepPlace();
    Anchor anchorOfView() const;
    int scrollTargetOf(const Row& row) const;

    std::shared_ptr<Conversation> conversation_;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    std::vector<Row*> rows_;
    std::unordered_map<UUID, Row*> rowsById_;
    std::optional<ConversationScrollRule> scrollRule_;
    QPropertyAnimation* scrollAnimation_ = nullptr;
    int scrollsStarted_ = 0;
    int scrollsFinished_ = 0;
    // The row a scroll of the rule brought (or is bringing) to the bottom, while it is followed.
    QPointer<Row> followedRow_;
    Anchor anchor_;
    bool keepingPlace_ = false;
    bool placePending_ = false;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
