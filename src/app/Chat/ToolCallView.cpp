/*
 * Shows one tool call as a card that is built once and then refilled. The constructor creates the
 * header and both text blocks, whatever the call contains, and ends in setToolCall(), which also
 * serves later updates. An update therefore only changes texts and visibility and never adds or
 * removes widgets, so the pointers the accessors return stay the same for the card's life.
 */
#include "app/Chat/ToolCallView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Style/BusyIndicator.hpp"
#include "app/Style/SystemStyle.hpp"

namespace zintrel {

namespace {

constexpr int wrenchSide = 16;

// A heading over a text on a tinted block stretched to the card's width.
QWidget* textBlock(const char* heading, TintedColor tint, QLabel*& text, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ChatModuleMetrics::blockSpacing);
    auto* title = new QLabel(heading, block);
    title->setFont(fontOf(TextStyle::caption));
    QPalette palette = title->palette();
    // WindowText is the palette role a QLabel draws its text in.
    palette.setColor(QPalette::WindowText, SystemColors::secondary(*title));
    title->setPalette(palette);
    layout->addWidget(title);

    auto* panel =
        new TintedPanel(tint, ChatModuleMetrics::blockRadius, ChatModuleMetrics::blockPadding, block);
    // Handed back through the reference parameter, so the caller can refill the text later; the
    // panel owns the label.
    text = new QLabel(panel);
    // By default a QLabel guesses whether its text is rich text, and an argument such as
    // "<b>x</b>" would lose its tags.
    text->setTextFormat(Qt::PlainText);
    text->setFont(monospacedFontOf(TextStyle::caption));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Stretched to the card's width; the height follows the width the text wraps at.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    text->setWordWrap(true);
    panel->layout()->addWidget(text);
    layout->addWidget(panel);
    return block;
}

}  // namespace

ToolCallView::ToolCallView(ConversationToolCall toolCall, QWidget* parent)
    : TintedPanel(ToolCallCardColors::card, ChatModuleMetrics::cardRadius, ChatModuleMetrics::cardPadding,
                  parent) {
    setObjectName("chatModule.toolCall");
    // The cast is unchecked: it relies on TintedPanel having installed a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(ChatModuleMetrics::columnSpacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(makeSymbolLabel("wrench.fill", wrenchSide, SystemColors::orange(), this));
    nameLabel_ = new QLabel(this);
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setFont(fontOf(TextStyle::headline));
    header->addWidget(nameLabel_);
    progress_ = new BusyIndicator(this);
    header->addWidget(progress_);
    header->addStretch(1);
    column->addLayout(header);

    argumentsBlock_ =
        textBlock(ChatModuleTexts::arguments, ToolCallCardColors::arguments, argumentsText_, this);
    column->addWidget(argumentsBlock_);
    resultBlock_ = textBlock(ChatModuleTexts::result, ToolCallCardColors::result, resultText_, this);
    column->addWidget(resultBlock_);

    // Must come last, as it uses the labels, the spinner and the blocks made above.
    setToolCall(std::move(toolCall));
}

void ToolCallView::setToolCall(ConversationToolCall toolCall) {
    // Decided from the whole call before anything is moved out of it.
    const ToolCallCardParts parts = toolCallCardParts(toolCall);
    nameLabel_->setText(QString::fromStdString(toolCall.name));
    progress_->setVisible(parts.progress);
    argumentsBlock_->setVisible(parts.arguments);
    argumentsText_->setText(QString::fromStdString(toolCall.arguments));
    resultBlock_->setVisible(parts.result);
    // A call without a result sets an empty text, which also wipes the result of a call shown
    // earlier.
    resultText_->setText(QString::fromStdString(toolCall.result.value_or(std::string())));
    // Moved only now, because the lines above still read its name, arguments and result.
    toolCall_ = std::move(toolCall);
}

}  // namespace zintrel
