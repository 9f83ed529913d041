// What a tool-call card shows for one tool call of the assistant: its state (arguments streaming,
// tool running, finished well or badly), the tool's icon and colour, the label, the status mark and
// whether the "Reject" and "Apply" buttons show. Toolkit-free; the card widget draws it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <optional>

#include "SharedUIModel/Agent/PendingAgentParts.hpp"
#include "ZintrelChat/ConversationMessage.hpp"

namespace zintrel {

enum class ToolCallState : std::uint8_t {
    streaming,  // the call's arguments are still arriving
    running,    // the tool is executing
    failed,     // the result starts "Error:" or contains "validation failed"
    succeeded
};

// The platform's standard colours the card uses.
enum class ToolCallColor : std::uint8_t { blue, orange, purple, green, gray };

enum class ToolCallMark : std::uint8_t {
    spinner,  // while streaming
    none,     // while running
    failure,  // "exclamationmark.circle.fill", orange
    success,  // "checkmark.circle.fill", green
    dismissed  // "xmark.circle.fill", gray: a parked part the user rejected
};

struct ToolCallCardModel {
    ToolCallState state;
    std::string icon;     // a symbol name
    ToolCallColor color;  // of the icon and the label: orange when failed, else the tool's
    std::string label;
    ToolCallMark mark;
    bool showsApproval;  // the "Reject" and "Apply" buttons

    static ToolCallState stateOf(const ConversationToolCall& call);
    // The card of the call. `hasViewModels`: the card was given both the chat view model and the
    // window's hub; `hasPendingDocument`: the chat holds a part parked under the call's id;
    // `decision`: what the user did with the part parked under it, which an "apply" card shows
    // instead of the tool's own "Awaiting approval": "Applied to document", or "Rejected" in gray.
    static ToolCallCardModel of(const ConversationToolCall& call, bool hasViewModels, bool hasPendingDocument,
                                std::optional<PendingPartDecision> decision = std::nullopt);
};

}  // namespace zintrel
