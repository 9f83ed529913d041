#include <gtest/gtest.h>

#include <fstream>

#include "Support/LifecycleTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

class AssemblyEditingTest : public LifecycleFixture {
protected:
    // A window on an assembly (never saved) with no linked sessions.
    struct Window {
        std::shared_ptr<EditorHub> hub;
        std::shared_ptr<OpenFileSession> primary;
        const DOdi::Assembly& assembly() const { return std::get<DOdi::Assembly>(primary->document()->content); }
        std::size_t steps() const { return hub->undoCheckpoints().undoManager().undoStack().size(); }
    };
    Window window(DOdi::Assembly assembly) {
        Window w{hub(), assemblySession(assembly)};
        w.hub->documentSessions().setPrimarySession(w.primary);
        return w;
    }
    static std::vector<std::string> names(const DOdi::Assembly& assembly) {
        std::vector<std::string> result;
        for (const DOdi::AssemblyEntry& entry : assembly.entries) result.push_back(entry.displayName(assembly));
        return result;
    }
};

TEST_F(AssemblyEditingTest, NewEntriesAreNumberedByTheEntryCount) {
    Window w = window(DOdi::Assembly("A", {}, {}, {}));
    w.hub->assemblyEditing().addInlinePart();
    EXPECT_EQ(names(w.assembly()), std::vector<std::string>{"Part 1"});
    EXPECT_EQ(w.hub->documentSessions().newlyCreatedFeatureID(), w.assembly().entries[0].id());
    w.hub->assemblyEditing().addInlinePart();
    w.hub->assemblyEditing().addInlineSubAssembly();
    EXPECT_EQ(names(w.assembly()), (std::vector<std::string>{"Part 1", "Part 2", "Sub-Assembly 3"}));
    EXPECT_EQ(w.steps(), 3u);
    const DOdi::PartV1_0& added = std::get<DOdi::InlinePart>(w.assembly().entries[0].kind).part;
    EXPECT_TRUE(added.features.empty());
    EXPECT_EQ(added.properties.materialId, "metal.aluminum.6061");
    EXPECT_EQ(w.assembly().entries[0].transform, DOdi::EntryTransform::identity);
    // Numbers follow the count, not the names: removing Part 1 makes the next one Part 3 again.
    w.hub->assemblyEditing().removeAssemblyEntry(w.assembly().entries[0].id());
    w.hub->assemblyEditing().addInlinePart();
    EXPECT_EQ(names(w.assembly()), (std::vector<std::string>{"Part 2", "Sub-Assembly 3", "Part 3"}));
    EXPECT_TRUE(w.primary->hasUnsavedChanges());
    EXPECT_TRUE(w.primary->autoSaveTask().has_value());

    // A part document takes no entries and no undo step.
    const auto partWindow = hub();
    partWindow->documentSessions().setPrimarySession(partSession(part("Body")));
    partWindow->assemblyEditing().addInlinePart();
    partWindow->assemblyEditing().addInlineSubAssembly();
    partWindow->assemblyEditing().duplicateAssemblyEntry(UUID::random());
    partWindow->assemblyEditing().removeAssemblyEntry(UUID::random());
    EXPECT_FALSE(partWindow->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(partWindow->isAssemblyDocument());
}

// Duplicating shares a part; removing instances unshares it again.
TEST_F(AssemblyEditingTest, DuplicatesShareTheirPartUntilOneInstanceIsLeft) {
    Window w = window(std::get<DOdi::Assembly>(DOdi::wheelAxleAssemblyDocument().content));
    const DOdi::AssemblyEntry wheel = w.assembly().entries[1];
    const DOdi::PartV1_0 wheelPart = std::get<DOdi::InlinePart>(wheel.kind).part;
    w.hub->assemblyEditing().duplicateAssemblyEntry(wheel.id());
    ASSERT_EQ(w.assembly().entries.size(), 3u);
    const DOdi::AssemblyEntry& source = w.assembly().entries[1];
    const DOdi::AssemblyEntry& copy = w.assembly().entries[2];
    EXPECT_EQ(source.id(), wheel.id());
    EXPECT_EQ(source.transform, wheel.transform);
    EXPECT_EQ(source.kind, DOdi::AssemblyEntryKind(DOdi::PartInstance{wheelPart.id(), std::nullopt}));
    EXPECT_EQ(copy.kind, DOdi::AssemblyEntryKind(DOdi::PartInstance{wheelPart.id(), std::nullopt}));
    EXPECT_EQ(copy.transform, DOdi::EntryTransform::identity);
    EXPECT_EQ(w.assembly().sharedParts.at(wheelPart.id()), wheelPart);
    EXPECT_EQ(w.hub->documentSessions().newlyCreatedFeatureID(), copy.id());
    EXPECT_EQ(w.hub->allAssemblyParts().size(), 3u);

    for (const bool removeCopy : {true, false}) {
        Window again = window(w.assembly());
        const UUID removed = again.assembly().entries[removeCopy ? 2 : 1].id();
        const UUID kept = again.assembly().entries[removeCopy ? 1 : 2].id();
        again.hub->assemblyEditing().removeAssemblyEntry(removed);
        ASSERT_EQ(again.assembly().entries.size(), 2u);
        EXPECT_EQ(again.assembly().entries[1].id(), kept);
        EXPECT_EQ(again.assembly().entries[1].kind, DOdi::AssemblyEntryKind(DOdi::InlinePart{wheelPart}));
        EXPECT_TRUE(again.assembly().sharedParts.empty());
    }

    // Three instances: removing one leaves two and the shared part.
    w.hub->assemblyEditing().duplicateAssemblyEntry(copy.id());
    ASSERT_EQ(w.assembly().entries.size(), 4u);
    w.hub->assemblyEditing().removeAssemblyEntry(w.assembly().entries[3].id());
    EXPECT_EQ(w.assembly().entries.size(), 3u);
    EXPECT_TRUE(w.assembly().sharedParts.contains(wheelPart.id()));

    // An id that is no top-level entry: nothing, no undo step.
    const std::size_t steps = w.steps();
    w.hub->assemblyEditing().duplicateAssemblyEntry(UUID::random());
    EXPECT_EQ(w.steps(), steps);
}

// The 19.109 cases of removing, renaming and asking for part ids, as one table over the synthetic
// assembly: P, S (Q, I of shared X), E (linked part), L (linked assembly), M (linked, missing).
TEST_F(AssemblyEditingTest, RemovingRenamingAndPartIds) {
    const SyntheticAssembly t;
    Window w = window(t.root);
    const auto& sub = [&]() -> const DOdi::Assembly& { return *w.assembly().entries[1].subAssembly(); };

    // Renames: each kind in its own place; placements stay.
    w.hub->assemblyEditing().renameAssemblyEntry(t.entryQ.id(), "Q2");
    w.hub->assemblyEditing().renameAssemblyEntry(t.entryI.id(), "I2");
    w.hub->assemblyEditing().renameAssemblyEntry(t.entryE.id(), "E2");
    w.hub->assemblyEditing().renameAssemblyEntry(t.entryS.id(), "S2");
    EXPECT_EQ(std::get<DOdi::InlinePart>(sub().entries[0].kind).part.name, "Q2");
    EXPECT_EQ(sub().entries[0].transform, t.entryQ.transform);
    EXPECT_EQ(w.assembly().entries[1].transform, t.entryS.transform);
    EXPECT_EQ(std::get<DOdi::PartInstance>(sub().entries[1].kind).displayName, "I2");
    EXPECT_EQ(sub().sharedParts.at(t.x.id()).name, "X");
    const DOdi::FileReference& e = std::get<DOdi::ExternalPart>(w.assembly().entries[2].kind).reference;
    EXPECT_EQ(e.displayName, "E2");
    EXPECT_EQ(e.relativePath, "parts/e.zpart");
    EXPECT_EQ(sub().name, "S2");
    // An id naming nothing, an empty name, a huge one: accepted as they are, each one step.
    const std::size_t steps = w.steps();
    w.hub->assemblyEditing().renameAssemblyEntry(UUID::random(), "Nobody");
    w.hub->assemblyEditing().renameAssemblyEntry(t.entryP.id(), "");
    w.hub->assemblyEditing().renameAssemblyEntry(t.entryP.id(), std::string(100000, 'p'));
    EXPECT_EQ(w.steps(), steps + 3);
    EXPECT_EQ(std::get<DOdi::InlinePart>(w.assembly().entries[0].kind).part.name.size(), 100000u);

    // Part ids behind entries.
    EXPECT_EQ(w.hub->assemblyEditing().partId(t.entryP.id()), t.p.id());
    EXPECT_EQ(w.hub->assemblyEditing().partId(t.entryS.id()), t.s.id);
    EXPECT_EQ(w.hub->assemblyEditing().partId(t.entryI.id()), t.x.id());
    EXPECT_EQ(w.hub->assemblyEditing().partId(t.entryE.id()), t.e.id());
    EXPECT_EQ(w.hub->assemblyEditing().partId(t.entryL.id()), t.linkedAssemblyKey);
    EXPECT_FALSE(w.hub->assemblyEditing().partId(UUID::random()));

    // Removing the nested instance: gone from S, whose last-instance shared part stays (only the
    // top level is unshared).
    w.hub->documentSessions().setSelectedFeatureID(t.entryP.id());
    w.hub->assemblyEditing().removeAssemblyEntry(t.entryI.id());
    EXPECT_EQ(sub().entries.size(), 1u);
    EXPECT_TRUE(sub().sharedParts.contains(t.x.id()));
    EXPECT_EQ(w.hub->documentSessions().selectedFeatureID(),
              t.entryP.id());  // another entry: the selection stays
    // Removing the selected one clears the selection; an id naming nothing still takes its step.
    w.hub->assemblyEditing().removeAssemblyEntry(t.entryP.id());
    EXPECT_FALSE(w.hub->documentSessions().selectedFeatureID());
    const std::size_t before = w.steps();
    w.hub->assemblyEditing().removeAssemblyEntry(UUID::random());
    EXPECT_EQ(w.steps(), before + 1);
    EXPECT_EQ(w.assembly().entries.size(), 4u);
}

TEST_F(AssemblyEditingTest, RemovingAnEntryRemovesItEverywhereAndLeavesItsMates) {
    const DOdi::PartV1_0 q = part("Q");
    const DOdi::AssemblyEntry entryQ = DOdi::AssemblyEntry::inlinePart(q);
    DOdi::Assembly s("S", {entryQ}, {}, {});
    // Two copies of S with the same entry ids, as older copies were made, and a mate naming Q.
    DOdi::Assembly root("Root", {DOdi::AssemblyEntry::inlineAssembly(s), DOdi::AssemblyEntry::inlineAssembly(s)}, {}, {});
    root.mates.emplace_back(UUID::random(), DOdi::MateKind::lock,
                            DOdi::GeometricReference(entryQ.id(), q.features[1].id(), DOdi::FaceSelector::extrudeTop(),
                                                     {root.entries[0].id()}),
                            std::nullopt, std::nullopt, false);
    Window w = window(root);
    // Renaming reaches the copy before any top-level match, in both.
    w.hub->assemblyEditing().renameAssemblyEntry(entryQ.id(), "Renamed");
    for (const auto& entry : w.assembly().entries)
        EXPECT_EQ(std::get<DOdi::InlinePart>(entry.subAssembly()->entries[0].kind).part.name, "Renamed");
    w.hub->assemblyEditing().removeAssemblyEntry(entryQ.id());
    for (const auto& entry : w.assembly().entries) EXPECT_TRUE(entry.subAssembly()->entries.empty());
    EXPECT_EQ(w.assembly().mates.size(), 1u);
}

// A copy of a sub-assembly stands on its own: fresh ids at every depth with its mates following,
// its shared parts along, so that changing one copy leaves the other as it was.
TEST_F(AssemblyEditingTest, ADuplicatedSubAssemblyIsACopyOfItsOwn) {
    const SyntheticAssembly t;
    DOdi::Assembly root = t.root;
    // S gets a nested sub-assembly and a mate between Q and the nested part.
    const DOdi::PartV1_0 n = part("N");
    const DOdi::AssemblyEntry entryN = DOdi::AssemblyEntry::inlinePart(n);
    const DOdi::AssemblyEntry nested = DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("Nested", {entryN}, {}, {}));
    DOdi::Assembly& s = *root.entries[1].subAssembly();
    s.entries.push_back(nested);
    s.mates.emplace_back(UUID::random(), DOdi::MateKind::parallel,
                         DOdi::GeometricReference(t.entryQ.id(), t.q.features[1].id(), DOdi::FaceSelector::extrudeTop()),
                         DOdi::GeometricReference(entryN.id(), n.features[1].id(), DOdi::FaceSelector::extrudeTop(), {nested.id()}),
                         std::nullopt, false);
    Window w = window(root);
    w.hub->assemblyEditing().duplicateAssemblyEntry(t.entryS.id());
    ASSERT_EQ(w.assembly().entries.size(), 6u);
    const DOdi::Assembly& original = *w.assembly().entries[1].subAssembly();
    const DOdi::Assembly& copy = *w.assembly().entries[2].subAssembly();
    EXPECT_EQ(copy.name, "S (Copy)");
    EXPECT_NE(copy.id, original.id);
    EXPECT_EQ(copy.sharedParts, original.sharedParts);
    ASSERT_EQ(copy.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(copy.entries[i].id(), original.entries[i].id());
        EXPECT_EQ(copy.entries[i].kind.index(), original.entries[i].kind.index());
        EXPECT_EQ(copy.entries[i].transform, original.entries[i].transform);
    }
    EXPECT_NE(copy.entries[2].subAssembly()->entries[0].id(), entryN.id());
    ASSERT_EQ(copy.mates.size(), 1u);
    EXPECT_EQ(copy.mates[0].referenceA.entryId, copy.entries[0].id());
    EXPECT_EQ(copy.mates[0].referenceB->componentPath, std::vector<UUID>{copy.entries[2].id()});
    EXPECT_EQ(copy.mates[0].referenceB->entryId, copy.entries[2].subAssembly()->entries[0].id());
    EXPECT_FALSE(copy.mates[0].isBroken(copy));
    EXPECT_EQ(w.assembly().entries[2].transform, DOdi::EntryTransform::identity);
    // The copy's instance shows its part: every part of both copies is collected.
    EXPECT_EQ(w.hub->allAssemblyParts().size(), 1u + 3 + 3);  // P, both copies; the links have no sessions here

    // Renaming or removing in the copy leaves the original alone.
    const UUID copiedQ = copy.entries[0].id();
    w.hub->assemblyEditing().renameAssemblyEntry(copiedQ, "Copied Q");
    EXPECT_EQ(std::get<DOdi::InlinePart>(w.assembly().entries[1].subAssembly()->entries[0].kind).part.name, "Q");
    w.hub->assemblyEditing().removeAssemblyEntry(copiedQ);
    EXPECT_EQ(w.assembly().entries[1].subAssembly()->entries.size(), 3u);
    EXPECT_EQ(w.assembly().entries[2].subAssembly()->entries.size(), 2u);

    // Links and instances are repeated as they are.
    w.hub->assemblyEditing().duplicateAssemblyEntry(t.entryE.id());
    EXPECT_EQ(w.assembly().entries[4].kind, t.entryE.kind);
    EXPECT_NE(w.assembly().entries[4].id(), t.entryE.id());
}

