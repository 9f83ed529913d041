#include "app/Chat/CADConversationView.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "ZintrelChat/Conversation.hpp"
#include "app/Chat/BlockLabel.hpp"
#include "app/Chat/CADToolCallView.hpp"
#include "app/Chat/ChatStyle.hpp"
#include "app/Chat/ImageRoutes.hpp"
#include "app/Chat/Logic/MessageMarkdown.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

namespace {

// The height a message's place takes until its bubble is built.
constexpr int estimatedBubbleHeight = 48;
constexpr int messageThumbnailSide = 150;

// Only links a browser or mail program opens leave the application; anything else a message
// might name (a file, a program) does not.
bool isOpenableLink(const QString& link) {
    const QString scheme = QUrl(link).scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The image scaled to fill a square (aspect kept, overflow cropped), with rounded corners.
QPixmap filledSquare(const QImage& image, int side, double radius) {
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
    return pixmap;
}

QPixmap placeholderSquare(int side, double radius) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chatStyle::secondaryTint(0.2));
    painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
    const int symbol = side / 4;
    painter.drawPixmap((side - symbol) / 2, (side - symbol) / 2,
                       chatStyle::icon("photo", chatStyle::gray()).pixmap(symbol, symbol));
    return pixmap;
}

// A thumbnail: the decoded image, or the placeholder, which does not react to taps.
class ImageThumbnail : public QLabel {
public:
    ImageThumbnail(const ImageContent& imageContent, std::function<void()> onTap, QWidget* parent)
        : QLabel(parent), onTap_(std::move(onTap)) {
        setObjectName("chat.thumbnail");
        setFixedSize(messageThumbnailSide, messageThumbnailSide);
        const std::optional<QImage> image = nsImage(imageContent);
        decoded_ = image.has_value();
        setPixmap(decoded_ ? filledSquare(*image, messageThumbnailSide, 12)
                           : placeholderSquare(messageThumbnailSide, 12));
        setProperty("placeholder", !decoded_);
        if (decoded_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (decoded_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
    bool decoded_ = false;
};

// The text bubble: as wide as its widest line needs, up to the width its row leaves it, and as tall
// as its blocks are at the width it is given. Its labels' own size hint (a QLabel's golden-ratio
// width) would wrap a short message that fits. It may be narrower than its longest word (a long
// link): that word is cut at the bubble's edge, where a label's own minimum width would make the
// whole list wider than the sidebar and cut every message at the right.
class TextBubble : public QWidget {
public:
    explicit TextBubble(QWidget* parent) : QWidget(parent) {}

    QSize minimumSizeHint() const override {
        const QMargins margins = layout()->contentsMargins();
        return {margins.left() + margins.right(), QWidget::minimumSizeHint().height()};
    }

    QSize sizeHint() const override {
        int widest = 0;
        for (const BlockLabel* label : findChildren<BlockLabel*>(Qt::FindDirectChildrenOnly)) {
            if (!label->isHidden()) widest = std::max(widest, label->naturalWidth());
        }
        const QMargins margins = layout()->contentsMargins();
        const int width = widest + margins.left() + margins.right();
        return {width, heightForWidth(width)};
    }
};

// A row of its own for a part of a message's column, the slack on the far side. An item aligned in
// the column instead would be measured at the column's width and laid out at its own narrower one,
// cutting off the last lines of a wrapped text.
QHBoxLayout* sideRow(QWidget* part, Qt::Alignment side) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    if (side == Qt::AlignRight) row->addStretch(1);
    row->addWidget(part);
    if (side == Qt::AlignLeft) row->addStretch(1);
    return row;
}

BlockLabel* richLabel(QWidget* parent) {
    auto* label = new BlockLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(false);
    label->setFont(chatStyle::font(chatStyle::TextStyle::body));
    return label;
}

}  // namespace

// ---- The sheet and the image row ---------------------------------------------------------------

CADExpandedImageView::CADExpandedImageView(const ImageContent& imageContent, QWidget* parent)
    : QDialog(parent) {
    setObjectName("chat.imageSheet");
    setMinimumSize(400, 400);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addStretch();
    auto* done = new QPushButton("Done", this);
    done->setObjectName("chat.imageSheet.done");
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(done);
    column->addLayout(top);
    column->addStretch();
    if (const std::optional<QImage> image = nsImage(imageContent)) {
        hasImage_ = true;
        auto* picture = new QLabel(this);
        picture->setObjectName("chat.imageSheet.image");
        picture->setAlignment(Qt::AlignCenter);
        const QSize fit = image->size().scaled(QSize(760, 560).boundedTo(image->size()), Qt::KeepAspectRatio);
        picture->setPixmap(
            QPixmap::fromImage(image->scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        column->addWidget(picture);
    }
    column->addStretch();
}

CADMessageImagesView::CADMessageImagesView(std::vector<ImageContent> images, QWidget* parent)
    : QWidget(parent), images_(std::move(images)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (std::size_t i = 0; i < images_.size(); ++i) {
        row->addWidget(new ImageThumbnail(
            images_[i], [this, i] { expand(i); }, this));
    }
}

void CADMessageImagesView::expand(std::size_t index) {
    if (index >= images_.size() || !nsImage(images_[index])) return;
    if (sheet_) sheet_->close();
    sheet_ = new CADExpandedImageView(images_[index], window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

// ---- One bubble ----------------------------------------------------------------------------------

CADMessageBubble::CADMessageBubble(const ConversationMessage& message,
                                   std::weak_ptr<ChatViewModel> chatViewModel,
                                   std::weak_ptr<EditorHub> editorHub, ChatLinkOpener openLink,
                                   QWidget* parent)
    : QWidget(parent), chatViewModel_(std::move(chatViewModel)), editorHub_(std::move(editorHub)) {
    const bool isUser = message.role() == ConversationMessage::Role::user;
    setObjectName(isUser ? "chat.bubble.user" : "chat.bubble.assistant");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (isUser) row->addSpacing(60);
    if (isUser) row->addStretch();
    auto* column = new QWidget(this);
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    const Qt::Alignment side = isUser ? Qt::AlignRight : Qt::AlignLeft;
    row->addWidget(column, 1);
    if (!isUser) row->addSpacing(60);

    // The text bubble: one label per block of the text, on the role's colour.
    text_ = new TextBubble(column);
    text_->setObjectName("chat.bubble.text");
    text_->setAttribute(Qt::WA_StyledBackground);
    blocks_ = new QVBoxLayout(text_);
    blocks_->setSizeConstraint(QLayout::SetNoConstraint);  // the bubble's own minimum holds
    blocks_->setContentsMargins(12, 12, 12, 12);
    blocks_->setSpacing(0);
    QColor background = chatStyle::blue();
    foreground_ = Qt::white;
    if (!isUser) {
        background =
            message.role() == ConversationMessage::Role::system ? chatStyle::orange() : chatStyle::gray();
        background.setAlphaF(0.1F);
        foreground_ = palette().color(QPalette::WindowText);
    }
    text_->setStyleSheet(QString("#chat\\.bubble\\.text { background-color: %1; border-radius: 16px; }")
                             .arg(chatStyle::css(background)));
    openLink_ = std::move(openLink);
    textRow_ = sideRow(text_, side);
    column_->addLayout(textRow_);

    thinking_ = new QWidget(column);
    thinking_->setObjectName("chat.thinking");
    auto* thinkingRow = new QHBoxLayout(thinking_);
    thinkingRow->setContentsMargins(12, 12, 12, 12);
    thinkingRow->setSpacing(4);
    thinkingRow->addWidget(chatStyle::busyIndicator(thinking_));
    auto* thinkingText = new QLabel("Thinking...", thinking_);
    thinkingText->setFont(chatStyle::font(chatStyle::TextStyle::caption));
    thinkingText->setStyleSheet("color: " + chatStyle::css(chatStyle::secondaryText(*this)));
    thinkingRow->addWidget(thinkingText);
    thinking_->setStyleSheet("#chat\\.thinking { background-color: " +
                             chatStyle::css(chatStyle::secondaryTint(0.1)) + "; border-radius: 16px; }");
    thinking_->setAttribute(Qt::WA_StyledBackground);
    column_->addWidget(thinking_, 0, side);
    shownContent_ = std::string(1, '\0');  // shows nothing yet: the first setMessage fills the text
    setMessage(message);
}

void CADMessageBubble::setMessage(const ConversationMessage& message) {
    const Qt::Alignment side =
        message.role() == ConversationMessage::Role::user ? Qt::AlignRight : Qt::AlignLeft;
    // Images: rebuilt only when their identities change.
    std::vector<std::string> ids;
    ids.reserve(message.images.size());
    for (const ImageContent& image : message.images) ids.push_back(image.id());
    if (ids != imageIds_ || (!images_ && !ids.empty())) {
        delete images_;
        images_ = nullptr;
        if (!message.images.empty()) {
            images_ = new CADMessageImagesView(message.images, column_->parentWidget());
            images_->setObjectName("chat.images");
            column_->insertWidget(0, images_, 0, side);
        }
        imageIds_ = std::move(ids);
    }
    // Text: a text of blanks is text too; only an empty one hides the bubble. Only the blocks that
    // changed are rendered again (while a reply streams, its last one).
    if (message.content != shownContent_) {
        shownContent_ = message.content;
        const RichTextStyle style = chatStyle::messageTextStyle();
        const std::vector<std::string_view> blocks = markdownBlocks(message.content);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i == blockLabels_.size()) {
                QLabel* label = richLabel(text_);
                label->setStyleSheet("color: " + chatStyle::css(foreground_) + "; background: transparent;");
                connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
                    if (openLink_ && isOpenableLink(link)) openLink_(link.toStdString());
                });
                blocks_->addWidget(label);
                blockLabels_.push_back(label);
                blockTexts_.emplace_back();
            }
            if (blockTexts_[i] == blocks[i]) continue;
            blockTexts_[i] = std::string(blocks[i]);
            static_cast<BlockLabel*>(blockLabels_[i])
                ->setBlockText(QString::fromStdString(renderMarkdown(blocks[i], style)));
        }
        while (blockLabels_.size() > blocks.size()) {
            delete blockLabels_.back();
            blockLabels_.pop_back();
            blockTexts_.pop_back();
        }
        text_->setVisible(!message.content.empty());
    }
    // Cards, by call id, in the message's order.
    std::vector<CADToolCallView*> cards;
    for (const ConversationToolCall& call : message.toolCalls) {
        const auto existing = std::find_if(cards_.begin(), cards_.end(), [&](CADToolCallView* card) {
            return card != nullptr && card->objectName() == QString::fromStdString("chat.card." + call.id);
        });
        if (existing != cards_.end()) {
            (*existing)->setToolCall(call);
            cards.push_back(*existing);
            *existing = nullptr;
        } else {
            cards.push_back(
                new CADToolCallView(call, chatViewModel_, editorHub_, column_->parentWidget()));
        }
    }
    for (CADToolCallView* gone : cards_) delete gone;
    cards_ = std::move(cards);
    // Cards take the column's width, so a wrapped line of theirs (a refusal) is measured at the
    // width it is shown at.
    const int firstCard = column_->indexOf(textRow_) + 1;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        column_->removeWidget(cards_[i]);
        column_->insertWidget(firstCard + static_cast<int>(i), cards_[i]);
    }
    thinking_->setVisible(message.content.empty() && message.isStreaming && message.toolCalls.empty());
}

