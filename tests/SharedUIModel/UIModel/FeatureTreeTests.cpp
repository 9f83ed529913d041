// The sidebar's rows as the builder makes them from a hub, and the context menus of every kind of
// row, editable and read-only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/ContextMenu.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace hubtest;
using NodeKind = FeatureTreeNode::NodeKind;

// Drives a hub into a known state, then compares the rows and menus built from it with plain
// values. Cases about whole documents set up sessions first and then call the builder, which
// returns its nodes by value, so a changed hub needs a new build before its rows can be compared.
// Other cases hand features or entries straight to the builder. Expectations rest on row positions
// and on ids, and rows inside linked or repeated content carry an id XORed with that of the entry
// holding them. Menus are worked out from a row together with the hub's current state, so rows
// built once can serve several menu checks.
std::vector<std::string> namesOf(const std::vector<FeatureTreeNode>& nodes) {
    std::vector<std::string> names;
    for (const FeatureTreeNode& node : nodes) names.push_back(node.name);
    return names;
}

// Returns a reference into the given node's own tree, so that tree must outlive the result. A row
// without children or an index past the end throws, which fails the test instead of reading
// invalid memory.
const FeatureTreeNode& child(const FeatureTreeNode& node, std::size_t index) { return node.children.value().at(index); }

// The text must be a well-formed UUID, because the parse result is dereferenced without a check.
UUID uuid(const char* text) { return *UUID::fromString(text); }

// Sketch A, Extrude B on A, Sketch C.
DOdi::PartV1_0 partABC() {
    // The sketch is made before the feature list because the extrusion refers to it by id. In the
    // finished list A is at index 0, B at 1 and C at 2, which is why tests reach the extrusion as
    // features[1].
    const DOdi::Sketch a = square("Sketch A");
    const DOdi::Sketch c = square("Sketch C");
    return DOdi::PartV1_0(UUID::random(), "Part 1", {a, extrusion("Extrude B", a.id()), c}, {}, DOdi::UnitSystem::mmgs, {});
}

class FeatureTreeTest : public HubFixture {};

TEST_F(FeatureTreeTest, NoDocumentGivesNoRows) {
    EXPECT_TRUE(FeatureTreeBuilder::buildRootNodes(*hub()).empty());
}

TEST_F(FeatureTreeTest, APartShowsItsFeaturesWithSketchesUnderTheirFeatures) {
    const auto window = hub();
    const DOdi::PartV1_0 part = partABC();
    window->documentSessions().setPrimarySession(partSession(part));
    const std::vector<FeatureTreeNode> roots = FeatureTreeBuilder::buildRootNodes(*window);
    ASSERT_EQ(roots.size(), 1u);
    const FeatureTreeNode& root = roots[0];
    EXPECT_EQ(root.kind, NodeKind::documentRoot);
    EXPECT_EQ(root.id, FeatureTreeNode::documentID());
    EXPECT_EQ(root.accessibilityID(), "sidebar.documentRoot");
    EXPECT_EQ(root.name, "Part 1");
    EXPECT_EQ(root.icon.macSymbol(), "cube.fill");
    ASSERT_TRUE(root.children);
    // Three features give two top-level rows: Sketch A is used by Extrude B and moves beneath it,
    // while Sketch C is used by nothing and stays at the top.
    EXPECT_EQ(namesOf(*root.children), (std::vector<std::string>{"Extrude B", "Sketch C"}));
    const FeatureTreeNode& b = child(root, 0);
    EXPECT_EQ(b.accessibilityID(), "sidebar.feature.Extrude B");
    EXPECT_EQ(b.id, part.features[1].id());
    // Without a namespace the row's id already is the feature's id, so the separate featureID
    // stays unset.
    EXPECT_EQ(b.featureID, std::nullopt);
    EXPECT_EQ(b.iconColor, Color::green);
    EXPECT_EQ(namesOf(*b.children), (std::vector<std::string>{"Sketch A"}));
    // A sketch row has no children value at all, which marks a leaf. That differs from an empty
    // list, which marks a row that can open.
    EXPECT_EQ(child(b, 0).children, std::nullopt);
    EXPECT_EQ(child(b, 0).icon, PlatformIcon::sketch());
    EXPECT_EQ(child(root, 1).children, std::nullopt);

    // A part without features can still open, holding nothing.
    window->documentSessions().setPrimarySession(
        partSession(DOdi::PartV1_0(UUID::random(), "Empty", {}, {}, DOdi::UnitSystem::mmgs, {})));
    const std::vector<FeatureTreeNode> empty = FeatureTreeBuilder::buildRootNodes(*window);
    ASSERT_EQ(empty.size(), 1u);
    // The optional must hold a list before the next line looks inside it; an absent list would
    // mean a leaf instead of an empty part.
    ASSERT_TRUE(empty[0].children);
    EXPECT_TRUE(empty[0].children->empty());
}

