// The hub's construction, the narrow interfaces its sections reach it through, the change observers
// of its stored fields, the save state forwarded from the primary session and the window title.
#include "SharedUIModel/EditorHub/EditorHub.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "SharedUIModel/EditorHub/EditorProcess.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"

namespace zintrel {
namespace {

// The sketch solver every window hands its scenes: at most 100 iterations down to a largest
// residual of 1e-10, giving up beyond 1e10, drags weighted 0.05, damping 0.01, steps of at most 50
// units with up to 8 halvings, no timing report; collapsed lines longer than 1 unit reopen.
SketchConstraintBridge windowConstraintBridge() {
    // The arguments are positional and follow the order of the comment above. All are numbers, so
    // two swapped values would still compile and silently change how sketches solve.
    SketchConstraintBridge bridge(ConstraintSolver(100, 1e-10, 1e10, 0.05, 0.01, 50.0, 8));
    bridge.threshold = 1.0;
    return bridge;
}

}  // namespace

// The reads the editing sections' interfaces share, answered from the sessions section, for either
// interface.
template <class Interface>
class EditorHub::SessionReadsOfHub : public Interface {
public:
    // Stores the reference and calls nothing on it, because the hub creates these objects while
    // its own sections are still being constructed.
    explicit SessionReadsOfHub(EditorHub& hub) : hub_(hub) {}

    const std::shared_ptr<OpenFileSession>& primarySession() const final {
        return hub_.documentSessions_.primarySession();
    }
    const LinkedSessions& linkedSessions() const final { return hub_.documentSessions_.linkedSessions(); }
    const DOdi::DocumentV1_0* primaryDocument() const final { return hub_.documentSessions_.documentOfPrimary(); }
    const DOdi::Assembly* primaryAssembly() const final { return hub_.documentSessions_.assemblyOfPrimary(); }
    // The pointer leads into the session's live part or assembly, so a caller that needs the old
    // value after a write must copy it first. It is null without a session, and in an assembly
    // when no part is selected or the selected path leads to none.
    const DOdi::PartV1_0* currentPart() const final { return hub_.documentSessions_.currentPartValue(); }

protected:
    // Protected, so that an object is destroyed through the final class or the interface, not
    // through this shared layer.
    ~SessionReadsOfHub() = default;

    EditorHub& hub_;
};

// What the undo section reaches of the hub: the edited document, its writes and the scene's refresh.
class EditorHub::EditedDocumentOfHub final : public SessionReadsOfHub<UndoCheckpoints::EditedDocument> {
public:
    using SessionReadsOfHub::SessionReadsOfHub;

    std::optional<UUID> editedLinkedPartId() const override { return hub_.documentSessions_.editingLinkedPartId(); }
    // True only when the part was stored somewhere. It is false for nullopt, without a session, in
    // an assembly with no part selected, and when the linked file that holds the part refuses
    // editing.
    bool writeCurrentPart(std::optional<DOdi::PartV1_0> part) override {
        return hub_.documentSessions_.setCurrentPart(std::move(part));
    }
    void writeCurrentDocument(std::optional<DOdi::DocumentV1_0> document) override {
        hub_.documentSessions_.setCurrentDocument(std::move(document));
    }
    // For a part stored straight into a linked session: this is the same closing call that
    // setCurrentPart makes after its own writes.
    void linkedPartWritten() override { hub_.documentSessions_.documentWritten(); }
    void refuseEditOf(const OpenFileSession& session) override { hub_.documentSessions_.refuseEditOf(session); }
    void markModified() override { hub_.markModified(); }
    void writeAsOne(const std::function<void()>& write) override {
        // The batch lasts until the end of this scope, so it spans every write made inside the
        // callback and also ends if the callback throws.
        const DocumentRefreshBatch batch(hub_.sceneSwitching_);
        write();
    }
    // The document is stored before the scene is told, so that the transforms are refreshed from
    // the new positions. Without a document scene only the store happens.
    void moveEntries(DOdi::DocumentV1_0 document) override {
        hub_.storeShownDocument(std::move(document));
        if (const std::shared_ptr<DocumentSceneControl> scene = hub_.sceneSwitching_.documentScene())
            scene->refreshAssemblyTransforms();
    }
};

// What the scene section reaches of the hub: what the window shows and the callbacks it sets off.
class EditorHub::ShownDocumentOfHub final : public SceneSwitching::ShownDocument {
public:
    explicit ShownDocumentOfHub(EditorHub& hub) : hub_(hub) {}