// ---- The list ------------------------------------------------------------------------------------

CADConversationView::Shown CADConversationView::Shown::of(const ConversationMessage& message) {
    Shown shown{message.content, message.images.size(), {}, message.isStreaming};
    for (const ConversationToolCall& call : message.toolCalls) {
        shown.toolCalls.emplace_back(call.id, call.arguments.size(), call.result, call.isStreaming);
    }
    return shown;
}

CADConversationView::CADConversationView(std::shared_ptr<Conversation> conversation,
                                         std::weak_ptr<ChatViewModel> chatViewModel,
                                         std::weak_ptr<EditorHub> editorHub, ChatLinkOpener openLink,
                                         QWidget* parent)
    : QScrollArea(parent),
      conversation_(std::move(conversation)),
      chatViewModel_(std::move(chatViewModel)),
      editorHub_(std::move(editorHub)),
      openLink_(std::move(openLink)) {
    setObjectName("chat.messages");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(12);
    column_->addStretch();
    setWidget(content_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildNearVisible(); });
    // Bubbles built or grown after a scroll to the last message move the bottom: follow it until the
    // user scrolls.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (followsBottom_) verticalScrollBar()->setValue(maximum);
    });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { followsBottom_ = false; });
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

CADConversationView::~CADConversationView() = default;