// Rows are not unique by id: the same sketch appears once beneath E1 and once beneath E2, so code
// that looks a row up by id can meet two of them.
TEST_F(FeatureTreeTest, ASketchUsedTwiceShowsUnderBothFeaturesWithOneId) {
    const DOdi::Sketch s = square("S");
    const std::vector<FeatureTreeNode> rows =
        FeatureTreeBuilder::buildFeatureNodes({s, extrusion("E1", s.id()), extrusion("E2", s.id())}, std::nullopt);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(child(rows[0], 0).id, s.id());
    EXPECT_EQ(child(rows[1], 0).id, s.id());
    // A feature whose sketch is gone is a leaf, without a warning.
    const std::vector<FeatureTreeNode> dangling = FeatureTreeBuilder::buildFeatureNodes({extrusion("E", UUID::random())}, std::nullopt);
    ASSERT_EQ(dangling.size(), 1u);
    EXPECT_EQ(dangling[0].children, std::nullopt);
    EXPECT_FALSE(dangling[0].showWarning);
}

TEST_F(FeatureTreeTest, NamespacedRowsKeepTheFeaturesOwnId) {
    DOdi::Sketch sketch = square("S", uuid("00000000-0000-0000-0000-0000000000F0"));
    const std::vector<FeatureTreeNode> rows =
        FeatureTreeBuilder::buildFeatureNodes({sketch}, uuid("00000000-0000-0000-0000-0000000000FF"));
    ASSERT_EQ(rows.size(), 1u);
    // The row id is the feature id XORed with the namespace. In the last byte F0 ^ FF gives 0F,
    // and the other bytes are zero in both and stay zero.
    EXPECT_EQ(rows[0].id, uuid("00000000-0000-0000-0000-00000000000F"));
    // The feature's own id survives in featureID, so a command on a namespaced row can still find
    // the feature in its part.
    EXPECT_EQ(rows[0].featureID, sketch.id());
}

TEST_F(FeatureTreeTest, TheWheelAxleAssemblyNeverSaved) {
    const auto window = hub();
    const DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    window->documentSessions().setPrimarySession(session(part("Placeholder"), document));
    window->setHasUnsavedChanges(true);
    const std::vector<FeatureTreeNode> roots = FeatureTreeBuilder::buildRootNodes(*window);
    ASSERT_EQ(roots.size(), 1u);
    const FeatureTreeNode& root = roots[0];
    EXPECT_EQ(root.kind, NodeKind::assemblyRoot);
    // The root takes its name from the document's metadata, not from the part named "Placeholder"
    // that the session was also given.
    EXPECT_EQ(root.name, document.metadata.name);
    EXPECT_EQ(root.statusText, "Not Saved");
    EXPECT_EQ(root.statusColor, Color::red);
    ASSERT_EQ(root.children->size(), 2u);  // no "Mates" row without mates
    for (const FeatureTreeNode& entry : *root.children) {
        EXPECT_EQ(entry.kind, NodeKind::inlinePart);
        // Checked with ASSERT because the next line goes into the first child, which needs the
        // list to be there.
        ASSERT_TRUE(entry.children && entry.children->size() == 1);
        EXPECT_EQ(child(entry, 0).children->size(), 1u);  // the extrude holds its sketch
    }
    EXPECT_EQ(child(root, 0).accessibilityID(), "sidebar.inlinePart.Axle");
    EXPECT_EQ(child(root, 1).accessibilityID(), "sidebar.inlinePart.Wheel");
}

