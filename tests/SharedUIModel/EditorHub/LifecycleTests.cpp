#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Support/LifecycleTestSupport.hpp"
#include "Support/PeerProcess.hpp"
#include "Support/ValueFollower.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using LifecycleTest = LifecycleFixture;

TEST_F(LifecycleTest, NewDocumentsOfBothKinds) {
    const auto h = hub();
    h->setupScenes();
    factory->log->take();
    h->windowDocuments().newDocument(DocumentType::part);
    const auto first = h->documentSessions().primarySession();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->document()->metadata.name, "Part 1");
    EXPECT_EQ(first->part().name, "Part 1");
    EXPECT_FALSE(first->isReadOnly());
    EXPECT_FALSE(first->hasUnsavedChanges());
    EXPECT_FALSE(first->filePath());
    EXPECT_EQ(h->windowTitle(), "Part 1 * - Zintrel CAD");

    h->documentSessions().setSelectedFeatureID(UUID::random());
    h->undoCheckpoints().modifyUndoManager([](DocumentUndoManager& m) { m.pushCheckpoint(part("Old")); });
    h->windowDocuments().newDocument(DocumentType::assembly);
    const auto assembly = h->documentSessions().primarySession();
    EXPECT_NE(assembly, first);
    EXPECT_EQ(assembly->document()->metadata.name, "Assembly 1");
    EXPECT_EQ(assemblyOf(*assembly->document()).name, "Assembly 1");
    EXPECT_TRUE(assemblyOf(*assembly->document()).entries.empty());
    EXPECT_EQ(assembly->part().name, "Assembly 1");
    EXPECT_TRUE(assembly->part().features.empty());
    EXPECT_FALSE(assembly->filePath());
    EXPECT_TRUE(registry().openURLs().empty());
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(h->documentSessions().selectedFeatureID());
    // The part's session was let go: its writes are no longer the window's.
    factory->log->take();
    first->setPart(part("Later"));
    EXPECT_TRUE(factory->log->take().empty());
}

