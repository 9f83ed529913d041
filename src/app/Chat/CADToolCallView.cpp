/*
 * Builds the widgets of a tool call's card once and afterwards changes only their text, pictures
 * and visibility. Apart from the refusal text, what the card shows comes from sync(), which runs
 * through the binding and, when the call itself is replaced, at once from setToolCall(). It asks
 * the chat about the call's part, folds the answers and the call into one ToolCallCardModel and
 * paints from that. The buttons go the other way and hand the call's id to the chat. Chat and hub
 * are held weakly, so the card keeps neither alive.
 */
#include "app/Chat/CADToolCallView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "SharedUIModel/Agent/ChatViewModel.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "app/Chat/ChatStyle.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

CADToolCallView::CADToolCallView(ConversationToolCall toolCall, std::weak_ptr<ChatViewModel> chatViewModel,
                                 std::weak_ptr<EditorHub> editorHub, QWidget* parent)
    : QWidget(parent),
      toolCall_(std::move(toolCall)),
      chatViewModel_(std::move(chatViewModel)),
      editorHub_(std::move(editorHub)) {
    // Set only here: setToolCall() does not rename the card, so a replacement call has to keep the
    // id for the name to stay true.
    setObjectName(QString::fromStdString("chat.card." + toolCall_.id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    auto* status = new QHBoxLayout();
    status->setSpacing(6);
    icon_ = new QLabel(this);
    label_ = new QLabel(this);
    label_->setFont(chatStyle::font(chatStyle::TextStyle::caption));
    spinner_ = chatStyle::busyIndicator(this);
    mark_ = new QLabel(this);
    status->addWidget(icon_);
    status->addWidget(label_);
    status->addWidget(spinner_);
    status->addWidget(mark_);
    status->addStretch();
    column->addLayout(status);

    approval_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(approval_);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(8);
    reject_ = new QPushButton("Reject", approval_);
    reject_->setObjectName("chat.card.reject");
    apply_ = new QPushButton("Apply", approval_);
    apply_->setObjectName("chat.card.apply");
    apply_->setDefault(true);
    buttons->addWidget(reject_);
    buttons->addWidget(apply_);
    buttons->addStretch();
    column->addWidget(approval_);
    refusal_ = new QLabel(this);
    refusal_->setObjectName("chat.card.refusal");
    refusal_->setFont(chatStyle::font(chatStyle::TextStyle::caption));
    refusal_->setWordWrap(true);
    refusal_->setStyleSheet("color: " + chatStyle::css(chatStyle::orange()));
    refusal_->hide();
    column->addWidget(refusal_);

    // Both handlers read toolCall_.id at the click, so they act on the call set last. Rejecting
    // needs only the chat, while accepting also needs the hub.
    connect(reject_, &QPushButton::clicked, this, [this] {
        if (const auto chat = chatViewModel_.lock()) chat->rejectPendingDocument(toolCall_.id);
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        const auto chat = chatViewModel_.lock();
        const auto hub = editorHub_.lock();
        if (!chat || !hub) return;
        const std::optional<std::string> refused = chat->acceptPendingDocument(toolCall_.id, *hub);
        // A returned string is the reason of the refusal. Without one the label is emptied and
        // hidden, which also clears the reason of an earlier try.
        refusal_->setText(refused ? QString::fromStdString(*refused) : QString());
        refusal_->setVisible(refused.has_value());
    });
    // Made last, because sync() uses every widget created above.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

CADToolCallView::~CADToolCallView() = default;

void CADToolCallView::setToolCall(ConversationToolCall toolCall) {
    toolCall_ = std::move(toolCall);
    // toolCall_ is a plain member, so the new call is shown by an explicit sync.
    binding_->syncNow();
}

void CADToolCallView::sync() {
    const std::shared_ptr<ChatViewModel> chat = chatViewModel_.lock();
    const bool hasViewModels = chat && !editorHub_.expired();
    // An observed read: the card follows the parked parts.
    const bool pending = chat && chat->hasPendingDocument(toolCall_.id);
    card_ = ToolCallCardModel::of(toolCall_, hasViewModels, pending,
                                  chat ? chat->pendingDocumentDecision(toolCall_.id) : std::nullopt);
    const QColor color = chatStyle::color(card_.color);
    icon_->setPixmap(chatStyle::icon(card_.icon, color).pixmap(14, 14));
    // A pixmap cannot be asked which icon it shows, so the name is kept beside it.
    icon_->setProperty("symbol", QString::fromStdString(card_.icon));
    label_->setText(QString::fromStdString(card_.label));
    label_->setStyleSheet("color: " + chatStyle::css(color));
    // Spinner and status mark are both chosen from card_.mark, so they are never visible together.
    spinner_->setVisible(card_.mark == ToolCallMark::spinner);
    const bool marked = card_.mark == ToolCallMark::failure || card_.mark == ToolCallMark::success ||
                        card_.mark == ToolCallMark::dismissed;
    mark_->setVisible(marked);
    if (marked) {
        const char* symbol = card_.mark == ToolCallMark::failure   ? "exclamationmark.circle.fill"
                             : card_.mark == ToolCallMark::success ? "checkmark.circle.fill"
                                                                   : "xmark.circle.fill";
        const QColor markColor = card_.mark == ToolCallMark::failure   ? chatStyle::orange()
                                 : card_.mark == ToolCallMark::success ? chatStyle::green()
                                                                       : chatStyle::color(ToolCallColor::gray);
        mark_->setPixmap(chatStyle::icon(symbol, markColor).pixmap(14, 14));
        mark_->setProperty("symbol", symbol);
    }
    approval_->setVisible(card_.showsApproval);
    // Hidden only when the buttons go. While they stay, a sync for another reason must not wipe
    // the text the user is still reading.
    if (!card_.showsApproval) refusal_->hide();
}

}  // namespace zintrel