TEST_F(FeatureTreeTest, TheSyntheticAssemblyNamespacesRepeatedOccurrences) {
    AssemblyWindow window = assemblyWindow();
    // The reference is marked unresolved before the build, since the rows are a snapshot of the
    // state the builder finds.
    window.hub->windowDocuments().setUnresolvedReferences({"m.zpart"});
    const std::vector<FeatureTreeNode> roots = FeatureTreeBuilder::buildRootNodes(*window.hub);
    ASSERT_EQ(roots.size(), 1u);
    const FeatureTreeNode& root = roots[0];
    EXPECT_EQ(namesOf(*root.children), (std::vector<std::string>{"P", "S", "e", "l", "M"}));
    const FeatureTreeNode& p = child(root, 0);
    EXPECT_EQ(p.id, window.tree.entryP.id());
    // The inline part P is where its features are first shown, so they keep their own ids; the
    // instance further down has to differ from the part it copies.
    EXPECT_EQ(child(p, 0).id, window.tree.p.features[1].id());  // not namespaced

    // The second row of S, which is a linked instance of part x.
    const FeatureTreeNode& instance = child(child(root, 1), 1);
    EXPECT_TRUE(instance.isLinkedInstance);
    EXPECT_EQ(instance.tooltip, "Linked instance \u2014 edits sync across all copies");
    const FeatureTreeNode& instanceFeature = child(instance, 0);
    // The instance shows the same features as x, so their ids are XORed with the instance entry's
    // id to keep the two sets of rows apart.
    EXPECT_EQ(instanceFeature.id, window.tree.x.features[1].id().xored(window.tree.entryI.id()));
    EXPECT_EQ(instanceFeature.featureID, window.tree.x.features[1].id());

    const FeatureTreeNode& e = child(root, 2);
    EXPECT_EQ(e.kind, NodeKind::externalPart);
    EXPECT_EQ(e.iconColor, Color::purple);
    EXPECT_EQ(e.children->size(), 1u);

    const FeatureTreeNode& l = child(root, 3);
    EXPECT_EQ(l.kind, NodeKind::inlineSubAssembly);
    ASSERT_EQ(l.children->size(), 1u);
    // The same scheme applies one level up: entries inside a linked assembly are XORed with the id
    // of the entry that links it, so two links to one file would not share row ids.
    EXPECT_EQ(child(l, 0).id, window.tree.entryR.id().xored(window.tree.entryL.id()));

    const FeatureTreeNode& m = child(root, 4);
    EXPECT_TRUE(m.showWarning);
    EXPECT_EQ(m.name, "M");
    // With its file unresolved there is no part to read features from, so the row is a leaf and
    // carries the warning.
    EXPECT_EQ(m.children, std::nullopt);
}

