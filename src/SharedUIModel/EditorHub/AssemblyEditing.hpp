// The assembly section of a window's hub: the commands that edit the window's assembly (adding
// inline parts and sub-assemblies, linking part and assembly files, removing, renaming and
// duplicating entries, renaming the document, turning a part into an assembly) and its mates
// (stored at the level that holds both referenced parts, changed by id wherever they are, solved
// level by level after every change). Each edit of the document itself is one undo step of the
// whole document, taken before the change.
//
// It keeps no state of its own beyond what it is handed: the window's document and linked files
// are reached through `EditedAssembly`, which the hub hands it when it is made, with the undo
// section (the steps it takes), the scene section (one refresh per write, the mate counter) and the
// window's file registry (the main thread's executor and the services of the sessions it builds).
// A file it links is read on a worker; the completion holds the section weakly and does nothing
// once the window is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/SessionReads.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel {

class FileRegistry;
class SceneSwitching;
class UndoCheckpoints;

class AssemblyEditing {
public:
    // `none` leaves the history alone: a panel changing one mate live puts one checkpoint of its
    // own before its first change.
    enum class MateUndoStep { take, none };

    // What the section edits and what follows an edit.
    class EditedAssembly : public SessionReads {
    public:
        // Linked entries of a copy read inline, as the scenes get them.
        virtual void resolveLinkedEntries(DOdi::Assembly& assembly) const = 0;
        // The hub's write of the whole document (documentVersion).
        virtual void writeCurrentDocument(DOdi::DocumentV1_0 document) = 0;
        // The assembly stored without a refresh: the caller shows the result itself.
        virtual void storeAssemblyQuietly(DOdi::Assembly assembly) = 0;
        // documentVersion bumped, after an in-place change.
        virtual void documentWritten() = 0;
        // Dirty, the save error cleared, the auto-save scheduled.
        virtual void markModified() = 0;
        virtual const std::optional<UUID>& selectedFeatureID() const = 0;
        virtual void select(std::optional<UUID> id) = 0;
        // The feature tree reveals the entry just made.
        virtual void reveal(const UUID& id) = 0;
        // Moves whenever the window lets go of its document: a file read for the old one is dropped.
        virtual std::uint64_t documentGeneration() const = 0;
        // A linked assembly's own unresolved links and id mismatches join the window's lists.
        virtual void reportLinks(const FileIOActor::ResolveResult& resolved) = 0;
        // The session becomes the window's session of the linked file under the part id; for an
        // assembly, its own links open as they do when the document is opened.
        virtual void addLinkedFile(const UUID& partId, const std::shared_ptr<OpenFileSession>& session,
                                   const std::filesystem::path& url, bool isAssembly) = 0;
        // The window lets go of the linked file's session under the part id, when it has one.
        virtual void releaseLinkedFile(const UUID& partId) = 0;

    protected:
        ~EditedAssembly() = default;
    };

    AssemblyEditing(EditedAssembly& document, UndoCheckpoints& undoCheckpoints, SceneSwitching& scenes,
                    const FileRegistry& files)
        : document_(document), undoCheckpoints_(undoCheckpoints), scenes_(scenes), files_(files) {}
    AssemblyEditing(const AssemblyEditing&) = delete;
    AssemblyEditing& operator=(const AssemblyEditing&) = delete;

    // ---- Mates ----
    // Stores a new mate in the deepest inline assembly holding both referenced parts (its paths
    // shortened by what they share) as one undo step, solves every level and bumps mateVersion;
    // logs "[addMate] kind=… refA.entry=… refB.entry=… commonPrefix=…". Refused with an
    // "[addMate] FAIL" line, nothing changed and no undo step, without a current assembly or when
    // the shared path does not run through inline sub-assemblies (both parts inside one linked
    // sub-assembly, whose mates belong to its own file).
    void addMate(const DOdi::AssemblyMate& mate);
    // Replace, flip (each solved again) or delete the mate with the id wherever it is stored in
    // the primary assembly and its inline sub-assemblies: one undo step each, mateVersion bumped;
    // nothing without a current assembly. Deleting moves no entry.
    void updateMate(const DOdi::AssemblyMate& mate, MateUndoStep undoStep = MateUndoStep::take);
    void flipMate(const UUID& id);
    void removeMate(const UUID& id);