    const std::shared_ptr<OpenFileSession>& primarySession() const override {
        return hub_.documentSessions_.primarySession();
    }
    const DOdi::Sketch* viewedSketch() const override { return hub_.documentSessions_.viewedSketch(); }
    // Empty for a plain part, for no selection, and for a selected id that the assembly does not
    // hold. The sessions section keeps the path it found, so repeated calls need not search the
    // tree again.
    PartPath selectedPartPath() const override { return hub_.documentSessions_.selectedPartPath(); }
    bool isAssembly() const override { return hub_.documentSessions_.isAssemblyDocument(); }
    void applyVisibilityScope(const PartPath& path, DocumentSceneControl& scene) const override {
        hub_.applyAssemblyVisibilityScope(path, scene);
    }
    DocumentLook look() const override { return hub_.lookOfDocument(); }

private:
    EditorHub& hub_;
};

// What the assembly section reaches of the hub: the primary assembly, the linked files' sessions
// and the writes that follow an edit.
class EditorHub::EditedAssemblyOfHub final : public SessionReadsOfHub<AssemblyEditing::EditedAssembly> {
public:
    using SessionReadsOfHub::SessionReadsOfHub;

    // Const towards the hub only: the assembly passed in is the one that gets changed.
    void resolveLinkedEntries(DOdi::Assembly& assembly) const override { hub_.resolveLinkedEntries(assembly); }
    void writeCurrentDocument(DOdi::DocumentV1_0 document) override {
        hub_.documentSessions_.setCurrentDocument(std::move(document));
    }
    void storeAssemblyQuietly(DOdi::Assembly assembly) override { hub_.storeAssembly(std::move(assembly), false); }
    void documentWritten() override { hub_.documentSessions_.documentWritten(); }
    void markModified() override { hub_.markModified(); }
    const std::optional<UUID>& selectedFeatureID() const override {
        return hub_.documentSessions_.selectedFeatureID();
    }
    void select(std::optional<UUID> id) override {
        hub_.documentSessions_.setSelectedFeatureID(std::move(id));
    }
    void reveal(const UUID& id) override { hub_.documentSessions_.setNewlyCreatedFeatureID(id); }
    std::uint64_t documentGeneration() const override { return hub_.windowDocuments_.documentGeneration(); }
    void reportLinks(const FileIOActor::ResolveResult& resolved) override { hub_.windowDocuments_.reportLinks(resolved); }
    void addLinkedFile(const UUID& partId, const std::shared_ptr<OpenFileSession>& session,
                       const std::filesystem::path& url, bool isAssembly) override {
        hub_.windowDocuments_.addLinkedFile(partId, session, url, isAssembly);
    }
    void releaseLinkedFile(const UUID& partId) override { hub_.windowDocuments_.releaseLinkedFile(partId); }
};

// What the lifecycle section reaches of the hub: the window's sessions and the selection a change of
// document clears.
class EditorHub::WindowOfHub final : public WindowDocuments::Window {
public:
    explicit WindowOfHub(EditorHub& hub) : hub_(hub) {}