// The synthetic assembly once more with M unresolved, a linked assembly whose file is gone, and two
// mates of which one names an entry that was removed.
TEST_F(FeatureTreeTest, MissingFilesAndBrokenMatesAreShownAsSuch) {
    AssemblyWindow window = assemblyWindow();
    const SyntheticAssembly& t = window.tree;
    // A copy, so that the entry and mates added below leave the fixture's tree as it was. They
    // reach the hub only when the copy is set as the primary document.
    DOdi::Assembly root = t.root;
    const DOdi::AssemblyEntry gone = DOdi::AssemblyEntry::externalAssembly({"gone/Frame.zassembly", UUID::random(), std::nullopt});
    // Added last, so it becomes row 5 and the positions of the five existing entries do not move.
    root.entries.push_back(gone);
    // Both references name entries still present in the root, P and e, so this mate is whole.
    const DOdi::AssemblyMate kept(UUID::random(), DOdi::MateKind::parallel,
                                  DOdi::GeometricReference(t.entryP.id(), t.p.features[1].id(), DOdi::FaceSelector::extrudeTop()),
                                  DOdi::GeometricReference(t.entryE.id(), t.e.features[1].id(), DOdi::FaceSelector::extrudeTop()),
                                  std::nullopt, false);
    // The first reference uses a random entry id that no entry has, which is what makes the mate
    // broken.
    const DOdi::AssemblyMate broken(UUID::random(), DOdi::MateKind::lock,
                                    DOdi::GeometricReference(UUID::random(), t.p.features[1].id(), DOdi::FaceSelector::extrudeTop()),
                                    std::nullopt, std::nullopt, false);
    root.mates = {kept, broken};
    window.primary->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Root"), root});
    // The list is given in full, with m.zpart beside the new path, so that both rows are built as
    // unresolved.
    window.hub->windowDocuments().setUnresolvedReferences({"m.zpart", "gone/Frame.zassembly"});
    // Set on the linked session, not on the hub: the row for e reports the state of its own file.
    window.sessionE->setIsReadOnly(true);

    const FeatureTreeNode tree = FeatureTreeBuilder::buildRootNodes(*window.hub).at(0);
    EXPECT_EQ(tree.statusText, "Not Saved");
    EXPECT_EQ(namesOf(*tree.children), (std::vector<std::string>{"P", "S", "e", "l", "M", "Frame (missing)", "Mates"}));
    const FeatureTreeNode& e = child(tree, 2);
    EXPECT_EQ(e.statusText, "Read Only");
    EXPECT_EQ(e.statusColor, Color::secondary);
    EXPECT_EQ(e.tooltip, "External part reference");
    EXPECT_FALSE(e.showWarning);
    const FeatureTreeNode& m = child(tree, 4);
    EXPECT_EQ(m.accessibilityID(), "sidebar.externalPart.M");
    // An unresolved part is flagged by the warning alone and has no status text. The missing
    // assembly below differs: it has a red status colour, no warning, and "(missing)" in its name.
    EXPECT_TRUE(m.showWarning);
    EXPECT_FALSE(m.statusText);
    // A missing assembly file reads as a sub-assembly that can open and holds nothing.
    const FeatureTreeNode& frame = child(tree, 5);
    EXPECT_EQ(frame.kind, NodeKind::inlineSubAssembly);
    EXPECT_EQ(frame.id, gone.id());
    EXPECT_EQ(frame.statusColor, Color::red);
    EXPECT_FALSE(frame.statusText);
    EXPECT_FALSE(frame.showWarning);
    ASSERT_TRUE(frame.children);
    EXPECT_TRUE(frame.children->empty());
    EXPECT_EQ(frame.accessibilityID(), "sidebar.subAssembly.Frame (missing)");

    // The mates section follows all entries, so it is the last row however many entries there are.
    const FeatureTreeNode& mates = tree.children->back();
    EXPECT_EQ(mates.id, FeatureTreeNode::matesSectionID());
    ASSERT_EQ(mates.children->size(), 2u);
    const FeatureTreeNode& good = child(mates, 0);
    // Mate rows of the root assembly keep the mate's own id, in the order of the root's mates
    // list.
    EXPECT_EQ(good.id, kept.id());
    EXPECT_EQ(good.name, kept.displayName(root));
    EXPECT_EQ(good.iconColor, Color::orange);
    EXPECT_EQ(good.tooltip, "Assembly mate constraint");
    EXPECT_FALSE(good.showWarning);
    const FeatureTreeNode& bad = child(mates, 1);
    EXPECT_EQ(bad.iconColor, Color::red);
    EXPECT_EQ(bad.tooltip, "Broken mate \u2014 referenced part was removed");
    EXPECT_TRUE(bad.showWarning);
    EXPECT_EQ(bad.accessibilityID(), "sidebar.mate." + broken.id().uuidString());
}

