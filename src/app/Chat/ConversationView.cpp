#include "app/Chat/ConversationView.hpp"

#include <algorithm>
#include <unordered_set>

#include <QMetaObject>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/Chat/Logic/MessageBubbleLayout.hpp"
#include "app/Chat/MessageBubble.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

// One message's place in the list: empty at the estimated height until its bubble is built.
class ConversationView::Row : public QWidget {
public:
    Row(UUID messageId, QWidget* parent) : QWidget(parent), messageId_(messageId) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(estimatedRowHeight);
    }

    const UUID& messageId() const { return messageId_; }
    MessageBubble* bubble() const { return bubble_; }

    void build(const ConversationMessage& message) {
        if (bubble_) return;
        // From the fixed placeholder height to the bubble's own (which follows the width its text
        // wraps at).
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        bubble_ = new MessageBubble(message, this);
        layout()->addWidget(bubble_);
        // The list's layout measured an empty row; it must ask again, by width now.
        updateGeometry();
    }

    // The height the layout will give the row at this width.
    int expectedHeight(int width) const {
        if (!bubble_) return estimatedRowHeight;
        return hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    }

private:
    UUID messageId_;
    MessageBubble* bubble_ = nullptr;
};

ConversationView::ConversationView(std::shared_ptr<Conversation> conversation, QWidget* parent)
    : QScrollArea(parent), conversation_(std::move(conversation)) {
    setObjectName("chatModule.conversation");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_ = new QWidget;
    stack_ = new QVBoxLayout(content_);
    stack_->setSpacing(ChatModuleMetrics::listSpacing);
    // The rows at the top and the slack below them. (An alignment on the layout itself would size it
    // by its size hint, not by the height its rows need at the view's width.)
    stack_->addStretch(1);
    setWidget(content_);

    scrollAnimation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    scrollAnimation_->setDuration(scrollAnimationMilliseconds);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (keepingPlace_) return;
        anchor_ = anchorOfView();
        if (!isScrolling()) buildRowsNearView();
    });
    // The scroll area tells of a new range before it resizes its content: keep the place once the
    // content has its new size (at most once per turn of the event loop).
    QObject::connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (placePending_) return;
        placePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                placePending_ = false;
                keepPlace();
            },
            Qt::QueuedConnection);
    });
    // The user's own scrolling ends following the bottom.
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
                     [this] { followedRow_ = nullptr; });
    QObject::connect(scrollAnimation_, &QPropertyAnimation::finished, this, [this] {
        keepPlace();
        buildRowsNearView();
        ++scrollsFinished_;
    });

    if (conversation_) binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

ConversationView::~ConversationView() = default;

MessageBubble* ConversationView::bubble(std::size_t row) const {
    return row < rows_.size() ? rows_[row]->bubble() : nullptr;
}

std::size_t ConversationView::builtRowCount() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const Row* row) { return row->bubble(); }));
}

std::optional<std::size_t> ConversationView::rowOf(const UUID& messageId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->messageId() == messageId) return i;
    }
    return std::nullopt;
}

bool ConversationView::isScrolling() const {
    return scrollAnimation_->state() == QAbstractAnimation::Running;
}

void ConversationView::sync() {
    const std::vector<ConversationMessage>& messages = conversation_->messages.get();

    // Rows are kept by message id (a repeated id gets rows of its own, in order); bubbles already
    // built are told of changed messages only.
    std::unordered_map<UUID, std::vector<Row*>> available;
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) available[(*it)->messageId()].push_back(*it);
    std::vector<Row*> next;
    next.reserve(messages.size());
    for (const ConversationMessage& message : messages) {
        Row* row = nullptr;
        if (auto found = available.find(message.id()); found != available.end() && !found->second.empty()) {
            row = found->second.back();
            found->second.pop_back();
            if (MessageBubble* bubble = row->bubble();
                bubble && !bubbleShowsSame(bubble->message(), message)) {
                bubble->setMessage(message);
            }
        } else {
            row = new Row(message.id(), content_);
        }
        next.push_back(row);
    }
    const std::unordered_set<Row*> kept(next.begin(), next.end());
    for (Row* row : rows_) {
        if (!kept.contains(row)) delete row;
    }
    if (next != rows_) {
        while (stack_->count() > 0) delete stack_->takeAt(0);
        for (Row* row : next) stack_->addWidget(row);
        stack_->addStretch(1);
        rows_ = std::move(next);
    }

    if (!scrollRule_) {
        scrollRule_.emplace(messages);
    } else if (scrollRule_->scrollsAfterChange(messages)) {
        ++scrollsStarted_;
        scrollToRow(rows_.size() - 1, true);
    } else {
        // A change the rule lets stand: what the user sees stays where it is.
        followedRow_ = nullptr;
    }
    // Rows that came into view are built once the layout has placed them.
    QMetaObject::invokeMethod(
        this, [this] { buildRowsNearView(); }, Qt::QueuedConnection);
}