// The folder of linked files opened as the user would: the links' sessions arrive one by one,
// each with one rebuild of the scene.
TEST_F(LifecycleTest, AnAssemblyOpensWithTheSessionsOfItsLinkedFiles) {
    const LinkedFolder f = linkedFolder();
    const auto h = hub();
    h->setupScenes();
    factory->log->take();
    ASSERT_EQ(load(*h, f.assemblyPath), nullptr);
    EXPECT_EQ(h->windowDocuments().unresolvedReferences(), (std::vector<std::string>{"gone.zpart"}));
    const auto primary = h->documentSessions().primarySession();
    ASSERT_TRUE(primary);
    // Only links: the session shows a new empty part named after the document.
    EXPECT_EQ(primary->part().name, "Main Assembly");
    EXPECT_TRUE(primary->part().features.empty());
    EXPECT_EQ(h->windowTitle(), "Main Assembly * - Zintrel CAD");  // the absolute path was repaired
    EXPECT_FALSE(registry().isOpen(f.assemblyPath));

    runUntil([&] { return h->documentSessions().linkedSessions().size() == 4; });
    main->runReady();
    const LinkedSessions& linked = h->documentSessions().linkedSessions();
    EXPECT_EQ(linked.at(f.bracket.id())->part(), f.bracket);
    EXPECT_EQ(linked.at(f.wheel.id())->part(), f.wheel);
    EXPECT_EQ(linked.at(f.shaft.id())->part(), f.shaft);
    EXPECT_EQ(*linked.at(f.frameKey)->filePath(), f.assemblyPath.parent_path() / "sub" / "frame.zassembly");
    EXPECT_EQ(linked.at(f.frameKey)->part().name, "Assembly");
    // Two for the opening (the new primary session, the rebuild), then one per arriving session.
    EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 2 + 4);
    // Linked sessions hold no lock and nothing watches them.
    for (const auto& [id, session] : linked) {
        EXPECT_FALSE(session->lockSessionId());
        EXPECT_FALSE(session->hasUnsavedChanges());
    }
    EXPECT_FALSE(FileLockManager().readLock(f.assemblyPath.parent_path() / "shaft.zpart"));
    EXPECT_TRUE(FileLockManager().readLock(f.assemblyPath));

    // The shaft's absolute link was made relative: the session is dirty and writes itself back.
    const auto& entries = assemblyOf(*primary->document()).entries;
    EXPECT_EQ(std::get<DOdi::ExternalPart>(entries[2].kind).reference.relativePath, "shaft.zpart");
    EXPECT_TRUE(primary->hasUnsavedChanges());
    main->advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(primary->hasUnsavedChanges());
    main->advance(std::chrono::milliseconds(1));
    runUntil([&] { return !primary->hasUnsavedChanges(); });
    EXPECT_EQ(std::get<DOdi::ExternalPart>(assemblyOf(read(f.assemblyPath)).entries[2].kind).reference.relativePath,
              "shaft.zpart");
    // The backslash stays as stored.
    EXPECT_EQ(std::get<DOdi::ExternalPart>(assemblyOf(read(f.assemblyPath)).entries[0].kind).reference.relativePath,
              "parts\\bracket.zpart");

    // linkedFileURL finds the files of external parts by entry id and by part id, nothing else.
    EXPECT_EQ(h->documentSessions().linkedFileURL(entries[0].id()),
              f.assemblyPath.parent_path() / "parts" / "bracket.zpart");
    EXPECT_EQ(h->documentSessions().linkedFileURL(f.shaft.id()),
              f.assemblyPath.parent_path() / "shaft.zpart");
    EXPECT_FALSE(h->documentSessions().linkedFileURL(entries[1].id()));
    EXPECT_FALSE(h->documentSessions().linkedFileURL(UUID::random()));
    EXPECT_EQ(h->documentSessions().saveStatus(f.bracket.id()), SaveStatus::saved());
    EXPECT_EQ(h->documentSessions().saveStatus(UUID::random()), SaveStatus::saved());

    // Asking again starts nothing: every linked file has its session.
    h->windowDocuments().closeSession();
    EXPECT_TRUE(h->documentSessions().linkedSessions().empty());
    EXPECT_FALSE(FileLockManager().readLock(f.assemblyPath));
}

