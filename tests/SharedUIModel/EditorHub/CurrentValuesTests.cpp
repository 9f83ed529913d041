/*
 * Checks how the hub reads and writes the part, document, feature and sketch that are current. The
 * selected feature id is resolved to a path of entry indices, and that path decides whether a
 * value lives in the primary document, in a shared part or in a linked session. Writes go back
 * along the same path and move the scene's document version, which the tests follow both as a
 * number and through notifications. Ids seen through part instances or linked sub-assemblies are
 * xored with entry ids, and the later tests check that this is undone.
 */
#include <gtest/gtest.h>

#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using CurrentValuesTest = HubFixture;

// Works on its own copy and changes only the name, so "P" becomes "P edited" under the same id. A
// part that equals the result after a write therefore shows that the write arrived there.
DOdi::PartV1_0 renamed(DOdi::PartV1_0 part) {
    part.name += " edited";
    return part;
}

// Where the selection points in the synthetic assembly, what currentPart reads there, and where a
// write of that part (renamed) lands, with the counter and callback it fires.
TEST_F(CurrentValuesTest, WritesLandWhereTheSelectedPartLives) {
    // The place to inspect after the write; nowhere also covers a selection that resolves to a
    // path but has no part to write.
    enum class Lands { nowhere, entryP, inS, sharedX, sessionE, sessionL };
    struct Case {
        const char* what;
        std::function<std::optional<UUID>(const SyntheticAssembly&)> selected;
        // Entry indices from the root down: {1, 1} is entry 1 of the root, the inline
        // sub-assembly, then entry 1 inside it, the instance of X.
        PartPath path;
        std::optional<std::string> current;
        Lands lands;
        // How far the counter moves, which is separate from success: with M selected the write
        // fails and the counter still moves by 1, while with nothing selected it stays put.
        int versionDelta;
    };
    // The last index of a path need not be where the part is stored. For X, {1, 1} names the
    // instance, but the write goes to the sub-assembly's shared parts. For R, {3, 0} crosses the
    // link to L, so the write goes to L's session.
    const Case cases[] = {
        {"nothing selected", [](const SyntheticAssembly&) { return std::nullopt; }, {}, std::nullopt, Lands::nowhere, 0},
        {"a feature of P", [](const SyntheticAssembly& t) { return t.p.features[1].id(); }, {0}, "P", Lands::entryP, 1},
        {"a feature of Q", [](const SyntheticAssembly& t) { return firstFeature(t.q); }, {1, 0}, "Q", Lands::inS, 1},
        {"X's feature through I", [](const SyntheticAssembly& t) { return firstFeature(t.x).xored(t.entryI.id()); },
         {1, 1}, "X", Lands::sharedX, 1},
        {"E's part id", [](const SyntheticAssembly& t) { return t.e.id(); }, {2}, "E", Lands::sessionE, 1},
        {"R's feature through L", [](const SyntheticAssembly& t) { return firstFeature(t.r).xored(t.entryL.id()); },
         {3, 0}, "R", Lands::sessionL, 1},
        {"M's part id", [](const SyntheticAssembly& t) { return t.m.id(); }, {4}, std::nullopt, Lands::nowhere, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AssemblyWindow w = assemblyWindow();
        const SyntheticAssembly& t = w.tree;
        // Created before the selection is set, so the count below also shows that selecting a
        // feature and reading the current part fire nothing.
        NotificationCounter changed([&w] { w.hub->sceneSwitching().documentVersion(); });
        w.hub->documentSessions().setSelectedFeatureID(c.selected(t));
        EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), c.path);
        const std::optional<DOdi::PartV1_0> current = w.hub->currentPart();
        EXPECT_EQ(current ? std::optional<std::string>(current->name) : std::nullopt, c.current);

        // Taken before the write, for the cases in which the primary document must come out
        // unchanged.
        const DOdi::DocumentV1_0 before = *w.primary->document();
        // The counter is compared as a difference, so whatever building the window did to it does
        // not matter.
        const std::int64_t version = w.hub->sceneSwitching().documentVersion();
        // When nothing can be read, a renamed P is written anyway; if it landed in the primary
        // document, the comparison with before would show it.
        const DOdi::PartV1_0 written = renamed(current.value_or(t.p));
        const bool landed = w.hub->documentSessions().setCurrentPart(written);
        EXPECT_EQ(landed, c.lands != Lands::nowhere);
        EXPECT_EQ(w.hub->sceneSwitching().documentVersion() - version, c.versionDelta);
        EXPECT_EQ(changed.count(), c.versionDelta);

        // Looked up after the write, so root and s show the resulting state.
        const DOdi::Assembly& root = assemblyIn(*w.primary);
        const DOdi::Assembly& s = *std::get<DOdi::InlineAssembly>(root.entries[1].kind).assembly;
        switch (c.lands) {
            case Lands::nowhere: EXPECT_EQ(*w.primary->document(), before); break;
            // Only the part inside the entry is replaced; the entry keeps its id and its
            // placement.
            case Lands::entryP:
                EXPECT_EQ(root.entries[0].id(), t.entryP.id());
                EXPECT_EQ(root.entries[0].transform, t.entryP.transform);
                EXPECT_EQ(std::get<DOdi::InlinePart>(root.entries[0].kind).part, written);
                break;
            // One level deeper, the transforms of both the sub-assembly and the entry inside it
            // must survive.
            case Lands::inS:
                EXPECT_EQ(std::get<DOdi::InlinePart>(s.entries[0].kind).part, written);
                EXPECT_EQ(root.entries[1].transform, t.entryS.transform);
                EXPECT_EQ(s.entries[0].transform, t.entryQ.transform);
                break;
            // The shared definition changes under X's id while the instance entry stays equal, so
            // other instances of X would see the edit too.
            case Lands::sharedX:
                EXPECT_EQ(s.sharedParts.at(t.x.id()), written);
                EXPECT_EQ(s.entries[1], t.entryI);
                break;
            // The primary document holds just the link to E, so it stays equal to before and E's
            // own session becomes the modified one.
            case Lands::sessionE:
                EXPECT_EQ(w.sessionE->part(), written);
                EXPECT_TRUE(w.sessionE->hasUnsavedChanges());
                EXPECT_TRUE(w.sessionE->autoSaveTask().has_value());
                EXPECT_EQ(*w.primary->document(), before);
                break;
            // R is an inline part of L's document, so L's session takes the edit and the primary
            // document does not.
            case Lands::sessionL:
                EXPECT_EQ(std::get<DOdi::InlinePart>(assemblyIn(*w.sessionL).entries[0].kind).part, written);
                EXPECT_TRUE(w.sessionL->hasUnsavedChanges());
                EXPECT_EQ(*w.primary->document(), before);
                break;
        }
        if (c.lands != Lands::nowhere) {
            // The selection was not touched, so it must still resolve to the same part after the
            // replacement and read back the new value.
            const std::optional<DOdi::PartV1_0> reread = w.hub->currentPart();
            EXPECT_EQ(reread, written);
        }
        // Writes never mark the primary document modified: the caller's checkpoint does.
        EXPECT_FALSE(w.primary->hasUnsavedChanges());
    }
}

