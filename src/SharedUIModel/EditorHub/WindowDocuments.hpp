// The lifecycle section of a window's hub: the window's documents coming and going. A new part or
// assembly, opening a file (a part through the registry, an assembly with the sessions of the
// files it links to), saving the window's files, letting them go, the window's two lock commands
// and the recovery of an auto-save; the sessions of the linked files, opened, followed and let go;
// what opening reports (links not found, part ids that differ).
//
// Opening reads the whole document before anything of the window changes: a file that fails to
// load, holds a drawing or cannot be registered leaves the window with its document, its linked
// sessions and its undo history. Work started for a request the window has since replaced by
// another (a later new, open, close or recovery) gives back what it opened and changes nothing.
//
// It owns the request and generation counters those checks read and the lists opening reports;
// the sessions themselves are reached through `Window`, which the hub hands it when it is made,
// with the undo section (emptied for a new document), the scene section (the rebuild after a
// change of document, the camera of a file opened) and the process the window belongs to, whose
// file registry it opens, files and lets go of sessions through. The completions of file work and
// the linked sessions' callbacks hold the section weakly and do nothing once the window is gone;
// those that still have to give a session back to the registry hold the process weakly too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/EditorHub/LinkedSessions.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel {

class EditorProcess;
class FileRegistry;
class SceneSwitching;
class UndoCheckpoints;

class WindowDocuments {
public:
    using Callback = std::function<void()>;

    // The window's sessions and what a change of document resets. Reads are tracked.
    class Window {
    public:
        virtual const std::shared_ptr<OpenFileSession>& primarySession() const = 0;
        virtual void setPrimarySession(std::shared_ptr<OpenFileSession> session) = 0;
        virtual const LinkedSessions& linkedSessions() const = 0;
        virtual void setLinkedSessions(LinkedSessions sessions) = 0;
        virtual void modifyLinkedSessions(const std::function<void(LinkedSessions&)>& change) = 0;
        // The window's callback for a takeover of the primary session's lock.
        virtual const Callback& onLockTakenOver() const = 0;
        virtual void select(std::optional<UUID> id) = 0;

    protected:
        ~Window() = default;
    };

    // `callbackKey` is the window's key in the callback maps of the sessions it subscribes to.
    WindowDocuments(Window& window, UndoCheckpoints& undoCheckpoints, SceneSwitching& scenes,
                    std::shared_ptr<EditorProcess> process, UUID callbackKey)
        : window_(window),
          undoCheckpoints_(undoCheckpoints),
          scenes_(scenes),
          process_(std::move(process)),
          callbackKey_(callbackKey) {}
    WindowDocuments(const WindowDocuments&) = delete;
    WindowDocuments& operator=(const WindowDocuments&) = delete;

    // ---- What opening reports ----
    // Relative paths of linked files that were not found when the document was opened.
    const std::vector<std::string>& unresolvedReferences() const { return unresolvedReferences_.get(); }
    void setUnresolvedReferences(std::vector<std::string> paths) { unresolvedReferences_.set(std::move(paths)); }
    template <class Change>
    void modifyUnresolvedReferences(Change&& change) {
        unresolvedReferences_.modify(std::forward<Change>(change));
    }
    // Linked files whose part id differs from the id their link expects.
    const std::vector<FileIOActor::PartIDMismatchWarning>& partIdMismatchWarnings() const {
        return partIdMismatchWarnings_.get();
    }
    void setPartIdMismatchWarnings(std::vector<FileIOActor::PartIDMismatchWarning> warnings) {
        partIdMismatchWarnings_.set(std::move(warnings));
    }
    template <class Change>
    void modifyPartIdMismatchWarnings(Change&& change) {
        partIdMismatchWarnings_.modify(std::forward<Change>(change));
    }
    // A linked assembly's own unresolved links and id mismatches join the lists.
    void reportLinks(const FileIOActor::ResolveResult& resolved);
    // Drops every occurrence of oldPath from unresolvedReferences.
    void resolveFileReference(const std::string& oldPath);

    // ---- New, open, save, close ----
    // Replaces the window's document by a new unsaved one: a part named "Part 1" (filed among the
    // registry's never-saved sessions), or an assembly named "Assembly 1" (a session of the
    // window's own); a drawing is not offered and starts as a part. The previous sessions are
    // closed, the undo history emptied, nothing selected.
    void newDocument(DocumentType type);
    // Opens the file in this window. The document is read first, and the window changes only once
    // it is in hand: on any failure (the file actor's error, FileRegistryError from the registry,
    // EditorHubError unsupportedDocumentType for a drawing) the window keeps its document, its
    // linked sessions and its undo history. A part is opened through the file registry; an
    // assembly gets its absolute links made relative and its mates moved to the sub-assemblies
    // they belong to (then it is dirty and auto-saves, unless read-only), its lock checked, and one
    // linked session per linked file, loaded one by one after this completes. A load overtaken by
    // a later new, load or close of this window gives back what it opened and completes without
    // changing anything. Completes on the main thread.
    void loadDocument(const std::filesystem::path& url, VoidCompletion done);
    // Saves the primary session to `url` (EditorHubError noDocument without one), files it in
    // the registry under that path when it is new there, then writes every dirty linked session
    // with a path to its own file, in key order; the first error ends the save and is reported.
    void saveDocument(const std::filesystem::path& url, VoidCompletion done);
    // Lets go of the window's files (its callbacks removed first) and rewrites the restore list,
    // unless the application is quitting. The undo history stays.
    void closeSession();