// Every write of a session the window shows rebuilds its document scene once: the primary
// session's part and document, written or changed in place, equal or not, and a linked file's part
// or document (a reload, which the window takes as a new document: its version moves). An assembly
// stored as the scene shows it already rebuilds nothing, and the sessions of a document the window
// let go reach it no more.
TEST_F(LifecycleTest, TheDocumentSceneFollowsEveryWriterOfTheWindowsSessions) {
    struct Shown {
        EditorHub& hub;
        std::shared_ptr<OpenFileSession> primary;
        std::shared_ptr<OpenFileSession> linked;
    };
    const auto letGo = [](const Shown& w) { w.hub.windowDocuments().closeSession(); };
    const auto renamePart = [](OpenFileSession& session) {
        session.modifyPart([](DOdi::PartV1_0& p) { p.name += " renamed"; });
    };
    const struct {
        const char* writer;
        std::function<void(const Shown& window)> before;
        std::function<void(const Shown& window)> write;
        int refreshes;
        std::int64_t versionMoves;
    } cases[] = {
        {"the primary's part written", nullptr, [](const Shown& w) { w.primary->setPart(part("Other")); }, 1,
         0},
        {"the primary's part written unchanged", nullptr,
         [](const Shown& w) { w.primary->setPart(w.primary->part()); }, 1, 0},
        {"the primary's part changed in place", nullptr, [&](const Shown& w) { renamePart(*w.primary); }, 1,
         0},
        {"the primary's document written unchanged", nullptr,
         [](const Shown& w) { w.primary->setDocument(w.primary->document()); }, 1, 0},
        {"the primary's document changed in place", nullptr,
         [](const Shown& w) { w.primary->modifyDocument([](std::optional<DOdi::DocumentV1_0>&) {}); }, 1, 0},
        {"the assembly stored as the scene shows it", nullptr,
         [](const Shown& w) {
             DOdi::Assembly moved = assemblyOf(*w.primary->document());
             moved.entries[0].transform.position = {9, 9, 9};
             w.hub.updateAssembly(moved, false);
         },
         0, 0},
        {"a linked file's part written", nullptr, [&](const Shown& w) { renamePart(*w.linked); }, 1, 1},
        {"a linked file's document written", nullptr,
         [](const Shown& w) { w.linked->setDocument(w.linked->document()); }, 1, 1},
        {"the primary's part written after the window let it go", letGo,
         [&](const Shown& w) { renamePart(*w.primary); }, 0, 0},
        {"a linked file's part written after the window let it go", letGo,
         [&](const Shown& w) { renamePart(*w.linked); }, 0, 0},
    };
    const LinkedFolder f = linkedFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const auto h = hub();
        h->setupScenes();
        ASSERT_EQ(load(*h, f.assemblyPath), nullptr);
        runUntil([&] { return h->documentSessions().linkedSessions().size() == 4; });
        main->runReady();
        const Shown window{*h, h->documentSessions().primarySession(),
                           h->documentSessions().linkedSessions().at(f.bracket.id())};
        if (c.before) c.before(window);
        factory->log->take();
        const std::int64_t version = h->sceneSwitching().documentVersion();
        c.write(window);
        EXPECT_EQ(count(factory->log->take(), "document.refresh()"), c.refreshes);
        EXPECT_EQ(h->sceneSwitching().documentVersion(), version + c.versionMoves);
        h->windowDocuments().closeSession();
    }
}

TEST_F(LifecycleTest, AnAssemblyLockedByThePeerProgramOpensReadOnlyAndFollows) {
    const LinkedFolder f = linkedFolder();
    sessiontest::PeerProcess peer;
    ASSERT_EQ(peer.ask("lock " + f.assemblyPath.string()), "locked");
    const auto h = hub();
    ASSERT_EQ(load(*h, f.assemblyPath), nullptr);
    const auto primary = h->documentSessions().primarySession();
    EXPECT_TRUE(primary->isReadOnly());
    EXPECT_FALSE(primary->lockSessionId());
    EXPECT_TRUE(primary->fileWatcher().isWatching());
    EXPECT_FALSE(primary->lockRefreshTask());
    // A link was repaired, but a read-only document is neither dirty nor written.
    EXPECT_FALSE(primary->hasUnsavedChanges());
    EXPECT_FALSE(primary->autoSaveTask());
    EXPECT_EQ(h->windowTitle(), "Main Assembly [Read Only] - Zintrel CAD");
    EXPECT_FALSE(h->windowDocuments().tryAcquireLock());

    // The holder quits, its lock left behind: the window takes it and the registry knows the file.
    peer.kill();
    EXPECT_TRUE(h->windowDocuments().tryAcquireLock());
    EXPECT_FALSE(primary->isReadOnly());
    EXPECT_EQ(registry().session(f.assemblyPath), primary);
    EXPECT_EQ(FileLockManager().readLock(f.assemblyPath)->sessionId, registry().sessionId());
    h->windowDocuments().closeSession();
}