TEST_F(AssemblyEditingTest, RenamingADocumentRenamesWhatASaveWrites) {
    const auto h = hub();
    h->windowDocuments().newDocument(DocumentType::part);
    const auto s = h->documentSessions().primarySession();
    h->assemblyEditing().renameDocument("Bracket");
    EXPECT_EQ(s->document()->metadata.name, "Bracket");
    EXPECT_EQ(std::get<DOdi::PartV1_0>(s->document()->content).name, "Bracket");
    EXPECT_EQ(s->part().name, "Bracket");
    EXPECT_EQ(h->windowTitle(), "Bracket * - Zintrel CAD");
    EXPECT_EQ(s->buildDocumentForSave().metadata.name, "Bracket");
    EXPECT_EQ(std::get<DOdi::PartV1_0>(s->buildDocumentForSave().content).name, "Bracket");
    // One step, and undo brings back all three names.
    h->undoCheckpoints().undo();
    EXPECT_EQ(s->document()->metadata.name, "Part 1");
    EXPECT_EQ(s->part().name, "Part 1");

    h->windowDocuments().newDocument(DocumentType::assembly);
    h->assemblyEditing().renameDocument("Frame");
    EXPECT_EQ(h->documentSessions().primarySession()->document()->metadata.name, "Frame");
    EXPECT_EQ(std::get<DOdi::Assembly>(h->documentSessions().primarySession()->document()->content).name,
              "Frame");
}