// A build run under read tracking is told when what it shows can have changed, once, and not
// when only the selection moves.
TEST_F(FeatureTreeTest, ATrackedBuildIsToldOfWhatItShows) {
    AssemblyWindow window = assemblyWindow();
    // Each build counts its own notifications (the builds of the cases that expect none stay
    // registered).
    const auto build = [&](const std::shared_ptr<int>& told) {
        return withTracking([&] { return FeatureTreeBuilder::buildRootNodes(*window.hub); }, [told] { ++*told; });
    };
    const struct {
        const char* change;
        std::function<void()> make;
        int expected;
    } changes[] = {
        {"the selection",
         [&] { window.hub->documentSessions().setSelectedFeatureID(window.tree.entryP.id()); }, 0},
        {"another selection",
         [&] { window.hub->documentSessions().setSelectedFeatureID(window.tree.e.id()); }, 0},
        {"a linked session arrives",
         [&] {
             // Sessions are keyed by the part's id, not by the id of the entry that links it. This
             // supplies the part that M's row was lacking.
             window.hub->documentSessions().modifyLinkedSessions([&](LinkedSessions& sessions) {
                 sessions[window.tree.m.id()] = partSession(window.tree.m);
             });
         },
         1},
        {"read-only", [&] { window.hub->setIsReadOnly(true); }, 1},
        {"documentVersion",
         [&] { Access::setDocumentVersion(*window.hub, window.hub->sceneSwitching().documentVersion() + 1); },
         1},
        {"a linked part's save state", [&] { window.sessionE->setHasUnsavedChanges(true); }, 1},
    };
    for (const auto& c : changes) {
        // A new counter for each case. With a shared one, the arriving session would also wake the
        // two selection builds still registered and count 3 instead of 1.
        const auto told = std::make_shared<int>(0);
        // Run for its reads alone: building the rows registers what they depend on, and the rows
        // themselves are dropped. It must come before the change to be told of it.
        build(told);
        c.make();
        c.make();  // a second change after the first notification finds no tracking left
        EXPECT_EQ(*told, c.expected) << c.change;
    }
    // The linked session that arrived shows its part.
    EXPECT_TRUE(child(FeatureTreeBuilder::buildRootNodes(*window.hub).at(0), 4).children.has_value());
}

// Names and ids a hostile or damaged file may hold: the rows come out as described, whatever the
// text, and a repeated id or a dangling sketch changes nothing but what the rules say.
TEST_F(FeatureTreeTest, HostileNamesAndIdsGiveTheRowsTheyDescribe) {
    const UUID shared = UUID::random();
    const std::string huge(10000, 'x');
    // Not valid UTF-8: the first two bytes never occur in it, and the last one starts a sequence
    // that is not continued. The name is expected back byte for byte.
    const std::string invalid = "\xff\xfe\xc3";
    const DOdi::Sketch first = square("", shared);
    const DOdi::Sketch second = square(invalid, shared);  // the same id again: the later one is shown
    const DOdi::Feature onShared = extrusion(huge, shared);
    const DOdi::Feature dangling = extrusion("", UUID::random());
    // Takes its id from onShared and uses the same sketch, giving two distinct features that
    // collide by id.
    const DOdi::Feature twin = DOdi::Feature(DOdi::Extrude(onShared.id(), "Twin", shared, 3, Angle::zero(), DOdi::BooleanOperation::join));
    const std::vector<FeatureTreeNode> rows = FeatureTreeBuilder::buildFeatureNodes({first, second, onShared, dangling, twin}, std::nullopt);
    // Five features give three rows. Both sketches share an id that extrusions use, so neither
    // gets a row at the top, and the dangling extrusion still does.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, huge);
    EXPECT_EQ(rows[0].accessibilityID(), "sidebar.feature." + huge);
    EXPECT_EQ(child(rows[0], 0).name, invalid);
    EXPECT_EQ(rows[1].name, "");
    EXPECT_EQ(rows[1].accessibilityID(), "sidebar.feature.");
    EXPECT_FALSE(rows[1].children);
    EXPECT_EQ(rows[2].id, rows[0].id);  // two features with one id: two rows with one id
    EXPECT_EQ(FeatureTreeNode::displayString(onShared), huge + " (5mm)");

    // An assembly whose entries repeat one id and whose instance names a part it lacks.
    const DOdi::PartV1_0 p = part(invalid);
    DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlinePart(p);
    // The random id belongs to no part in the assembly, so this instance cannot be shown.
    const DOdi::AssemblyEntry lostInstance = DOdi::AssemblyEntry::partInstance(UUID::random(), huge);
    const DOdi::Assembly assembly("A", {entry, lostInstance, entry}, {}, {});
    const std::vector<FeatureTreeNode> entries = FeatureTreeBuilder::buildAssemblyEntryNodes(assembly, nullptr, nullptr, std::nullopt);
    // Three entries give two rows: the lost instance is left out, while the repeated entry is
    // shown both times instead of being merged.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_EQ(entries[0].accessibilityID(), "sidebar.inlinePart." + invalid);
}

