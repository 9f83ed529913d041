// What the hub's walks through an assembly tree share: reaching the content of a linked entry
// through its session, and the trail of linked assemblies a walk is inside, which keeps it from
// entering one again (a file linked into itself, or two linking each other) and from going deeper
// than maximumLinkedDepth links.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "SharedUIModel/EditorHub/LinkedSessions.hpp"
#include "ZintrelCore/Document/Document.hpp"

namespace zintrel::editorhub {

// Whether two ids are equal, compared as two 64-bit words. A selection is looked for among every
// feature of every part of the tree, so this comparison is the walks' inner loop.
inline bool sameId(const UUID& a, const UUID& b) {
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(x, a.bytes().data(), sizeof x);
    std::memcpy(y, b.bytes().data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

inline const UUID& featureId(const DOdi::Feature& feature) {
    if (const DOdi::Sketch* sketch = feature.sketch()) return sketch->id();
    if (const DOdi::Extrude* extrude = feature.extrude()) return extrude->id();
    return feature.revolve()->id();
}

// The first feature of the part with the id, or null.
inline const DOdi::Feature* findFeature(const DOdi::PartV1_0& part, const UUID& id) {
    for (const DOdi::Feature& feature : part.features) {
        if (sameId(featureId(feature), id)) return &feature;
    }
    return nullptr;
}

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
        if (sessions_.size() >= maximumLinkedDepth) return false;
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
