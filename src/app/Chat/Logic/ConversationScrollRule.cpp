/*
 * Compares each new message list with a remembered count and last text to decide whether to
 * scroll.
 */
#include "app/Chat/Logic/ConversationScrollRule.hpp"

namespace zintrel {

namespace {

std::optional<std::string> lastContentOf(const std::vector<ConversationMessage>& messages) {
    if (messages.empty()) return std::nullopt;
    return messages.back().content;
}

}  // namespace

ConversationScrollRule::ConversationScrollRule(const std::vector<ConversationMessage>& messages)
    : count_(messages.size()), lastContent_(lastContentOf(messages)) {}

bool ConversationScrollRule::scrollsAfterChange(const std::vector<ConversationMessage>& messages) {
    const bool countChanged = messages.size() != count_;
    const bool lastContentChanged = lastContentOf(messages) != lastContent_;
    count_ = messages.size();
    if (lastContentChanged) lastContent_ = lastContentOf(messages);
    // The memory is already updated here, so a list that is emptied and then gets one message goes
    // from 0 to 1 and scrolls.
    if (messages.empty()) return false;
    return countChanged || (lastContentChanged && messages.back().isStreaming);
}

}  // namespace zintrel
