/*
 * Derives what a bubble or a tool-call card shows from the message or call alone, keeping no
 * state.
 */
#include "app/Chat/Logic/MessageBubbleLayout.hpp"

#include <algorithm>

namespace zintrel {

MessageBubbleStyle messageBubbleStyle(ConversationMessage::Role role) {
    switch (role) {
        case ConversationMessage::Role::user:
            return {true, {ChatColor::blue, 1}, ChatColor::white};
        case ConversationMessage::Role::assistant:
            return {false, {ChatColor::secondary, 0.1}, ChatColor::primary};
        case ConversationMessage::Role::system:
            return {false, {ChatColor::orange, 0.1}, ChatColor::primary};
    }
    // Reached only by a role value outside the enumerators, which then looks like the assistant's.
    return {false, {ChatColor::secondary, 0.1}, ChatColor::primary};
}

MessageBubbleParts messageBubbleParts(const ConversationMessage& message) {
    MessageBubbleParts parts;
    if (message.role() == ConversationMessage::Role::assistant && message.model()) {
        parts.modelLabel = std::string(message.model()->displayName());
    }
    parts.images = !message.images.empty();
    parts.content = !message.content.empty();
    parts.toolCallCount = message.toolCalls.size();
    // Images are not part of the test, so a streaming message that holds only images shows them
    // and the placeholder together.
    parts.thinking = message.content.empty() && message.isStreaming && message.toolCalls.empty();
    return parts;
}

bool bubbleShowsSame(const ConversationMessage& a, const ConversationMessage& b) {
    // A field that the bubble starts to show must be compared here or in the return below, or a
    // list that skips equal bubbles would keep a stale one.
    const auto sameCall = [](const ConversationToolCall& x, const ConversationToolCall& y) {
        return x.id == y.id && x.name == y.name && x.arguments == y.arguments && x.result == y.result &&
               x.isStreaming == y.isStreaming;
    };
    return a.role() == b.role() && a.isStreaming == b.isStreaming && a.model() == b.model() &&
           a.content == b.content && a.images == b.images &&
           std::equal(a.toolCalls.begin(), a.toolCalls.end(), b.toolCalls.begin(), b.toolCalls.end(),
                      sameCall);
}

ToolCallCardParts toolCallCardParts(const ConversationToolCall& toolCall) {
    // Empty arguments hide their block, while a result counts as soon as it is set, even to an
    // empty text.
    return {toolCall.isStreaming, !toolCall.arguments.empty(), toolCall.result.has_value()};
}

}  // namespace zintrel
