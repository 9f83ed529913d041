// What the hub's walks through an assembly tree share: reaching the content of a linked entry
// through its session, and the trail of linked assemblies a walk is inside, which keeps it from
// entering one again (a file linked into itself, or two linking each other) and from going deeper
// than RootViewModel::maximumLinkedDepth links.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "SharedUIModel/EditorHub/RootViewModel.hpp"

namespace zintrel::editorhub {

// The session a link's partId names, or null.
inline OpenFileSession* linkedSession(const LinkedSessions& sessions, const UUID& partId) {
    const auto found = sessions.find(partId);
    return found == sessions.end() ? nullptr : found->second.get();
}

// The assembly inside a session's document, or null when the document is absent or holds a part
// or a drawing. The read of the document is tracked.
inline const DOdi::Assembly* assemblyOf(const OpenFileSession& session) {
    const std::optional<DOdi::DocumentV1_0>& document = session.document();
    return document ? std::get_if<DOdi::Assembly>(&document->content) : nullptr;
}

// The linked assemblies entered on the way down from the root, innermost last.
class LinkedTrail {
public:
    // Whether the walk may go into the linked assembly of this session; if so it is on the trail
    // until leave().
    bool enter(const OpenFileSession& session) {
        if (sessions_.size() >= RootViewModel::maximumLinkedDepth) return false;
        if (std::find(sessions_.begin(), sessions_.end(), &session) != sessions_.end()) return false;
        sessions_.push_back(&session);
        return true;
    }
    void leave() { sessions_.pop_back(); }

private:
    std::vector<const OpenFileSession*> sessions_;
};

// The assembly of the linked assembly entry `reference` names, entered on the trail; null, with
// nothing entered, when its session or assembly is missing or the trail refuses it.
inline const DOdi::Assembly* enterLinkedAssembly(const LinkedSessions& sessions, const DOdi::FileReference& reference,
                                                LinkedTrail& trail) {
    const OpenFileSession* session = linkedSession(sessions, reference.partId);
    if (session == nullptr) return nullptr;
    const DOdi::Assembly* assembly = assemblyOf(*session);
    if (assembly == nullptr || !trail.enter(*session)) return nullptr;
    return assembly;
}

}  // namespace zintrel::editorhub