// A part document answers with the session's part and writes it and its document's part together,
// bumping once; none bumps without writing.
TEST_F(CurrentValuesTest, APartDocumentWritesTheSessionsPartAndItsDocument) {
    const auto h = hub();
    const DOdi::PartV1_0 original = part("Body");
    const auto s = partSession(original);
    h->documentSessions().setPrimarySession(s);
    NotificationCounter changed([&h] { h->sceneSwitching().documentVersion(); });
    // Counts changes of the session's content, whereas the counter above follows the hub's
    // version; one edit moves them by different amounts.
    NotificationCounter written([&s] { s->contentVersion(); });
    EXPECT_EQ(h->currentPart(), original);
    EXPECT_FALSE(h->isAssemblyDocument());
    EXPECT_EQ(h->currentAssembly(), std::nullopt);

    EXPECT_TRUE(h->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Renamed"; }));
    EXPECT_EQ(s->part().name, "Renamed");
    EXPECT_EQ(std::get<DOdi::PartV1_0>(s->document()->content).name, "Renamed");
    // The edit wrote the session twice, part and document, yet the hub's version moves once.
    EXPECT_EQ(h->sceneSwitching().documentVersion(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(written.count(), 2);  // the part, then the document

    // Writing no part is refused and the old one stays, but the version still goes from 1 to 2.
    EXPECT_FALSE(h->documentSessions().setCurrentPart(std::nullopt));
    EXPECT_EQ(s->part().name, "Renamed");
    EXPECT_EQ(h->sceneSwitching().documentVersion(), 2);
    EXPECT_EQ(changed.count(), 2);

    // A drawing keeps its document; the session's part is still written.
    s->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Sheet"), DOdi::Drawing{}});
    // The content is a drawing, so there is no part in the document to replace and only the
    // session's part is written.
    EXPECT_TRUE(h->documentSessions().setCurrentPart(original));
    EXPECT_EQ(s->part(), original);
    EXPECT_TRUE(std::holds_alternative<DOdi::Drawing>(s->document()->content));
    EXPECT_FALSE(h->isAssemblyDocument());

    // The document write goes through the session and bumps the counter once.
    h->documentSessions().modifyCurrentDocument([](DOdi::DocumentV1_0& d) { d.metadata.name = "Sheet 2"; });
    EXPECT_EQ(s->document()->metadata.name, "Sheet 2");
    // The four hub calls make 4: rename, refused null write, part write beside the drawing,
    // document change. Setting the drawing directly on the session did not count.
    EXPECT_EQ(h->sceneSwitching().documentVersion(), 4);

    // Without a session nothing is written, but the counter still moves.
    const auto alone = hub();
    EXPECT_FALSE(alone->documentSessions().setCurrentPart(original));
    alone->documentSessions().setCurrentDocument(std::nullopt);
    EXPECT_EQ(alone->sceneSwitching().documentVersion(), 2);
    // With no part to hand over, the callback must not run at all; the failure inside it fires if
    // it does.
    EXPECT_FALSE(alone->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0&) { ADD_FAILURE() << "no part to change"; }));
}

// The tree names features inside part instances and linked sub-assemblies by their id xored with
// the entries on the way; the hub finds them by either name.
TEST_F(CurrentValuesTest, TheSelectedFeatureIsFoundByItsPlainOrNamespacedId) {
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    // The expected feature id is always the plain one, even where the selection is namespaced.
    // Xoring twice with the same entry id gives the original back, so X's sketch id xored with I's
    // entry id leads to X's sketch again.
    const struct {
        const char* what;
        UUID selected;
        std::optional<UUID> feature;
        bool sketch;
    } cases[] = {
        {"P's extrude", t.p.features[1].id(), t.p.features[1].id(), false},
        {"Q's sketch", firstFeature(t.q), firstFeature(t.q), true},
        {"X's sketch, namespaced", firstFeature(t.x).xored(t.entryI.id()), firstFeature(t.x), true},
        {"X's sketch, plain", firstFeature(t.x), firstFeature(t.x), true},
        {"R's sketch through L", firstFeature(t.r).xored(t.entryL.id()), firstFeature(t.r), true},
        {"E's extrude", t.e.features[1].id(), t.e.features[1].id(), false},
        {"an entry id", t.entryP.id(), std::nullopt, false},
        {"a part id", t.e.id(), std::nullopt, false},
        {"nothing", UUID::random(), std::nullopt, false},
    };
    // One window serves all the cases because they only move the selection and read.
    for (const auto& c : cases) {
        w.hub->documentSessions().setSelectedFeatureID(c.selected);
        const std::optional<DOdi::Feature> feature = w.hub->documentSessions().selectedFeature();
        EXPECT_EQ(feature ? std::optional<UUID>(feature->id()) : std::nullopt, c.feature) << c.what;
        // A sketch is reported only when the selected feature is one: P's and E's extrudes are
        // found as features but give no sketch.
        const std::optional<DOdi::Sketch> sketch = w.hub->currentlyViewingSketch();
        EXPECT_EQ(sketch.has_value(), c.sketch) << c.what;
        if (sketch) {
            EXPECT_EQ(sketch->id(), c.feature) << c.what;
        }
    }
}

TEST_F(CurrentValuesTest, UnnamespacingXorsOnlyLinkedSubAssembliesAndInstances) {
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    // A random id is enough, since the path alone decides which entry ids are xored in and the
    // feature need not exist.
    const UUID id = UUID::random();
    const LinkedSessions& sessions = w.hub->documentSessions().linkedSessions();
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {}, t.root, sessions), id);
    // Inline steps add nothing: neither the sub-assembly at 1 nor Q at 0 inside it changes the id.
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {1, 0}, t.root, sessions), id);
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {1, 1}, t.root, sessions), id.xored(t.entryI.id()));
    // A link to a part is not a link to an assembly, so E's features keep their plain ids.
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {2}, t.root, sessions), id);
    // Crossing into L contributes its entry id, and the inline R below it adds nothing more.
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {3, 0}, t.root, sessions), id.xored(t.entryL.id()));
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {3, 0}, t.root, {}), id.xored(t.entryL.id()));  // L's session missing
    // An index that leads to no entry ends the walk and leaves the id as it was.
    EXPECT_EQ(Access::unnamespaceFeatureID(id, {9}, t.root, sessions), id);
}