// A linked assembly whose file links itself: its rows show once more, without contents, instead
// of opening for ever.
TEST_F(FeatureTreeTest, AnAssemblyLinkedIntoItselfEnds) {
    const auto window = hub();
    const UUID key = UUID::random();
    // The assembly holds one entry, a link under the same key that the sessions below map back to
    // this very assembly. Following it without a stop would never finish.
    DOdi::Assembly looping{"Loop", {DOdi::AssemblyEntry::externalAssembly({"loop.zassembly", key, std::nullopt})}, {}, {}};
    const auto linked = assemblySession(looping);
    window->documentSessions().setLinkedSessions({{key, linked}});
    window->documentSessions().setPrimarySession(assemblySession(looping));
    const std::vector<FeatureTreeNode> roots = FeatureTreeBuilder::buildRootNodes(*window);
    ASSERT_EQ(roots.size(), 1u);
    const FeatureTreeNode& outer = child(roots[0], 0);
    // The name comes from the linked file, "loop.zassembly" without its extension, not from the
    // assembly's own name "Loop".
    EXPECT_EQ(outer.name, "loop");
    ASSERT_EQ(outer.children->size(), 1u);
    // The rows go root, loop, loop: the first link opens and shows its one entry, and the second
    // has an empty list, where the descent stops.
    EXPECT_TRUE(child(outer, 0).children->empty());
}

TEST(FeatureTreeNodes, DisplayStringsAndEquality) {
    const UUID sketchId = UUID::random();
    const auto extrude = [&](double height) {
        return DOdi::Feature(DOdi::Extrude(UUID::random(), "Boss", sketchId, height, Angle::zero(), DOdi::BooleanOperation::none));
    };
    EXPECT_EQ(FeatureTreeNode::displayString(extrude(10)), "Boss (10mm)");
    EXPECT_EQ(FeatureTreeNode::displayString(extrude(-5)), "Boss (-5mm)");
    // Heights are shown with at most one decimal, so 1.26 becomes 1.3, while whole values such as
    // 10 show no decimal part.
    EXPECT_EQ(FeatureTreeNode::displayString(extrude(1.26)), "Boss (1.3mm)");
    // Negative zero must lose its sign; otherwise a flat extrusion would read "-0mm".
    EXPECT_EQ(FeatureTreeNode::displayString(extrude(-0.0)), "Boss (0mm)");
    // Only the first seven characters are compared, up to the leading digit, which leaves the
    // exact form of so large a number open.
    EXPECT_EQ(FeatureTreeNode::displayString(extrude(1e300)).substr(0, 7), "Boss (1");
    EXPECT_EQ(FeatureTreeNode::displayString(extrude(std::numeric_limits<double>::infinity())), "Boss (infmm)");
    // The angle is held in radians and shown in degrees: pi gives 180.
    EXPECT_EQ(FeatureTreeNode::displayString(DOdi::Feature(DOdi::Revolve(UUID::random(), "Shaft", sketchId, Axis{{0, 0, 0}, {0, 0, 1}}, Angle::rad(Angle::pi),
                                                                          DOdi::BooleanOperation::none))),
              "Shaft (180\u00B0)");
    EXPECT_EQ(FeatureTreeNode::displayString(DOdi::Feature(square("Sketch"))), "Sketch");

    FeatureTreeNode a = FeatureTreeNode::mate("M", UUID::random(), false);
    FeatureTreeNode b = a;
    b.tooltip = "other";
    b.iconColor = Color::blue;
    // Equality leaves out the tooltip and the icon colour but counts the status text. A change to
    // the first two alone is therefore not seen by code that compares rows.
    EXPECT_EQ(a, b);
    b.statusText = "Not Saved";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.accessibilityID(), "sidebar.mate." + a.id.uuidString());
}

// ---- Context menus ----

std::vector<std::string> menuOf(const FeatureTreeNode& node, const EditorHub& hub) {
    std::vector<std::string> items;
    for (const ContextMenuAction& action : ContextMenuBuilder::actions(node, hub)) {
        std::string text = describe(action);
        items.push_back(text.substr(0, text.find('(')));
    }
    return items;
}

