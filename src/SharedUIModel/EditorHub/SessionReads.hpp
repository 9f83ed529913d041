// What the hub's editing sections read of the window's sessions: the primary and linked sessions
// and the current document, assembly and part inside them. The undo and assembly sections' own
// interfaces extend it with what each writes.
#pragma once

#include <memory>

#include "SharedUIModel/EditorHub/LinkedSessions.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"

namespace zintrel {

// Reads are tracked.
class SessionReads {
public:
    virtual const std::shared_ptr<OpenFileSession>& primarySession() const = 0;
    virtual const LinkedSessions& linkedSessions() const = 0;
    // Null without a document, an assembly or a current part.
    virtual const DOdi::DocumentV1_0* primaryDocument() const = 0;
    virtual const DOdi::Assembly* primaryAssembly() const = 0;
    virtual const DOdi::PartV1_0* currentPart() const = 0;

protected:
    ~SessionReads() = default;
};

}  // namespace zintrel