// Only the linked part being edited is snapshotted on its own: also when it sits inside an inline
// sub-assembly, but not inside a linked assembly (its file's session holds a document).
TEST_F(CurrentValuesTest, TheLinkedPartBeingEditedIsFoundThroughInlineSubAssemblies) {
    SyntheticAssembly t;
    const DOdi::PartV1_0 f = part("F");
    const DOdi::AssemblyEntry entryF = DOdi::AssemblyEntry::externalPart({"f.zpart", f.id(), std::nullopt});
    // F goes into the inline sub-assembly before the root is handed to the primary session, so the
    // selection can reach it there.
    std::get<DOdi::InlineAssembly>(t.root.entries[1].kind).assembly->entries.push_back(entryF);
    const auto h = hub();
    // Linked parts are keyed by part id, the linked assembly by its own key. M gets no session
    // here.
    h->documentSessions().setLinkedSessions({{t.e.id(), partSession(t.e)},
                                             {f.id(), partSession(f)},
                                             {t.linkedAssemblyKey, assemblySession(t.l)}});
    h->documentSessions().setPrimarySession(assemblySession(t.root));
    // R gives no linked part although it lies behind a link, because that link leads to an
    // assembly. M's id is expected even without a session, so this lookup names the link and does
    // not promise that a session for it exists.
    const struct {
        UUID selected;
        std::optional<UUID> linked;
    } cases[] = {
        {t.e.id(), t.e.id()},
        {firstFeature(f), f.id()},
        {firstFeature(t.p), std::nullopt},
        {firstFeature(t.r).xored(t.entryL.id()), std::nullopt},
        {t.m.id(), t.m.id()},
    };
    for (const auto& c : cases) {
        h->documentSessions().setSelectedFeatureID(c.selected);
        EXPECT_EQ(Access::editingLinkedPartId(*h), c.linked);
    }
}

}  // namespace
}  // namespace zintrel