CADMessageBubble* CADConversationView::bubble(std::size_t index) const {
    return index < places_.size() ? places_[index].bubble : nullptr;
}

std::size_t CADConversationView::builtBubbleCount() const {
    return static_cast<std::size_t>(std::count_if(
        places_.begin(), places_.end(), [](const Place& place) { return place.bubble != nullptr; }));
}

void CADConversationView::wheelEvent(QWheelEvent* event) {
    followsBottom_ = false;
    QScrollArea::wheelEvent(event);
}

void CADConversationView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    buildNearVisible();
}

void CADConversationView::sync() {
    const std::vector<ConversationMessage>& messages = conversation_->messages.get();
    bool sameIds = messages.size() == places_.size();
    for (std::size_t i = 0; sameIds && i < messages.size(); ++i) sameIds = messages[i].id() == places_[i].id;
    if (!sameIds) {
        // Keep the places of messages still present, in the new order; make the others.
        std::vector<Place> kept;
        kept.reserve(messages.size());
        for (const ConversationMessage& message : messages) {
            const auto found = std::find_if(places_.begin(), places_.end(), [&](const Place& place) {
                return place.holder && place.id == message.id();
            });
            if (found != places_.end()) {
                kept.push_back(*found);
                found->holder = nullptr;
            } else {
                auto* holder = new QWidget(content_);
                auto* inside = new QVBoxLayout(holder);
                inside->setContentsMargins(0, 0, 0, 0);
                holder->setMinimumHeight(estimatedBubbleHeight);
                kept.push_back(Place{message.id(), holder});
            }
        }
        for (const Place& gone : places_) delete gone.holder;
        places_ = std::move(kept);
        while (column_->count() > 0) delete column_->takeAt(0);  // the items only; the widgets stay
        for (const Place& place : places_) column_->addWidget(place.holder);
        column_->addStretch();
    }
    for (std::size_t i = 0; i < places_.size(); ++i) {
        Place& place = places_[i];
        if (place.bubble == nullptr) continue;
        Shown shown = Shown::of(messages[i]);
        if (shown == place.shown) continue;
        place.bubble->setMessage(messages[i]);
        place.shown = std::move(shown);
    }
    bool scroll = false;
    if (scrollRule_) {
        scroll = scrollRule_->scrollsAfterChange(messages);
    } else {
        scrollRule_.emplace(messages);
    }
    // Building waits for the layout to place the new holders.
    if (!buildQueued_) {
        buildQueued_ = true;
        QTimer::singleShot(0, this, [this, scroll] {
            buildQueued_ = false;
            if (scroll) {
                scrollToLast();
            } else {
                buildNearVisible();
            }
        });
    } else if (scroll) {
        QTimer::singleShot(0, this, [this] { scrollToLast(); });
    }
}