void ConversationView::buildRowsNearView() {
    if (!conversation_ || isScrolling()) return;
    const std::vector<ConversationMessage>& messages = conversation_->messages.untracked();
    const QMargins margins = stack_->contentsMargins();
    const int width = viewport()->width() - margins.left() - margins.right();
    const int height = viewport()->height();
    const int top = verticalScrollBar()->value() - height;
    const int bottom = verticalScrollBar()->value() + 2 * height;
    int y = margins.top();
    for (std::size_t i = 0; i < rows_.size() && y <= bottom; ++i) {
        Row* row = rows_[i];
        const int rowHeight = row->expectedHeight(width);
        // Between a change and the next sync the list may be ahead of the rows.
        if (!row->bubble() && y + rowHeight >= top && i < messages.size() &&
            messages[i].id() == row->messageId()) {
            row->build(messages[i]);
        }
        y += rowHeight + stack_->spacing();
    }
}

ConversationView::Anchor ConversationView::anchorOfView() const {
    const int value = verticalScrollBar()->value();
    // The first row whose bottom lies inside the view.
    const auto first = std::lower_bound(rows_.begin(), rows_.end(), value, [](const Row* row, int top) {
        return row->geometry().bottom() < top;
    });
    if (first == rows_.end()) return {};
    return {*first, (*first)->geometry().top() - value};
}

int ConversationView::scrollTargetOf(const Row& row) const {
    const QScrollBar* bar = verticalScrollBar();
    return std::clamp(row.geometry().bottom() + 1 - viewport()->height(), bar->minimum(), bar->maximum());
}

void ConversationView::keepPlace() {
    keepingPlace_ = true;
    if (followedRow_) {
        const int target = scrollTargetOf(*followedRow_);
        if (isScrolling()) {
            scrollAnimation_->setEndValue(target);
        } else {
            verticalScrollBar()->setValue(target);
        }
    } else if (anchor_.row && !isScrolling()) {
        verticalScrollBar()->setValue(anchor_.row->geometry().top() - anchor_.offset);
    }
    keepingPlace_ = false;
    anchor_ = anchorOfView();
}

void ConversationView::scrollToRow(std::size_t row, bool animated) {
    if (row >= rows_.size() || !conversation_) return;
    const std::vector<ConversationMessage>& messages = conversation_->messages.untracked();
    if (row < messages.size() && messages[row].id() == rows_[row]->messageId())
        rows_[row]->build(messages[row]);
    followedRow_ = rows_[row];
    // The row's place is known once the layout has run: aim then, and again whenever the content
    // changes size until the scroll is over (keepPlace).
    QMetaObject::invokeMethod(
        this,
        [this, animated] {
            if (!followedRow_) return;
            const int target = scrollTargetOf(*followedRow_);
            scrollAnimation_->stop();
            if (!animated) {
                verticalScrollBar()->setValue(target);
                return;
            }
            scrollAnimation_->setStartValue(verticalScrollBar()->value());
            scrollAnimation_->setEndValue(target);
            scrollAnimation_->start();
        },
        Qt::QueuedConnection);
}

void ConversationView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    buildRowsNearView();
}

void ConversationView::wheelEvent(QWheelEvent* event) {
    followedRow_ = nullptr;
    scrollAnimation_->stop();
    QScrollArea::wheelEvent(event);
}

}  // namespace zintrel