    // ---- Locks and recovery ----
    // A read-only primary session takes a free or stale lock and becomes editable; then it is filed
    // in the registry under its path. Whether it did.
    bool tryAcquireLock();
    // Takes the primary session's lock whoever holds it and files the session in the registry;
    // throws the lock write's error, changing nothing then.
    void forceOverrideLock();
    // Opens an auto-save as a never-saved document with unsaved changes (a part, or an assembly
    // never saved), replacing the window's document (closed, undo history emptied) once the file
    // has been read. The session takes the file as its own auto-save: it goes on writing there, and
    // the file goes when the document is saved to a path or closed. The file actor's error,
    // EditorHubError unsupportedDocumentType for a drawing, or FileLockError
    // FileLockedByAnotherProcess when a running program holds the file changes nothing.
    void recoverAutoSave(const std::filesystem::path& url, VoidCompletion done);
    // The auto-saves of never-saved parts: "zpart" files directly in the auto-save folder, hidden
    // ones skipped; none when the folder cannot be listed.
    static std::vector<std::filesystem::path> checkForRecoverableFiles();
    // Removes every "zpart" file of the auto-save folder; failures are ignored.
    static void clearAutoSaveDirectory();
    static std::filesystem::path autoSaveDirectory();
    // "<data home>/Zintrel/restore-state.json" (the list itself is written and read by the
    // process's EditorProcess).
    static std::filesystem::path stateRestoreFileURL();

    // ---- Linked files ----
    // Moves whenever the window lets go of its document: a linked file's load started for the old
    // one is dropped when it arrives.
    std::uint64_t documentGeneration() const { return documentGeneration_; }
    // The session becomes the window's session of the linked file under the part id; for an
    // assembly, its own links open too, relative to its own folder.
    void addLinkedFile(const UUID& partId, const std::shared_ptr<OpenFileSession>& session,
                       const std::filesystem::path& url, bool isAssembly);
    // Lets go of the session of the linked file under the part id, when there is one.
    void releaseLinkedFile(const UUID& partId);

private:
    friend struct EditorHubTestAccess;
    // The hub wires the section once it is made, and nothing else does.
    friend class EditorHub;
    struct LoadedAssembly;

    // What the completions and callbacks hold: a pointer sharing the ownership of the hub. From then
    // on the linked files' sessions are followed.
    void holdWeakly(std::weak_ptr<WindowDocuments> self);
    struct LoadedFile;

    // Closes the primary session (this window's callbacks removed first) and every linked session.
    // A never-saved document's auto-save goes with it, unless the application is quitting and
    // remembers its session.
    void closeDocumentSessions();
    // The section, when the request is still the window's latest and its file work did not fail.
    // Otherwise none, and `done` has completed: with nothing when the window is gone or has asked
    // for another document since (what was read is dropped), else with the work's error.
    static std::shared_ptr<WindowDocuments> stillRequested(const std::weak_ptr<WindowDocuments>& weak,
                                                           std::uint64_t request, const std::exception_ptr& error,
                                                           const VoidCompletion& done);
    // Makes the session the window's document: undo history emptied, nothing selected.
    void adoptPrimarySession(std::shared_ptr<OpenFileSession> session);
    // The assembly branch of loadDocument once the file was read and its links resolved.
    void openLoadedAssembly(const std::filesystem::path& url, LoadedAssembly loaded);
    // Starts one load per linked file of the assembly that exists, is a regular file and has no
    // session yet; each adds its session (and, for an assembly, its own links' sessions) when it
    // arrives, unless the window's document has been replaced meanwhile.
    void createLinkedSessions(const DOdi::Assembly& assembly, const std::filesystem::path& baseURL);
    void linkedFileLoaded(const DOdi::FileReference& reference, bool isAssembly, const std::filesystem::path& url,
                          FileIOActor::LoadResult loaded);
    // Makes the session the window's session of a linked file under the part id: it follows its
    // file and honours other processes' locks, the window follows its writes, and a session the id
    // had before is closed.
    void addLinkedSession(const UUID& partId, const std::shared_ptr<OpenFileSession>& session);
    void closeLinkedSession(const std::shared_ptr<OpenFileSession>& session);
    // Reads the content version of every linked session with tracking and follows them on, through
    // every change of the linked sessions: a session linked tells nothing, each later write of one
    // still linked is a change; a session let go is followed no more.
    void followLinkedSessions();
    // A linked file's session changed its part or document: during a write of the hub the document
    // scene refreshes at its end; otherwise (the file was saved by another process and reloaded)
    // the scenes rebuild and the chat side hears of it.
    void linkedSessionChanged();
    // The process's registry, where the window's sessions are opened, filed and let go.
    FileRegistry& files() const;
    // Saves the linked sessions from `index` on, one after another.
    static void saveLinkedSessions(std::vector<std::shared_ptr<OpenFileSession>> sessions, std::size_t index,
                                   VoidCompletion done);

    Window& window_;
    UndoCheckpoints& undoCheckpoints_;
    SceneSwitching& scenes_;
    const std::shared_ptr<EditorProcess> process_;
    const UUID callbackKey_;
    std::weak_ptr<WindowDocuments> self_;
    // The linked sessions followed and their content versions as last read.
    std::vector<std::pair<std::weak_ptr<OpenFileSession>, std::uint64_t>> followedLinkedSessions_;

    // Moves at every request for another document (new, open, close, recovery): an open still
    // reading finds it moved and gives back what it opened.
    std::uint64_t documentRequest_ = 0;
    std::uint64_t documentGeneration_ = 0;
    ObservableProperty<std::vector<std::string>> unresolvedReferences_;
    ObservableProperty<std::vector<FileIOActor::PartIDMismatchWarning>> partIdMismatchWarnings_{
        {}, NotifyPolicy::onEveryWrite};
};

}  // namespace zintrel