void CADConversationView::buildNearVisible() {
    if (places_.empty()) return;
    content_->layout()->activate();
    const int top = verticalScrollBar()->value();
    const int height = std::max(viewport()->height(), 1);
    // One screen above and below the visible area.
    const int from = top - height;
    const int to = top + 2 * height;
    const std::vector<ConversationMessage>& messages = conversation_->messages.untracked();
    for (std::size_t i = 0; i < places_.size() && i < messages.size(); ++i) {
        Place& place = places_[i];
        if (place.bubble != nullptr) continue;
        const QRect at = place.holder->geometry();
        if (at.bottom() < from || at.top() > to) continue;
        build(place, messages[i]);
    }
}

void CADConversationView::build(Place& place, const ConversationMessage& message) {
    // The messages may have moved on since the places were laid out (the next sync follows):
    // a place is only ever built from its own message.
    if (message.id() != place.id) return;
    place.bubble = new CADMessageBubble(message, chatViewModel_, editorHub_, openLink_, place.holder);
    place.holder->layout()->addWidget(place.bubble);
    place.holder->setMinimumHeight(0);
    place.shown = Shown::of(message);
}

void CADConversationView::scrollToLast() {
    if (places_.empty()) return;
    // The last bubble is built first, so the bottom is where it really ends.
    Place& last = places_.back();
    const std::vector<ConversationMessage>& messages = conversation_->messages.untracked();
    if (last.bubble == nullptr && places_.size() <= messages.size())
        build(last, messages[places_.size() - 1]);
    followsBottom_ = true;
    content_->layout()->activate();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    buildNearVisible();
}

}  // namespace zintrel