// Of the windows of one process that show one file, only one edits it, however they reached it:
// two windows of a part (one through a linked folder) share its session; an assembly that links a
// part another window has open refuses edits of that part (saying why) until that window lets it
// go; a second window of an assembly opens it read-only, says why, and follows the first one's
// saves. (Before, each road gave two editable sessions of one file, and the disk kept one side.)
TEST_F(LifecycleTest, OfTheWindowsShowingOneFileOnlyOneEditsIt) {
    const LinkedFolder f = linkedFolder();
    const fs::path root = f.assemblyPath.parent_path();
    fs::create_directory_symlink(root, folder.path() / "linked");
    const fs::path bracket = root / "parts" / "bracket.zpart";

    const auto a = hub();
    const auto b = hub();
    ASSERT_EQ(load(*a, bracket), nullptr);
    ASSERT_EQ(load(*b, folder.path() / "linked" / "parts" / "bracket.zpart"), nullptr);
    EXPECT_EQ(a->documentSessions().primarySession(), b->documentSessions().primarySession());
    EXPECT_FALSE(a->isReadOnly());

    const auto c = hub();
    ASSERT_EQ(load(*c, f.assemblyPath), nullptr);
    runUntil([&] { return c->documentSessions().linkedSessions().size() == 4; });
    c->documentSessions().setSelectedFeatureID(f.bracket.id());
    EXPECT_FALSE(c->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Bracket by C"; }));
    ASSERT_TRUE(c->documentSessions().lastEditRefusal());
    EXPECT_TRUE(c->documentSessions().lastEditRefusal()->starts_with("\"bracket.zpart\" is being edited in another window"))
        << *c->documentSessions().lastEditRefusal();
    ASSERT_TRUE(a->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Bracket by A"; }));
    a->markModified();
    ASSERT_EQ(save(*c, f.assemblyPath), nullptr);
    ASSERT_EQ(save(*a, bracket), nullptr);
    EXPECT_EQ(std::get<DOdi::PartV1_0>(read(bracket).content).name, "Bracket by A");
    // The assembly's window follows that save.
    runUntil([&] { return c->documentSessions().linkedSessions().at(f.bracket.id())->part().name == "Bracket by A"; });
    // Once both windows of the part have let it go, the assembly's window edits it.
    a->windowDocuments().closeSession();
    b->windowDocuments().closeSession();
    EXPECT_TRUE(c->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Bracket by C"; }));
    ASSERT_EQ(save(*c, f.assemblyPath), nullptr);
    EXPECT_EQ(std::get<DOdi::PartV1_0>(read(bracket).content).name, "Bracket by C");

    // A second window of the assembly follows the first.
    const auto d = hub();
    ASSERT_EQ(load(*d, folder.path() / "linked" / "asm.zassembly"), nullptr);
    EXPECT_FALSE(c->isReadOnly());
    EXPECT_TRUE(d->isReadOnly());
    ASSERT_TRUE(d->readOnlyReason());
    EXPECT_EQ(*d->readOnlyReason(), "\"asm.zassembly\" is being edited in another window of Zintrel.");
    c->documentSessions().modifyCurrentDocument([](DOdi::DocumentV1_0& document) { document.metadata.name = "Renamed by C"; });
    c->markModified();
    ASSERT_EQ(save(*c, f.assemblyPath), nullptr);
    runUntil([&] { return d->documentSessions().documentOfPrimary()->metadata.name == "Renamed by C"; });
    EXPECT_EQ(read(f.assemblyPath).metadata.name, "Renamed by C");
}

TEST_F(LifecycleTest, SavingWritesThePrimaryAndTheDirtyLinkedFilesOnly) {
    const LinkedFolder f = linkedFolder();
    const fs::path root = f.assemblyPath.parent_path();
    const auto h = hub();
    ASSERT_EQ(load(*h, f.assemblyPath), nullptr);
    runUntil([&] { return h->documentSessions().linkedSessions().size() == 4; });
    const Bytes wheelBytes = filestest::readBytes(root / "sub" / "wheel.zpart");
    const auto wheelTime = fs::last_write_time(root / "sub" / "wheel.zpart");
    const auto shaftTime = fs::last_write_time(root / "shaft.zpart");

    // The bracket edited through the window: its linked session is dirty.
    h->documentSessions().setSelectedFeatureID(f.bracket.id());
    ASSERT_TRUE(h->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Bracket Mk2"; }));
    EXPECT_TRUE(h->documentSessions().linkedSessions().at(f.bracket.id())->hasUnsavedChanges());

    ASSERT_EQ(save(*h, f.assemblyPath), nullptr);
    EXPECT_EQ(std::get<DOdi::PartV1_0>(read(root / "parts" / "bracket.zpart").content).name, "Bracket Mk2");
    EXPECT_FALSE(h->documentSessions().linkedSessions().at(f.bracket.id())->hasUnsavedChanges());
    EXPECT_EQ(filestest::readBytes(root / "sub" / "wheel.zpart"), wheelBytes);
    EXPECT_EQ(fs::last_write_time(root / "sub" / "wheel.zpart"), wheelTime);
    EXPECT_EQ(fs::last_write_time(root / "shaft.zpart"), shaftTime);
    EXPECT_FALSE(h->hasUnsavedChanges());
    EXPECT_EQ(std::get<DOdi::ExternalPart>(assemblyOf(read(f.assemblyPath)).entries[2].kind).reference.relativePath,
              "shaft.zpart");
    h->windowDocuments().closeSession();
}

TEST_F(LifecycleTest, AFailedLinkedSaveIsReportedAndTheLaterOnesAreNotSaved) {
    const LinkedFolder f = linkedFolder();
    const fs::path root = f.assemblyPath.parent_path();
    const auto h = hub();
    ASSERT_EQ(load(*h, f.assemblyPath), nullptr);
    runUntil([&] { return h->documentSessions().linkedSessions().size() == 4; });
    for (const UUID& id : {f.bracket.id(), f.shaft.id()}) {
        h->documentSessions().setSelectedFeatureID(id);
        ASSERT_TRUE(h->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name += " edited"; }));
    }
    // The first of the two in key order cannot be written: a folder with content stands where its
    // file was.
    const bool bracketFirst = f.bracket.id() < f.shaft.id();
    const fs::path blocked = bracketFirst ? root / "parts" / "bracket.zpart" : root / "shaft.zpart";
    fs::remove(blocked);
    fs::create_directories(blocked / "inside");
    const std::exception_ptr error = save(*h, f.assemblyPath);
    EXPECT_NE(error, nullptr);
    EXPECT_TRUE(h->documentSessions()
                    .linkedSessions()
                    .at(bracketFirst ? f.shaft.id() : f.bracket.id())
                    ->hasUnsavedChanges());
    EXPECT_FALSE(h->hasUnsavedChanges());  // the primary was saved first
    h->windowDocuments().closeSession();
}

TEST_F(LifecycleTest, ANewPartSavedTwiceIsFiledUnderEachNewPath) {
    const auto h = hub();
    h->windowDocuments().newDocument(DocumentType::part);
    const auto session = h->documentSessions().primarySession();
    const fs::path first = folder.path() / "first.zpart";
    const fs::path second = folder.path() / "second.zpart";
    ASSERT_EQ(save(*h, first), nullptr);
    EXPECT_EQ(registry().session(first), session);
    EXPECT_EQ(session->part().name, "first");
    ASSERT_EQ(save(*h, second), nullptr);
    EXPECT_EQ(registry().session(second), session);
    // The old path no longer hands out the session that now edits the other file.
    EXPECT_EQ(registry().session(first), nullptr);
    EXPECT_EQ(registry().openURLs(), (std::vector<fs::path>{second}));

    const auto noDocument = hub();
    EXPECT_TRUE(caught<EditorHubError>(save(*noDocument, first)) == EditorHubError::noDocument());
    h->windowDocuments().closeSession();
}

// The window's dirty flag is the primary session's, followed through a change of session too: an
// edit, a save, the auto-save, an undo after a save, a new document, a close, a write of another
// window sharing the session each tell its followers; a write that changes nothing tells nobody.
TEST_F(LifecycleTest, TheWindowsDirtyFlagFollowsEveryWriter) {
    const struct {
        const char* writer;
        bool savedFirst;
        std::function<void(EditorHub& hub, const fs::path& file)> write;
        std::vector<bool> told;
    } cases[] = {
        {"an edit", false, [](EditorHub& h, const fs::path&) { h.pushUndoCheckpoint(); }, {true}},
        {"an edit, then Save",
         false,
         [this](EditorHub& h, const fs::path& file) {
             h.pushUndoCheckpoint();
             ASSERT_EQ(save(h, file), nullptr);
         },
         {true, false}},
        {"an edit, then its auto-save",
         true,
         [this](EditorHub& h, const fs::path&) {
             h.pushUndoCheckpoint();
             main->advance(OpenFileSession::autoSaveDelay);
             runUntil([&h] { return !h.hasUnsavedChanges(); });
         },
         {true, false}},
        {"an undo after a save",
         false,
         [this](EditorHub& h, const fs::path& file) {
             h.pushUndoCheckpoint();
             ASSERT_EQ(save(h, file), nullptr);
             h.undoCheckpoints().undo();
         },
         {true, false, true}},
        // The old session let go, then the new one.
        {"an edit, then a new document",
         false,
         [](EditorHub& h, const fs::path&) {
             h.pushUndoCheckpoint();
             h.windowDocuments().newDocument(DocumentType::part);
         },
         {true, false, false}},
        {"an edit, then the window closes",
         false,
         [](EditorHub& h, const fs::path&) {
             h.pushUndoCheckpoint();
             h.windowDocuments().closeSession();
         },
         {true, false}},
        {"another window's write of the shared session",
         true,
         [](EditorHub& h, const fs::path&) {
             h.documentSessions().primarySession()->setHasUnsavedChanges(true);
         },
         {true}},
        {"a write that changes nothing",
         false,
         [](EditorHub& h, const fs::path&) { h.setHasUnsavedChanges(false); },
         {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const auto h = hub();
        h->windowDocuments().newDocument(DocumentType::part);
        const fs::path file = folder.path() / ("dirty" + std::to_string(index++) + ".zpart");
        if (c.savedFirst) {
            ASSERT_EQ(save(*h, file), nullptr);
        }
        test::ValueFollower<bool> dirty([&h] { return h->hasUnsavedChanges(); });
        c.write(*h, file);
        EXPECT_EQ(dirty.told(), c.told);
        h->windowDocuments().closeSession();
    }
}

// The window's read-only flag is the primary session's, followed through a change of session too:
// a file opened while another process holds it, a take-over, the lock forced back, a save
// elsewhere, a new document, another window's write each tell its followers; a write that changes
// nothing tells nobody.
TEST_F(LifecycleTest, TheWindowsReadOnlyFlagFollowsEveryWriter) {
    const auto holdElsewhere = [](const fs::path& file) {
        FileLockManager().forceOverride(file, "OTHER", sessiontest::livePeerProcess);
    };
    const auto takeOver = [this, holdElsewhere](EditorHub& h, const fs::path& file) {
        holdElsewhere(file);
        runUntil([&h] { return h.isReadOnly(); });
    };
    const struct {
        const char* writer;
        bool openedFirst;
        std::function<void(EditorHub& hub, const fs::path& file)> write;
        std::vector<bool> told;
    } cases[] = {
        {"opened while another process holds it",
         false,
         [this, holdElsewhere](EditorHub& h, const fs::path& file) {
             holdElsewhere(file);
             ASSERT_EQ(load(h, file), nullptr);
         },
         {true}},
        {"taken over by another process", true, takeOver, {true}},
        {"taken over, then forced back",
         true,
         [takeOver](EditorHub& h, const fs::path& file) {
             takeOver(h, file);
             h.windowDocuments().forceOverrideLock();
         },
         {true, false}},
        {"taken over, then saved elsewhere",
         true,
         [this, takeOver](EditorHub& h, const fs::path& file) {
             takeOver(h, file);
             ASSERT_EQ(save(h, file.parent_path() / ("elsewhere-" + file.filename().string())), nullptr);
         },
         {true, false}},
        // The old session let go, then the new one.
        {"taken over, then a new document",
         true,
         [takeOver](EditorHub& h, const fs::path& file) {
             takeOver(h, file);
             h.windowDocuments().newDocument(DocumentType::part);
         },
         {true, false, false}},
        {"another window's write of the shared session",
         true,
         [](EditorHub& h, const fs::path&) { h.documentSessions().primarySession()->setIsReadOnly(true); },
         {true}},
        {"a write that changes nothing",
         true,
         [](EditorHub& h, const fs::path&) { h.setIsReadOnly(false); },
         {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const fs::path file = folder.path() / ("readonly" + std::to_string(index++) + ".zpart");
        write(file, partFile(part("Held")));
        const auto h = hub();
        if (c.openedFirst) {
            ASSERT_EQ(load(*h, file), nullptr);
        }
        test::ValueFollower<bool> readOnly([&h] { return h->isReadOnly(); });
        c.write(*h, file);
        EXPECT_EQ(readOnly.told(), c.told);
        h->windowDocuments().closeSession();
    }
}

// A load that fails in any way leaves the window exactly as it was.
TEST_F(LifecycleTest, AFailedLoadLeavesTheWindowAsItWas) {
    const fs::path good = folder.path() / "good.zpart";
    write(good, partFile(part("Good")));
    const fs::path corrupt = folder.path() / "corrupt.zpart";
    filestest::writeBytes(corrupt, std::vector<std::uint8_t>{'Z', 'N', 'T', 'L', 1, 2, 3});
    const fs::path drawing = folder.path() / "sheet.zdrawing";
    write(drawing, filestest::drawingDocument());

    const auto h = hub();
    ASSERT_EQ(load(*h, good), nullptr);
    const auto session = h->documentSessions().primarySession();
    h->documentSessions().setSelectedFeatureID(firstFeature(session->part()));
    h->pushUndoCheckpoint();
    runUntil([] { return fs::exists(WindowDocuments::stateRestoreFileURL()); });
    const Bytes restoreList = filestest::readBytes(WindowDocuments::stateRestoreFileURL());

    EXPECT_NE(load(*h, folder.path() / "missing.zpart"), nullptr);
    EXPECT_NE(load(*h, corrupt), nullptr);
    EXPECT_TRUE(caught<EditorHubError>(load(*h, drawing)) == EditorHubError::unsupportedDocumentType());
    EXPECT_EQ(h->documentSessions().primarySession(), session);
    EXPECT_TRUE(h->undoCheckpoints().undoManager().canUndo());
    EXPECT_EQ(h->documentSessions().selectedFeatureID(), firstFeature(session->part()));
    EXPECT_TRUE(registry().isOpen(good));
    EXPECT_EQ(filestest::readBytes(WindowDocuments::stateRestoreFileURL()), restoreList);
    h->windowDocuments().closeSession();
}

// A load overtaken by a later request of the same window gives back what it opened.
TEST_F(LifecycleTest, AnOvertakenLoadGivesBackWhatItOpened) {
    const fs::path shared = folder.path() / "shared.zpart";
    write(shared, partFile(part("Shared")));
    const LinkedFolder f = linkedFolder();

    // Overtaken before the file was read: nothing is opened at all.
    const auto h = hub();
    bool answered = false;
    h->windowDocuments().loadDocument(f.assemblyPath, [&](std::exception_ptr error) {
        answered = true;
        EXPECT_EQ(error, nullptr);
    });
    h->windowDocuments().newDocument(DocumentType::part);
    const auto fresh = h->documentSessions().primarySession();
    runUntil([&] { return answered; });
    main->runReady();
    EXPECT_EQ(h->documentSessions().primarySession(), fresh);
    EXPECT_TRUE(h->documentSessions().linkedSessions().empty());
    EXPECT_FALSE(FileLockManager().readLock(f.assemblyPath));

    // Overtaken while the registry was opening the file (shared with another window): the hold it
    // took is given back, the other window keeps the file and its lock.
    const auto other = hub();
    ASSERT_EQ(load(*other, shared), nullptr);
    const auto sharedSession = registry().session(shared);
    answered = false;
    h->windowDocuments().loadDocument(shared, [&](std::exception_ptr) { answered = true; });
    runUntil([&] { return sharedSession->referenceCount() == 2; });
    h->windowDocuments().closeSession();
    runUntil([&] { return answered; });
    EXPECT_EQ(sharedSession->referenceCount(), 1);
    EXPECT_EQ(h->documentSessions().primarySession(), nullptr);
    EXPECT_EQ(other->documentSessions().primarySession(), sharedSession);
    EXPECT_TRUE(FileLockManager().readLock(shared));
    other->windowDocuments().closeSession();
    EXPECT_FALSE(FileLockManager().readLock(shared));
}

// Links to things that are no documents: no session, nothing waits, the rest of the assembly opens.
TEST_F(LifecycleTest, LinksToFoldersFifosAndBrokenFilesGetNoSession) {
    const fs::path root = folder.path() / "odd";
    fs::create_directories(root / "folder.zpart");
    ASSERT_EQ(::mkfifo((root / "pipe.zpart").c_str(), 0600), 0);
    filestest::writeBytes(root / "short.zpart", std::vector<std::uint8_t>{'Z', 'N'});
    const DOdi::PartV1_0 good = part("Good");
    write(root / "good.zpart", partFile(good));
    // An assembly file linked as a part, and two assemblies linking each other.
    const UUID aKey = UUID::random();
    const UUID bKey = UUID::random();
    write(root / "a.zassembly", assemblyFile("A", DOdi::Assembly("A", {DOdi::AssemblyEntry::externalAssembly({"b.zassembly", bKey, std::nullopt})}, {}, {})));
    write(root / "b.zassembly", assemblyFile("B", DOdi::Assembly("B", {DOdi::AssemblyEntry::externalAssembly({"a.zassembly", aKey, std::nullopt})}, {}, {})));
    std::vector<DOdi::AssemblyEntry> entries;
    for (const char* name : {"folder.zpart", "pipe.zpart", "short.zpart", "a.zassembly"})
        entries.push_back(DOdi::AssemblyEntry::externalPart({name, UUID::random(), std::nullopt}));
    entries.push_back(DOdi::AssemblyEntry::externalPart({"good.zpart", good.id(), std::nullopt}));
    entries.push_back(DOdi::AssemblyEntry::externalAssembly({"a.zassembly", aKey, std::nullopt}));
    const fs::path top = root / "top.zassembly";
    write(top, assemblyFile("Top", DOdi::Assembly("Top", entries, {}, {})));

    const auto h = hub();
    ASSERT_EQ(load(*h, top), nullptr);
    runUntil([&] { return h->documentSessions().linkedSessions().size() == 3; });
    main->runReady();
    const LinkedSessions& linked = h->documentSessions().linkedSessions();
    EXPECT_EQ(linked.size(), 3u);
    EXPECT_TRUE(linked.contains(good.id()));
    EXPECT_TRUE(linked.contains(aKey));
    EXPECT_TRUE(linked.contains(bKey));
    EXPECT_EQ(assemblyOf(*h->documentSessions().primarySession()->document()).entries.size(), entries.size());
    h->windowDocuments().closeSession();
}

}  // namespace
}  // namespace zintrel