TEST_F(FeatureTreeTest, EveryRowKindOffersItsMenuAndNothingButTheLockWhenReadOnly) {
    using Items = std::vector<std::string>;
    AssemblyWindow window = assemblyWindow();
    // The mate is added to the fixture's tree and the document set again before the build;
    // otherwise there would be no mates section to take a menu from.
    window.tree.root.mates.push_back(DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::lock,
                                                        DOdi::GeometricReference(window.tree.entryP.id(), window.tree.p.features[1].id(),
                                                                                 DOdi::FaceSelector::extrudeTop()),
                                                        std::nullopt, std::nullopt, false));
    window.primary->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Root"), window.tree.root});
    // Kept by value for the whole test, because the references and pointers to rows below point
    // into it.
    const FeatureTreeNode root = FeatureTreeBuilder::buildRootNodes(*window.hub).at(0);
    const FeatureTreeNode& p = child(root, 0);
    const FeatureTreeNode& s = child(root, 1);
    const FeatureTreeNode& e = child(root, 2);
    const FeatureTreeNode& mates = root.children->back();
    ASSERT_EQ(mates.kind, NodeKind::mateSection);
    const EditorHub& hub = *window.hub;
    EXPECT_EQ(menuOf(root, hub), (Items{"showPartProperties"}));
    EXPECT_EQ(menuOf(p, hub), (Items{"showPartProperties", "separator", "renameEntry", "separator", "removeEntry"}));
    EXPECT_EQ(menuOf(child(s, 1), hub), (Items{"showPartProperties", "separator", "renameEntry", "separator", "removeEntry"}));
    // An external part has a file of its own, hence the command to open it in a new window, which
    // the sub-assembly rows below do not offer.
    EXPECT_EQ(menuOf(e, hub), (Items{"renameEntry", "openInNewWindow", "duplicateEntry", "separator", "removeEntry"}));
    EXPECT_EQ(menuOf(s, hub), (Items{"renameEntry", "duplicateEntry", "separator", "removeEntry"}));
    EXPECT_EQ(menuOf(child(root, 3), hub), (Items{"renameEntry", "duplicateEntry", "separator", "removeEntry"}));
    EXPECT_EQ(menuOf(mates, hub), Items{});
    EXPECT_EQ(menuOf(child(mates, 0), hub), (Items{"editMate", "flipMate", "deleteMate"}));
    // Features offer their commands only while their part is the one being edited.
    EXPECT_EQ(menuOf(child(p, 0), hub), Items{});
    // Selecting P's entry makes P the part being edited. The row is not rebuilt: the same node now
    // gets a menu because the hub is asked again.
    window.hub->documentSessions().setSelectedFeatureID(window.tree.entryP.id());
    EXPECT_EQ(menuOf(child(p, 0), hub), (Items{"editFeature", "separator", "deleteFeature"}));
    // The sketch beneath the extrusion can be deleted but offers no edit command.
    EXPECT_EQ(menuOf(child(child(p, 0), 0), hub), (Items{"deleteFeature"}));
    for (const ContextMenuAction& action : ContextMenuBuilder::actions(child(p, 0), hub)) {
        // Separators stand for no command, so their id is not checked. The others must carry the
        // row's id, which menuOf cuts away and so cannot show.
        if (action.kind != ContextMenuAction::Kind::separator) { EXPECT_EQ(action.id, child(p, 0).id); }
    }

    // P is still selected here, so the empty menu of its feature below is due to the lock and not
    // to the selection.
    window.hub->setIsReadOnly(true);
    EXPECT_EQ(menuOf(root, hub), (Items{"showPartProperties", "separator", "tryReadWrite", "forceOverrideLock"}));
    // Taking the address of child's result is valid because it refers to a node inside root, not
    // to a copy.
    for (const FeatureTreeNode* row : {&p, &s, &e, &mates, &child(mates, 0), &child(p, 0)}) {
        EXPECT_EQ(menuOf(*row, hub), Items{}) << row->name;
    }
}

}  // namespace
}  // namespace zintrel
