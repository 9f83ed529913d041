// Parts the assistant validated in manual mode, parked under the id of the "apply" call that made
// them until the user accepts or rejects them on that call's card; and the one way a validated
// part goes into a window's document, shared by "apply" in auto-accept mode and by accepting.
//
// A part goes in only where it would land and stay: never without a current part (an assembly
// with no part selected would take the write nowhere while reporting success), and never into a
// read-only document (the holder's next save would overwrite it). Refused, nothing is
// checkpointed, marked or changed. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/Part.hpp"

namespace zintrel {

class EditorHub;

// Why the hub cannot take a part now, as the text the user or the model is shown (without
// "Error: "), or nothing when it can.
std::optional<std::string> partApplyRefusal(const EditorHub& hub);

// Puts the part into the hub's document as one undo step: checkpoint of the document as it is,
// the part as the current part (the hub's document-changed hook runs), modified. Refused as
// `partApplyRefusal` says, with nothing changed; the refusal is returned.
std::optional<std::string> applyPartToDocument(EditorHub& hub, DOdi::PartV1_0 part);

// What the user did with a parked part: its card shows that outcome, not the tool's "Awaiting
// approval", once the part has gone.
enum class PendingPartDecision : std::uint8_t { accepted, rejected };

// Where the tool handler parks a part; the chat view model is one.
class PendingPartParking {
public:
    virtual ~PendingPartParking() = default;
    // Parks the part under the tool call's id, replacing one parked there before.
    virtual void setPendingDocument(DOdi::PartV1_0 part, const std::string& toolCallId) = 0;
};

// The parked parts of one chat, in memory only.
class PendingAgentParts final : public PendingPartParking {
public:
    using Map = std::map<std::string, DOdi::PartV1_0, std::less<>>;

    // Observable: a write of an equal map notifies nobody; every park, accept and reject that
    // changes something notifies.
    const Map& pendingDocuments() const { return documents_.get(); }
    void setPendingDocuments(Map documents) { documents_.set(std::move(documents)); }

    void setPendingDocument(DOdi::PartV1_0 part, const std::string& toolCallId) override;
    bool hasPendingDocument(std::string_view toolCallId) const;
    // Applies the part parked under the id as it was validated (nothing is merged with changes
    // made since) and un-parks it. When the hub refuses it, the part stays parked and the reason
    // comes back for the card; an id with nothing parked changes nothing and reports nothing.
    std::optional<std::string> acceptPendingDocument(std::string_view toolCallId, EditorHub& hub);
    // Un-parks the part; the document is not touched.
    void rejectPendingDocument(std::string_view toolCallId);
    // How the part parked under the id was decided on, once it was (an observed read); nothing
    // while it waits, after it was parked again, or for an id never parked.
    std::optional<PendingPartDecision> decisionFor(std::string_view toolCallId) const;

private:
    void decide(std::string_view toolCallId, PendingPartDecision decision);

    ObservableProperty<Map> documents_;
    ObservableProperty<std::map<std::string, PendingPartDecision, std::less<>>> decisions_;
};

}  // namespace zintrel