    const std::shared_ptr<OpenFileSession>& primarySession() const override {
        return hub_.documentSessions_.primarySession();
    }
    void setPrimarySession(std::shared_ptr<OpenFileSession> session) override {
        hub_.documentSessions_.setPrimarySession(std::move(session));
    }
    const LinkedSessions& linkedSessions() const override { return hub_.documentSessions_.linkedSessions(); }
    void setLinkedSessions(LinkedSessions sessions) override {
        hub_.documentSessions_.setLinkedSessions(std::move(sessions));
    }
    // Edits the stored map through the callback, where setLinkedSessions replaces the whole map.
    void modifyLinkedSessions(const std::function<void(LinkedSessions&)>& change) override {
        hub_.documentSessions_.modifyLinkedSessions(change);
    }
    // A callback assigned while no session is open is registered nowhere by
    // onLockTakenOverAssigned; it stays in the hub, where the lifecycle section can read it here.
    const Callback& onLockTakenOver() const override { return hub_.onLockTakenOver(); }
    void select(std::optional<UUID> id) override {
        hub_.documentSessions_.setSelectedFeatureID(std::move(id));
    }

private:
    EditorHub& hub_;
};

// The process must not be null: both the constructor and the registration below dereference it.
// The hub is built first and wired up afterwards, because the steps below need a shared_ptr that
// owns it.
std::shared_ptr<EditorHub> EditorHub::create(std::shared_ptr<EditorProcess> process,
                                                     std::shared_ptr<SceneFactory> sceneFactory) {
    std::shared_ptr<EditorHub> hub(new EditorHub(std::move(process), std::move(sceneFactory)));
    // Each handle is an aliasing shared_ptr: it points at a section but shares the hub's reference
    // count. A section locked through it therefore keeps the whole hub alive, and no section is
    // ever deleted on its own.
    hub->sceneSwitching_.holdWeakly(std::shared_ptr<SceneSwitching>(hub, &hub->sceneSwitching_));
    hub->windowDocuments_.holdWeakly(std::shared_ptr<WindowDocuments>(hub, &hub->windowDocuments_));
    hub->assemblyEditing_.holdWeakly(std::shared_ptr<AssemblyEditing>(hub, &hub->assemblyEditing_));
    hub->sceneSwitching_.followPublishedGeometry(hub->partEvaluations_);
    // Registered last, so the process receives a hub whose sections already have their handles.
    hub->process_->addHub(hub);
    return hub;
}

// Members are initialised in the order the class declares them, not the order written here. The
// adapters must come before the sections that dereference them, and process_ before the two
// sections that use it. The process parameter has been moved from by then, so those sections must
// read the member. Some sections also receive references to sections built after them, which they
// may store but not use during construction.
EditorHub::EditorHub(std::shared_ptr<EditorProcess> process, std::shared_ptr<SceneFactory> sceneFactory)
    : process_(std::move(process)),
      constraintBridge_(windowConstraintBridge()),
      editedDocument_(std::make_unique<EditedDocumentOfHub>(*this)),
      shownDocument_(std::make_unique<ShownDocumentOfHub>(*this)),
      editedAssembly_(std::make_unique<EditedAssemblyOfHub>(*this)),
      window_(std::make_unique<WindowOfHub>(*this)),
      documentSessions_(undoCheckpoints_, sceneSwitching_),
      undoCheckpoints_(*editedDocument_),
      sceneSwitching_(std::move(sceneFactory), *shownDocument_, undoCheckpoints_),
      windowDocuments_(*window_, undoCheckpoints_, sceneSwitching_, process_, callbackKey_),
      assemblyEditing_(*editedAssembly_, undoCheckpoints_, sceneSwitching_, process_->fileRegistry()) {
    // Set in the body, once every section exists, because the handler reads the sessions section.
    onLockTakenOver_.setChangeObserver([this] { onLockTakenOverAssigned(); });
}

// Defined after the adapter classes, so that they are complete types where the hub's unique_ptr
// members are destroyed.
EditorHub::~EditorHub() = default;

// ---- Change observers ----

void EditorHub::onLockTakenOverAssigned() {
    // A copy of the pointer rather than a reference, so the session stays alive while its
    // callbacks are changed.
    const std::shared_ptr<OpenFileSession> session = documentSessions_.primarySession();
    if (!session) return;
    Callback callback = onLockTakenOver();
    // The hub uses one key for all its registrations, so assigning again addresses this window's
    // entry and leaves those under other keys alone.
    const UUID key = callbackKey_;
    session->modifyOnLockTakenOverCallbacks([&](CallbackMap& callbacks) {
        if (callback) {
            callbacks.set(key, std::move(callback));
        } else {
            // An empty callback takes the entry out instead of leaving one that cannot be called.
            callbacks.remove(key);
        }
    });
}

// ---- The primary session's save state ----

bool EditorHub::hasUnsavedChanges() const {
    const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession();
    return session && session->hasUnsavedChanges();
}

// Without a primary session the value is dropped, as in the other setters of this group; the hub
// keeps no copy to apply to a session opened later.
void EditorHub::setHasUnsavedChanges(bool value) {
    if (const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession())
        session->setHasUnsavedChanges(value);
}

bool EditorHub::isReadOnly() const {
    const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession();
    return session && session->isReadOnly();
}

void EditorHub::setIsReadOnly(bool value) {
    if (const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession())
        session->setIsReadOnly(value);
}

// Passes on only the text; a caller that must tell the causes apart has to ask the session.
std::optional<std::string> EditorHub::readOnlyReason() const {
    const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession();
    if (!session || !session->readOnlyReason()) return std::nullopt;
    return session->readOnlyReason()->text;
}

std::optional<std::string> EditorHub::lastSaveError() const {
    const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession();
    return session ? session->lastSaveError() : std::nullopt;
}

void EditorHub::setLastSaveError(std::optional<std::string> text) {
    if (const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession())
        session->setLastSaveError(std::move(text));
}

// Joins the notices of the primary and linked sessions, the primary's first, one newline between
// them. With "A" on the primary, none on the first linked file and "B" on the second, the result
// is "A", a newline, then "B". It is nullopt when no session has a notice.
std::optional<std::string> EditorHub::fileNotice() const {
    std::optional<std::string> notices;
    const auto add = [&notices](const std::shared_ptr<OpenFileSession>& session) {
        if (!session || !session->notice()) return;
        notices = notices ? *notices + "\n" + *session->notice() : *session->notice();
    };
    add(documentSessions_.primarySession());
    for (const auto& [id, session] : documentSessions_.linkedSessions()) add(session);
    return notices;
}

// Clears the same sessions that fileNotice reads, so the joined text disappears as a whole; a
// session left out here would keep its line showing.
void EditorHub::dismissFileNotice() {
    if (const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession()) session->setNotice(std::nullopt);
    for (const auto& [id, session] : documentSessions_.linkedSessions()) {
        if (session) session->setNotice(std::nullopt);
    }
}

// No session counts as saved, since there is nothing that could be lost.
SaveStatus EditorHub::saveStatus() const {
    const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession();
    return session ? session->saveStatus() : SaveStatus::saved();
}

// Marks the primary session dirty, drops the error of an earlier save and then schedules the next
// one. Linked files are not touched: the code that writes into them marks and schedules their
// sessions itself.
void EditorHub::markModified() {
    setHasUnsavedChanges(true);
    setLastSaveError(std::nullopt);
    if (const std::shared_ptr<OpenFileSession> session = documentSessions_.primarySession())
        session->scheduleAutoSave();
}

// Nullopt has two meanings here: no session is open, or the open one has no file path yet.
std::optional<std::filesystem::path> EditorHub::currentFileURL() const {
    const std::shared_ptr<OpenFileSession>& session = documentSessions_.primarySession();
    return session ? session->filePath() : std::nullopt;
}

// The document's own name wins over the part's, and "Untitled" remains when there is neither. A
// document named "Bracket" with unsaved changes gives "Bracket * - Zintrel CAD".
std::string EditorHub::windowTitle() const {
    std::string name = "Untitled";
    if (const DOdi::DocumentV1_0* document = documentSessions_.documentOfPrimary()) {
        name = document->metadata.name;
    } else if (const DOdi::PartV1_0* part = documentSessions_.currentPartValue()) {
        name = part->name;
    }
    const char* suffix = " - Zintrel CAD";
    if (documentSessions_.primarySession()) {
        // One overload for each save state and no catch-all, so a state added to the variant stops
        // compiling here until it gets a suffix.
        struct Suffix {
            const char* operator()(const SaveStatus::Saved&) const { return " - Zintrel CAD"; }
            const char* operator()(const SaveStatus::NotSaved&) const { return " * - Zintrel CAD"; }
            const char* operator()(const SaveStatus::ReadOnly&) const { return " [Read Only] - Zintrel CAD"; }
            const char* operator()(const SaveStatus::SaveError&) const { return " [Save Error] - Zintrel CAD"; }
        };
        // The status is a temporary that ends with this statement; the suffix outlives it because
        // each overload returns a string literal.
        suffix = std::visit(Suffix{}, saveStatus().value());
    }
    return name + suffix;
}

// ---- Type-level values ----

const std::set<std::string>& EditorHub::supportedExtensions() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The entries are lower case and have no leading dot: ".zpart", as
    // std::filesystem's extension() returns it, is not found until the dot is removed.
    static const std::set<std::string> extensions{"zpart", "zassembly", "zdrawing", "zintrel"};
    return extensions;
}

}  // namespace zintrel
