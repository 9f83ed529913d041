/*
 * Turns one tool call into the values its card shows. The state is worked out first, from the
 * streaming flag and the wording of the result; label, colour and mark follow from it, and a
 * decision on the parked part may then overwrite them. Nothing is kept between calls, so a card
 * must be built again when its inputs change.
 */
#include "app/Chat/Logic/ToolCallCardModel.hpp"

#include <array>

namespace zintrel {

namespace {

struct ToolRow {
    std::string_view name;
    std::string_view icon;
    ToolCallColor color;
    std::string_view runningLabel;
    std::string_view succeededLabel;  // "validate" and "apply" choose by their result
};

// Names match exactly. A tool without a row still gets a card: a gray wrench, and its own name as
// the running label. The empty labels are never shown, since labelOf returns earlier for those two
// tools.
constexpr std::array<ToolRow, 6> toolTable{{
    {"read_file", "doc.text", ToolCallColor::blue, "Reading file...", "Read file"},
    {"write_file", "square.and.pencil", ToolCallColor::orange, "Writing workspace...", "Wrote workspace"},
    {"edit_file", "pencil.line", ToolCallColor::orange, "Editing workspace...", "Edited workspace"},
    {"search_file", "magnifyingglass", ToolCallColor::blue, "Searching...", "Search complete"},
    {"validate", "checkmark.shield", ToolCallColor::purple, "Validating...", ""},
    {"apply", "arrow.right.doc.on.clipboard", ToolCallColor::green, "Applying...", ""},
}};

const ToolRow* toolRowOf(std::string_view name) {
    for (const ToolRow& row : toolTable) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string labelOf(const ConversationToolCall& call, const ToolRow* row, ToolCallState state) {
    if (!call.result) return row ? std::string(row->runningLabel) : call.name + "...";
    const std::string_view result = *call.result;
    if (state == ToolCallState::failed) {
        if (call.name == "validate") return "Validation errors found";
        if (call.name == "apply") return "Apply failed";
        return "Error occurred";
    }
    if (call.name == "validate")
        return contains(result, "passed") ? "Validation passed" : "Validation issues";
    if (call.name == "apply") {
        // The order matters: a result holding both "applied" and "approval" reads as applied.
        if (contains(result, "applied")) return "Applied to document";
        if (contains(result, "approval")) return "Awaiting approval";
        return "Apply complete";
    }
    return row ? std::string(row->succeededLabel) : "Completed";
}

}  // namespace

ToolCallState ToolCallCardModel::stateOf(const ConversationToolCall& call) {
    if (call.isStreaming) return ToolCallState::streaming;
    // Only a missing result means running; an empty one counts as finished and successful.
    if (!call.result) return ToolCallState::running;
    const std::string_view result = *call.result;
    // "Error:" counts only at the very start, "validation failed" anywhere and for every tool,
    // both case-sensitive. So "Error: no file" fails, while "Found Error: in log" succeeds.
    if (result.starts_with("Error:") || contains(result, "validation failed")) return ToolCallState::failed;
    return ToolCallState::succeeded;
}

ToolCallCardModel ToolCallCardModel::of(const ConversationToolCall& call, bool hasViewModels,
                                        bool hasPendingDocument, std::optional<PendingPartDecision> decision) {
    const ToolRow* row = toolRowOf(call.name);
    const ToolCallState state = stateOf(call);
    // The values go in by position, so their order has to follow the members' order.
    ToolCallCardModel card{
        state,
        std::string(row ? row->icon : "wrench.fill"),
        state == ToolCallState::failed ? ToolCallColor::orange : (row ? row->color : ToolCallColor::gray),
        labelOf(call, row, state),
        ToolCallMark::none,
        call.name == "apply" && !call.isStreaming && hasViewModels && hasPendingDocument};
    // A streaming call shows the spinner even when a result is somehow there already.
    if (state == ToolCallState::streaming) {
        card.mark = ToolCallMark::spinner;
    } else if (call.result) {
        card.mark = state == ToolCallState::failed ? ToolCallMark::failure : ToolCallMark::success;
    }
    // The part the call parked has been decided on: the card tells the outcome.
    if (call.name == "apply" && state == ToolCallState::succeeded && decision && !card.showsApproval) {
        if (*decision == PendingPartDecision::accepted) {
            card.label = "Applied to document";
        } else {
            card.label = "Rejected";
            card.color = ToolCallColor::gray;
            card.mark = ToolCallMark::dismissed;
        }
    }
    return card;
}

}  // namespace zintrel
