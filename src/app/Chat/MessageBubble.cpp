/*
 * Lays one chat message out as a column of optional parts and brings that column up to date when
 * the message changes. The constructor builds the fixed frame, a row holding the column and a
 * spacer, and then calls placeParts; setMessage stores the new message and calls it again.
 * placeParts makes, updates or deletes each part to match the message, then empties the column's
 * layout and fills it in display order. A null member pointer means the part is absent, and both
 * halves of placeParts rely on that.
 */
#include "app/Chat/MessageBubble.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Chat/ChatModuleStyle.hpp"
#include "app/Chat/MessageImagesView.hpp"
#include "app/Chat/ToolCallView.hpp"
#include "app/Style/BusyIndicator.hpp"
#include "app/Style/SystemStyle.hpp"

namespace zintrel {

namespace {

// Changes a copy of the label's own palette, so its other colour roles stay as they were.
void setTextColor(QLabel& label, QColor color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// Message text that asks for the width of its longest line (so a short message makes a small
// bubble and a long one fills the row) and wraps at whatever width the row leaves it.
class BubbleText : public QLabel {
public:
    using QLabel::QLabel;

    // Measures each line unwrapped and asks for the widest, plus the margins and one pixel: lines
    // of 40 and 90 pixels with no margins ask for a width of 91. The height is the one the label
    // needs at that same width, so the two values agree.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        int widest = 0;
        for (const QString& line : text().split('\n'))
            widest = std::max(widest, fontMetrics().horizontalAdvance(line));
        const int width = widest + margins.left() + margins.right() + 1;
        return {width, heightForWidth(width)};
    }
};

// Takes the pointer by reference so that it is null afterwards, which is what placeParts tests
// before making a part again. A pointer that is already null passes through harmlessly.
template <class Widget>
void discard(Widget*& widget) {
    delete widget;
    widget = nullptr;
}

}  // namespace

// The side is settled here from the first message's role. setMessage refills the column but does
// not move the spacer, so later messages appear on the same side.
MessageBubble::MessageBubble(ConversationMessage message, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
    setObjectName("chatModule.message");
    const MessageBubbleStyle style = messageBubbleStyle(message_.role());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(this);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(ChatModuleMetrics::columnSpacing);
    auto* spacer = new QSpacerItem(ChatModuleMetrics::minimumSpacerLength, 0, QSizePolicy::Expanding,
                                   QSizePolicy::Minimum);
    if (style.onTrailingSide) {
        row->addSpacerItem(spacer);
        row->addWidget(column_);
    } else {
        row->addWidget(column_);
        row->addSpacerItem(spacer);
    }
    placeParts();
}

void MessageBubble::setMessage(ConversationMessage message) {
    message_ = std::move(message);
    placeParts();
}

// Works in two passes: first each part is made, updated or deleted, then the layout is rebuilt
// from whatever pointers are set. A new kind of part needs a step in both.
void MessageBubble::placeParts() {
    const MessageBubbleStyle style = messageBubbleStyle(message_.role());
    const MessageBubbleParts parts = messageBubbleParts(message_);
    const Qt::Alignment side = style.onTrailingSide ? Qt::AlignRight : Qt::AlignLeft;

    if (parts.modelLabel) {
        if (!modelLabel_) {
            modelLabel_ = new QLabel(column_);
            modelLabel_->setTextFormat(Qt::PlainText);
            modelLabel_->setFont(fontOf(TextStyle::caption2));
            setTextColor(*modelLabel_, SystemColors::secondary(*this));
        }
        modelLabel_->setText(QString::fromStdString(*parts.modelLabel));
    } else {
        discard(modelLabel_);
    }

    // A row showing other images is deleted first, which leaves the pointer null, so the next test
    // builds its replacement in the same call.
    if (!parts.images || (imagesView_ && imagesView_->images() != message_.images)) discard(imagesView_);
    if (parts.images && !imagesView_) {
        imagesView_ = new MessageImagesView(message_.images,
                                            message_.role() == ConversationMessage::Role::user, column_);
    }

    // While text streams in, the bubble and its label stay and just the label's text is replaced.
    if (parts.content) {
        if (!contentBubble_) {
            contentBubble_ = new TintedPanel(style.background, ChatModuleMetrics::bubbleRadius,
                                             ChatModuleMetrics::bubblePadding, column_);
            contentText_ = new BubbleText(contentBubble_);
            contentText_->setTextFormat(Qt::PlainText);
            contentText_->setWordWrap(true);
            contentText_->setFont(fontOf(TextStyle::body));
            setTextColor(*contentText_, colorOf(style.textColor, *this));
            contentBubble_->layout()->addWidget(contentText_);
        }
        contentText_->setText(QString::fromStdString(message_.content));
    } else {
        discard(contentBubble_);
        // The label is a child of the bubble and was deleted with it, so the pointer is merely
        // cleared.
        contentText_ = nullptr;
    }

    // Cards are kept while the calls keep their ids in order; from the first difference on they are
    // made again.
    std::size_t kept = 0;
    // With cards a, b, c and calls a, x, c, the loop stops at kept = 1: card a is updated, b and c
    // are deleted, and x and c get new cards.
    while (kept < toolCallViews_.size() && kept < message_.toolCalls.size() &&
           toolCallViews_[kept]->toolCall().id == message_.toolCalls[kept].id) {
        toolCallViews_[kept]->setToolCall(message_.toolCalls[kept]);
        ++kept;
    }
    // The vector holds plain pointers, so the surplus cards must be deleted before resize drops
    // them.
    for (std::size_t i = kept; i < toolCallViews_.size(); ++i) delete toolCallViews_[i];
    toolCallViews_.resize(kept);
    for (std::size_t i = kept; i < message_.toolCalls.size(); ++i) {
        toolCallViews_.push_back(new ToolCallView(message_.toolCalls[i], column_));
    }

    if (parts.thinking) {
        if (!thinking_) {
            thinking_ = new TintedPanel(ToolCallCardColors::thinking, ChatModuleMetrics::bubbleRadius,
                                        ChatModuleMetrics::bubblePadding, column_);
            thinking_->setObjectName("chatModule.thinking");
            auto* inner = new QHBoxLayout;
            inner->setSpacing(4);
            inner->addWidget(new BusyIndicator(thinking_));
            auto* text = new QLabel(ChatModuleTexts::thinking, thinking_);
            text->setFont(fontOf(TextStyle::caption));
            setTextColor(*text, SystemColors::secondary(*this));
            inner->addWidget(text);
            static_cast<QVBoxLayout*>(thinking_->layout())->addLayout(inner);
        }
    } else {
        discard(thinking_);
    }

    // Lay the parts out again in their order (taking the layout apart leaves the parts alone).
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        // A part in a row of its own sits one layout deeper. Deleting a layout item does not
        // delete the widget it refers to, so the parts survive for the second pass.
        if (QLayout* line = item->layout()) {
            while (QLayoutItem* inner = line->takeAt(0)) delete inner;
        }
        delete item;
    }
    std::vector<QWidget*> order;
    if (modelLabel_) order.push_back(modelLabel_);
    if (imagesView_) order.push_back(imagesView_);
    if (contentBubble_) order.push_back(contentBubble_);
    for (ToolCallView* card : toolCallViews_) order.push_back(card);
    if (thinking_) order.push_back(thinking_);
    // Cards take the column's width. Every other part sits in a row of its own with the slack on the
    // far side: an aligned item would be measured at one width and laid out at another, cutting
    // wrapped text short.
    for (QWidget* part : order) {
        if (dynamic_cast<ToolCallView*>(part) != nullptr) {
            columnLayout_->addWidget(part);
        } else {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(0, 0, 0, 0);
            if (side == Qt::AlignRight) line->addStretch(1);
            line->addWidget(part);
            if (side == Qt::AlignLeft) line->addStretch(1);
            columnLayout_->addLayout(line);
        }
        // A widget created under a parent that is already visible starts hidden, so new parts are
        // shown explicitly.
        part->show();
    }
    column_->setVisible(!order.empty());
}

}  // namespace zintrel