TEST_F(AssemblyEditingTest, ConvertingAPartMakesANewAssemblyDocument) {
    const auto h = hub();
    h->windowDocuments().newDocument(DocumentType::part);
    const DOdi::PartV1_0 part1 = h->documentSessions().primarySession()->part();
    const std::optional<DOdi::DocumentV1_0> converted = h->assemblyEditing().convertToAssembly();
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->metadata.name, "Assembly 1");
    const DOdi::Assembly& assembly = std::get<DOdi::Assembly>(converted->content);
    EXPECT_EQ(assembly.name, "Assembly 1");
    ASSERT_EQ(assembly.entries.size(), 1u);
    EXPECT_EQ(assembly.entries[0].kind, DOdi::AssemblyEntryKind(DOdi::InlinePart{part1}));
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(h->hasUnsavedChanges());

    h->documentSessions().setPrimarySession(partSession(part("Bracket")));
    EXPECT_EQ(h->assemblyEditing().convertToAssembly()->metadata.name, "Bracket");
    h->windowDocuments().newDocument(DocumentType::assembly);
    EXPECT_FALSE(h->assemblyEditing().convertToAssembly());
}

TEST_F(AssemblyEditingTest, LinkingFilesAddsEntriesWithSessionsOfTheirOwn) {
    const fs::path a = folder.path() / "a";
    const DOdi::PartV1_0 p = part("P");
    write(a / "c" / "p.zpart", partFile(p));
    const LinkedFolder f = linkedFolder();
    write(a / "b" / "asm.zassembly", assemblyFile("Asm", DOdi::Assembly("Asm", {}, {}, {})));

    const auto h = hub();
    ASSERT_EQ(load(*h, a / "b" / "asm.zassembly"), nullptr);
    const auto primary = h->documentSessions().primarySession();
    ASSERT_EQ(wait([&](VoidCompletion done) {
                  h->assemblyEditing().linkExternalPart(a / "c" / "p.zpart", std::move(done));
              }),
              nullptr);
    const auto& entries = [&]() -> const std::vector<DOdi::AssemblyEntry>& {
        return std::get<DOdi::Assembly>(primary->document()->content).entries;
    };
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].kind, DOdi::AssemblyEntryKind(DOdi::ExternalPart{{"../c/p.zpart", p.id(), std::nullopt}}));
    EXPECT_EQ(h->documentSessions().newlyCreatedFeatureID(), entries()[0].id());
    const auto session = h->documentSessions().linkedSessions().at(p.id());
    EXPECT_EQ(session->part(), p);
    EXPECT_EQ(session->filePath(), a / "c" / "p.zpart");
    EXPECT_FALSE(session->lockSessionId());
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_TRUE(h->hasUnsavedChanges());

    // The same file again: two equal entries, the newer session under the part's id. Removing one
    // keeps the session; removing the other closes it.
    ASSERT_EQ(wait([&](VoidCompletion done) {
                  h->assemblyEditing().linkExternalPart(a / "c" / "p.zpart", std::move(done));
              }),
              nullptr);
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries()[0].kind, entries()[1].kind);
    EXPECT_NE(h->documentSessions().linkedSessions().at(p.id()), session);
    h->assemblyEditing().removeAssemblyEntry(entries()[0].id());
    EXPECT_TRUE(h->documentSessions().linkedSessions().contains(p.id()));
    h->assemblyEditing().removeAssemblyEntry(entries()[0].id());
    EXPECT_FALSE(h->documentSessions().linkedSessions().contains(p.id()));

    // An assembly file: a fresh key, its own unresolved links added to the window's list.
    ASSERT_EQ(wait([&](VoidCompletion done) {
                  h->assemblyEditing().linkExternalAssembly(f.assemblyPath, std::move(done));
              }),
              nullptr);
    const auto& link = std::get<DOdi::ExternalAssembly>(entries().back().kind).reference;
    EXPECT_EQ(link.relativePath, "../../project/asm.zassembly");
    EXPECT_EQ(h->assemblyEditing().partId(entries().back().id()), link.partId);
    EXPECT_NE(link.partId, UUID());
    // The linked file's own links are resolved as stored: its absolute link to the shaft is read
    // relative to its folder and not found.
    EXPECT_EQ(
        h->windowDocuments().unresolvedReferences(),
        (std::vector<std::string>{(f.assemblyPath.parent_path() / "shaft.zpart").string(), "gone.zpart"}));
    EXPECT_EQ(h->documentSessions().linkedSessions().at(link.partId)->part().name, "Main");
    runUntil([&] { return h->documentSessions().linkedSessions().contains(f.bracket.id()); });

    // The wrong kind, or no file: the error, the document as it was, one more undo step.
    const std::size_t count = entries().size();
    const std::size_t steps = h->undoCheckpoints().undoManager().undoStack().size();
    EXPECT_TRUE(caught<EditorHubError>(wait([&](VoidCompletion done) {
                    h->assemblyEditing().linkExternalPart(f.assemblyPath, std::move(done));
                })) == EditorHubError::unsupportedDocumentType());
    EXPECT_TRUE(caught<EditorHubError>(wait([&](VoidCompletion done) {
                    h->assemblyEditing().linkExternalAssembly(a / "c" / "p.zpart", std::move(done));
                })) == EditorHubError::unsupportedDocumentType());
    EXPECT_NE(wait([&](VoidCompletion done) {
                  h->assemblyEditing().linkExternalPart(a / "none.zpart", std::move(done));
              }),
              nullptr);
    // Bytes that are no document, and a folder, fail with the file layer's typed errors.
    std::ofstream(a / "junk.zpart") << "not a document at all";
    const DOdi::DocumentV1_0 before = *primary->document();
    EXPECT_TRUE(caught<FileFormatError>(wait([&](VoidCompletion done) {
        h->assemblyEditing().linkExternalPart(a / "junk.zpart", std::move(done));
    })));
    const std::optional<fs::filesystem_error> folderError = caught<fs::filesystem_error>(wait(
        [&](VoidCompletion done) { h->assemblyEditing().linkExternalAssembly(a / "c", std::move(done)); }));
    ASSERT_TRUE(folderError);
    EXPECT_EQ(folderError->code(), std::errc::is_a_directory);
    EXPECT_EQ(*primary->document(), before);
    EXPECT_EQ(entries().size(), count);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), steps + 5);

    // resolveFileReference drops every occurrence of a path, and only that.
    h->windowDocuments().setUnresolvedReferences({"x", "y", "x"});
    h->windowDocuments().resolveFileReference("x");
    EXPECT_EQ(h->windowDocuments().unresolvedReferences(), std::vector<std::string>{"y"});
    h->windowDocuments().resolveFileReference("nothing");
    EXPECT_EQ(h->windowDocuments().unresolvedReferences(), std::vector<std::string>{"y"});
    h->windowDocuments().closeSession();
}

