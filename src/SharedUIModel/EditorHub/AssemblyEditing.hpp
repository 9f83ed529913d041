// The assembly section of a window's hub: the commands that edit the window's assembly (adding
// inline parts and sub-assemblies, linking part and assembly files, removing, renaming and
// duplicating entries, renaming the document, turning a part into an assembly) and its mates
// (stored at the level that holds both referenced parts, changed by id wherever they are, solved
// level by level after every change). Each edit of the document itself is one undo step of the
// whole document, taken before the change.
//
// It keeps no state of its own beyond what it is handed: the window's document and linked files
// are reached through `EditedAssembly`, which the hub hands it when it is made, with the undo
// section (the steps it takes) and the scene section (one refresh per write, the mate counter).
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

    AssemblyEditing(EditedAssembly& document, UndoCheckpoints& undoCheckpoints, SceneSwitching& scenes)
        : document_(document), undoCheckpoints_(undoCheckpoints), scenes_(scenes) {}
    AssemblyEditing(const AssemblyEditing&) = delete;
    AssemblyEditing& operator=(const AssemblyEditing&) = delete;
    // What a file read's completion holds: a pointer sharing the ownership of the hub it belongs to.
    void holdWeakly(std::weak_ptr<AssemblyEditing> self) { self_ = std::move(self); }

    // ---- Mates ----
    void addMate(const DOdi::AssemblyMate& mate);
    void updateMate(const DOdi::AssemblyMate& mate, MateUndoStep undoStep);
    void flipMate(const UUID& id);
    void removeMate(const UUID& id);

    // ---- Entries, links, the document's name ----
    void addInlinePart();
    void addInlineSubAssembly();
    void linkExternalFile(const std::filesystem::path& url, bool isAssembly, VoidCompletion done);
    std::optional<DOdi::DocumentV1_0> convertToAssembly() const;
    void removeAssemblyEntry(const UUID& id);
    void renameAssemblyEntry(const UUID& id, const std::string& newName);
    void renameDocument(const std::string& newName);
    void duplicateAssemblyEntry(const UUID& id);
    std::optional<UUID> partId(const UUID& entryId) const;

    // ---- On one assembly value ----
    // The first entry with the id, in order, searching inline sub-assemblies right after their entry.
    static std::optional<DOdi::AssemblyEntry> findEntry(const DOdi::Assembly& assembly, const UUID& id);
    // Every entry with the id, at every depth of inline sub-assemblies.
    static void removeEntry(DOdi::Assembly& assembly, const UUID& id);

private:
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
    std::weak_ptr<AssemblyEditing> self_;
};

}  // namespace zintrel