    // ---- Entries, links, the document's name (on the primary document's top-level assembly) ----
    // A new empty inline part "Part <n>" or sub-assembly "Sub-Assembly <n>", n the entry count + 1,
    // appended as one undo step and revealed (newlyCreatedFeatureID).
    void addInlinePart();
    void addInlineSubAssembly();
    // Links the file as a new external entry of the assembly as it is when the file has been
    // read (edits made meanwhile are kept), by its path relative to the document's file (its name
    // for a document never saved), with a linked session of its own. The undo step is taken
    // first; the file actor's error, or EditorHubError unsupportedDocumentType for another kind
    // of document, reaches `done` and changes nothing else. A linked assembly's own unresolved
    // links and id mismatches are added to the window's lists. Nothing without an assembly, or when
    // the window's document was replaced while the file was read.
    void linkExternalPart(const std::filesystem::path& url, VoidCompletion done) {
        linkExternalFile(url, false, std::move(done));
    }
    void linkExternalAssembly(const std::filesystem::path& url, VoidCompletion done) {
        linkExternalFile(url, true, std::move(done));
    }
    void linkExternalFile(const std::filesystem::path& url, bool isAssembly, VoidCompletion done);
    // A new assembly document holding the current part as its one inline entry ("Assembly 1" for a
    // part named "Part 1", else the part's name); none with an assembly open or no part. Changes
    // nothing.
    std::optional<DOdi::DocumentV1_0> convertToAssembly() const;
    // Removes every entry with the id at every depth (a last part instance turns its shared part
    // back into an inline part; a link's session is closed when no other top-level entry links
    // the same reference) and clears a selection of it. One undo step, also when nothing matched.
    void removeAssemblyEntry(const UUID& id);
    // Renames an entry (its part, sub-assembly, link display name or instance display name).
    void renameAssemblyEntry(const UUID& id, const std::string& newName);
    // Renames the document, its part or assembly, and the session's part of a part document.
    void renameDocument(const std::string& newName);
    // Duplicates a top-level entry right after it: an inline part becomes a shared part shown by
    // two instances; an inline sub-assembly is copied with fresh entry ids at every depth (its mates
    // follow them) and its shared parts; links and instances are repeated. Nothing for an id that
    // is no top-level entry.
    void duplicateAssemblyEntry(const UUID& id);
    // The id behind an entry of the current assembly: the part's, the sub-assembly's, the link's
    // partId, the instance's partId.
    std::optional<UUID> partId(const UUID& entryId) const;

    // ---- On one assembly value ----
    // The first entry with the id, in order, searching inline sub-assemblies right after their entry.
    static std::optional<DOdi::AssemblyEntry> findEntry(const DOdi::Assembly& assembly, const UUID& id);
    // Every entry with the id, at every depth of inline sub-assemblies.
    static void removeEntry(DOdi::Assembly& assembly, const UUID& id);

private:
    // The hub wires the section once it is made, and nothing else does.
    friend class EditorHub;

    // What a file read's completion holds: a pointer sharing the ownership of the hub it belongs to.
    void holdWeakly(std::weak_ptr<AssemblyEditing> self) { self_ = std::move(self); }
    // After an instance was removed: no instance left drops the shared part, one left turns back
    // into an inline part (same id and placement).
    static void autoUnshare(DOdi::Assembly& assembly, const UUID& partId);
    // The first direct match at each level, and every match in the inline sub-assemblies before it.
    static void renameEntry(DOdi::Assembly& assembly, const UUID& id, const std::string& newName);
    // Whether the primary document holds an assembly (the guard of the assembly commands).
    bool hasPrimaryAssembly() const;
    // Changes the primary assembly in place and commits it: documentVersion as for a document
    // write, dirty, auto-save scheduled.
    template <class Change>
    void commitAssembly(Change&& change);
    // Solves the mates of every level of the assembly (inline sub-assemblies first, linked
    // entries read inline) and writes the new placements.
    void solveAndApplyMateTransforms(DOdi::Assembly& assembly) const;
    // The mate edits' common shape: undo step, change, solve when asked, written back quietly,
    // mateVersion bumped. Nothing without a current assembly.
    template <class Change>
    void editMates(Change&& change, bool solve, bool takeUndoStep = true);

    EditedAssembly& document_;
    UndoCheckpoints& undoCheckpoints_;
    SceneSwitching& scenes_;
    // Outlives the section: the process that owns it outlives every hub.
    const FileRegistry& files_;
    std::weak_ptr<AssemblyEditing> self_;
};

}  // namespace zintrel