// The assembly the link lands in is the one there when the file has been read: an entry added
// meanwhile stays. A document that was never saved stores the file's name.
TEST_F(AssemblyEditingTest, LinkingKeepsEditsMadeWhileTheFileLoads) {
    const DOdi::PartV1_0 p = part("P");
    write(folder.path() / "elsewhere" / "p.zpart", partFile(p));
    const auto h = hub();
    h->windowDocuments().newDocument(DocumentType::assembly);
    bool answered = false;
    h->assemblyEditing().linkExternalPart(folder.path() / "elsewhere" / "p.zpart",
                                          [&](std::exception_ptr error) {
                                              answered = true;
                                              EXPECT_EQ(error, nullptr);
                                          });
    h->assemblyEditing().addInlinePart();
    runUntil([&] { return answered; });
    const DOdi::Assembly& assembly =
        std::get<DOdi::Assembly>(h->documentSessions().primarySession()->document()->content);
    ASSERT_EQ(assembly.entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<DOdi::InlinePart>(assembly.entries[0].kind));
    EXPECT_EQ(std::get<DOdi::ExternalPart>(assembly.entries[1].kind).reference.relativePath, "p.zpart");

    // The window moved on to another document meanwhile: the link lands nowhere.
    answered = false;
    h->assemblyEditing().linkExternalPart(folder.path() / "elsewhere" / "p.zpart",
                                          [&](std::exception_ptr) { answered = true; });
    h->windowDocuments().newDocument(DocumentType::assembly);
    runUntil([&] { return answered; });
    EXPECT_TRUE(std::get<DOdi::Assembly>(h->documentSessions().primarySession()->document()->content)
                    .entries.empty());
    EXPECT_TRUE(h->documentSessions().linkedSessions().empty());
}

}  // namespace
}  // namespace zintrel
