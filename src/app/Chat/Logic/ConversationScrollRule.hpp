// When the chat module's conversation view scrolls, without Qt. The list follows the conversation:
// it scrolls to the last message, anchored at the bottom and animated, whenever the number of
// messages changes and some remain, and whenever the text of the last message changes while that
// message is streaming. So it follows every new message and every streamed text delta, but stays
// put when a finished message is edited, when an earlier message changes or when the list is
// emptied. Nothing scrolls on first display: a conversation opened with messages starts at the
// top. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelChat/ConversationMessage.hpp"

namespace zintrel {

class ConversationScrollRule {
public:
    // What the view shows when it first appears.
    explicit ConversationScrollRule(const std::vector<ConversationMessage>& messages);

    // The messages after a change: whether to scroll to the last one. Remembers them for the next
    // change either way.
    bool scrollsAfterChange(const std::vector<ConversationMessage>& messages);

private:
    std::size_t count_;
    // The last message's text; none while the list is empty.
    std::optional<std::string> lastContent_;
};

}  // namespace zintrel
