/*
 * Decides whether a part may go into the hub's document, puts it there, and keeps parts waiting
 * for the user's decision. A parked part leaves through `decide`, after a successful accept or a
 * reject, and its outcome stays behind in a second map under the same call id. Functions that
 * return an optional text give the refusal, so nothing returned means that nothing was refused.
 */
#include "SharedUIModel/Agent/PendingAgentParts.hpp"

#include <utility>

#include "SharedUIModel/EditorHub/EditorHub.hpp"

namespace zintrel {

std::optional<std::string> partApplyRefusal(const EditorHub& hub) {
    if (!hub.currentPart()) {
        if (hub.isAssemblyDocument()) return "No part is selected. Select a part of the assembly before applying.";
        return "No document is currently open.";
    }
    if (hub.isReadOnly()) return "The document is read-only; changes cannot be applied.";
    if (std::optional<std::string> refusal = hub.documentSessions().editedLinkedFileRefusal()) return refusal;
    return std::nullopt;
}

std::optional<std::string> applyPartToDocument(EditorHub& hub, DOdi::PartV1_0 part) {
    // Checked before the checkpoint, so that a refused part leaves no empty undo step behind.
    if (std::optional<std::string> refusal = partApplyRefusal(hub)) return refusal;
    // Has to come before the write: the checkpoint must hold the document as it was without the
    // part.
    hub.pushUndoCheckpoint();
    // With a current part the write always has a place to land; should it still find none, the
    // caller must not hear of success.
    if (!hub.documentSessions().setCurrentPart(std::move(part))) return "No document is currently open.";
    hub.markModified();
    return std::nullopt;
}

void PendingAgentParts::setPendingDocument(DOdi::PartV1_0 part, const std::string& toolCallId) {
    documents_.modify([&](Map& documents) { documents.insert_or_assign(toolCallId, std::move(part)); });
    // Parking again under a decided id drops the old decision, so the call counts as waiting once
    // more. The check also keeps `erase` from being given an end iterator, which is undefined.
    if (decisions_.untracked().contains(toolCallId)) {
        decisions_.modify([&](auto& decisions) { decisions.erase(decisions.find(toolCallId)); });
    }
}

bool PendingAgentParts::hasPendingDocument(std::string_view toolCallId) const {
    return documents_.get().contains(toolCallId);
}

std::optional<std::string> PendingAgentParts::acceptPendingDocument(std::string_view toolCallId, EditorHub& hub) {
    const auto found = documents_.untracked().find(toolCallId);
    if (found == documents_.untracked().end()) return std::nullopt;
    // The part is passed as a copy, so the parked one is still whole when the hub refuses and the
    // user can try again.
    if (std::optional<std::string> refusal = applyPartToDocument(hub, found->second)) return refusal;
    decide(toolCallId, PendingPartDecision::accepted);
    return std::nullopt;
}

void PendingAgentParts::rejectPendingDocument(std::string_view toolCallId) {
    // `decide` erases without looking, so both of its callers first make sure that the id is
    // parked.
    if (!documents_.untracked().contains(toolCallId)) return;
    decide(toolCallId, PendingPartDecision::rejected);
}

std::optional<PendingPartDecision> PendingAgentParts::decisionFor(std::string_view toolCallId) const {
    const auto& decisions = decisions_.get();
    const auto found = decisions.find(toolCallId);
    return found == decisions.end() ? std::nullopt : std::optional<PendingPartDecision>(found->second);
}

// The decision is noted before the part leaves, so a card rebuilt at either change reads both.
void PendingAgentParts::decide(std::string_view toolCallId, PendingPartDecision decision) {
    decisions_.modify([&](auto& decisions) { decisions.insert_or_assign(std::string(toolCallId), decision); });
    documents_.modify([&](Map& documents) { documents.erase(documents.find(toolCallId)); });
}

}  // namespace zintrel
