// The sidebar tree in a real document window with the real hub, as a user meets it: the rows of a
// part and their selection, opening a new item, renaming an entry of the wheel-axle assembly, the
// context menus of a document locked by another process and its lock commands, rows kept in place
// while the document changes, and menu commands whose row went away meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ShellTestSupport.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/FileLock.hpp"
#include "app/Workspace/FeatureTreeView.hpp"
#include "app/Workspace/ToolbarView.hpp"

namespace zintrel {
namespace {

using namespace shelltest;
using DOdi::ProfileSegment;

// Builds parts and assemblies in memory or in the test folder, shows them in a window, then
// clicks, renames and triggers menu actions on the tree's rows. Changes made through the hub are
// followed by settle() before rows are read again. Rows are looked up by an identifier made of a
// prefix and the shown name, so a renamed item is found under its new name and no longer under the
// old one. A base fixture covers plain parts, and two derived ones open the wheel-axle assembly
// and a locked file. Outcomes are read from the rows, the hub, the window state and the number of
// undo steps.
DOdi::Sketch sketchNamed(const std::string& name) {
    return DOdi::Sketch(UUID::random(), name, DOdi::SketchPlane::xy,
                        {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                         ProfileSegment::line({10, 10}, {0, 0})},
                        {}, {}, {});
}

// The extrude is given the sketch's id and not the sketch, so a test must also put the sketch
// itself among the part's features.
DOdi::Extrude extrudeOf(const std::string& name, const DOdi::Sketch& sketch) {
    return DOdi::Extrude(UUID::random(), name, sketch.id(), 5, Angle::zero(), DOdi::BooleanOperation::none);
}

class FeatureTreeViewTest : public ShellFixture {
protected:
    // Starts from the fixture's light set and swaps in the real tree and toolbar, the two views
    // these tests look at.
    static WindowViews treeViews() {
        WindowViews views = lightViews();
        views.makeFeatureTree = makeFeatureTreeView;
        views.makeToolbar = makeToolbarView;
        return views;
    }
    // Settles before returning, so callers can look up rows and change the document at once.
    RootWindow& openWithTree(std::vector<std::string> arguments = {}) {
        start(std::move(arguments), treeViews());
        RootWindow& window = openWindow();
        settle();
        return window;
    }
    static FeatureTreeView& treeOf(RootWindow& window) {
        auto* tree = window.findChild<FeatureTreeView*>("sidebar.featureTree");
        EXPECT_NE(tree, nullptr);
        return *tree;
    }
    static void click(FeatureTreeView& tree, const QModelIndex& index) {
        ASSERT_TRUE(index.isValid());
        // The click goes to the viewport at the centre of the row's visual rectangle, so the row
        // must first be scrolled into view.
        tree.scrollTo(index);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(index).center());
        settle();
    }
    // Separators become "|", so one list comparison checks texts, order and grouping. A null menu
    // gives an empty list, which lets a test treat a row without a menu like any other.
    static QStringList menuTexts(QMenu* menu) {
        QStringList texts;
        if (menu == nullptr) return texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("|") : action->text());
        return texts;
    }
    // Matches the exact text and returns null when no action has it, so a caller can check that a
    // command is there before using it.
    static QAction* menuAction(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    // The part [Sketch A, Extrude B on A, Sketch C] in a new window's part document.
    struct PartABC {
        DOdi::Sketch a = sketchNamed("A");
        // Members are initialised in declaration order, so a already exists when b takes its id.
        // Moving b above a would read an unbuilt sketch.
        DOdi::Extrude b = extrudeOf("B", a);
        DOdi::Sketch c = sketchNamed("C");
    };
    static void showPart(RootWindow& window, const PartABC& features) {
        window.hub()->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
            // Replaces the whole feature list, so whatever the new part held before is gone.
            part.features = {features.a, features.b, features.c};
        });
        settle();
    }
};

TEST_F(FeatureTreeViewTest, APartShowsItsRowsWithTheRootOpenAndSelected) {
    RootWindow& window = openWithTree();
    const PartABC part;
    showPart(window, part);
    FeatureTreeView& tree = treeOf(window);
    EXPECT_EQ(tree.model()->headerData(0, Qt::Horizontal).toString(), QString("Features"));
    const QModelIndex root = tree.indexOfIdentifier("sidebar.documentRoot");
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(tree.isExpanded(root));
    // The root is expected to be current without a click, and the selection model must agree,
    // since a current row need not be a selected one.
    EXPECT_EQ(tree.currentIndex(), root);
    EXPECT_TRUE(tree.selectionModel()->isSelected(root));
    const QModelIndex b = tree.indexOfIdentifier("sidebar.feature.B");
    const QModelIndex a = tree.indexOfIdentifier("sidebar.feature.A");
    const QModelIndex c = tree.indexOfIdentifier("sidebar.feature.C");
    ASSERT_TRUE(b.isValid() && a.isValid() && c.isValid());
    EXPECT_EQ(b.parent(), root);
    // A is stored beside B in the part's feature list but appears below B, which extrudes it. C is
    // used by no extrude and so stays directly under the root.
    EXPECT_EQ(a.parent(), b);
    EXPECT_EQ(c.parent(), root);
    EXPECT_LT(b.row(), c.row());
    // An extrude that was already part of the shown document starts closed, unlike the newly
    // created one in a later test.
    EXPECT_FALSE(tree.isExpanded(b));
    EXPECT_EQ(b.data(FeatureTreeView::identifierRole).toString(), QString("sidebar.feature.B"));
    EXPECT_EQ(root.data(Qt::DisplayRole).toString(), QString("Part 1"));
    EXPECT_FALSE(b.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(c.data(Qt::ToolTipRole).toString(), QString());
}

TEST_F(FeatureTreeViewTest, ClickingARowSelectsItAndTheToolbarFollows) {
    RootWindow& window = openWithTree();
    const PartABC part;
    showPart(window, part);
    FeatureTreeView& tree = treeOf(window);
    // A lies below B, so B has to be open before A has a rectangle to click. The expansion is made
    // on the view, and the controller is then expected to know of it.
    tree.setExpanded(tree.indexOfIdentifier("sidebar.feature.B"), true);
    settle();
    EXPECT_TRUE(tree.controller().isExpanded(part.b.id()));

    click(tree, tree.indexOfIdentifier("sidebar.feature.A"));
    EXPECT_EQ(window.hub()->documentSessions().selectedFeatureID(), part.a.id());
    auto* toolbar = window.findChild<ToolbarView*>("toolbar.items");
    ASSERT_NE(toolbar, nullptr);
    // Selecting a sketch switches the toolbar to the sketch layout. The click on the root below
    // clears the selected feature and brings the part layout back.
    EXPECT_EQ(toolbar->layout(), ToolbarLayout::sketch);
    ASSERT_NE(toolbar->itemAction("toolbar.tool.select"), nullptr);
    EXPECT_TRUE(toolbar->itemAction("toolbar.tool.select")->isChecked());

    click(tree, tree.indexOfIdentifier("sidebar.documentRoot"));
    EXPECT_EQ(window.hub()->documentSessions().selectedFeatureID(), std::nullopt);
    EXPECT_EQ(toolbar->layout(), ToolbarLayout::part);
}

TEST_F(FeatureTreeViewTest, ANewlyCreatedExtrudeOpensOnItsSketch) {
    RootWindow& window = openWithTree();
    const PartABC part;
    showPart(window, part);
    // D uses C, which so far stood directly under the root, so adding D also makes C move down a
    // level.
    const DOdi::Extrude d = extrudeOf("D", part.c);
    window.hub()->documentSessions().modifyCurrentPart(
        [&](DOdi::PartV1_0& shown) { shown.features.push_back(d); });
    // Set after D is in the part but before settle(), so that the tree meets the new row and the
    // mark together.
    window.hub()->documentSessions().setNewlyCreatedFeatureID(d.id());
    settle();
    FeatureTreeView& tree = treeOf(window);
    const QModelIndex row = tree.indexOfIdentifier("sidebar.feature.D");
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(tree.isExpanded(row));
    EXPECT_EQ(tree.model()->index(0, 0, row).data(FeatureTreeView::identifierRole).toString(), QString("sidebar.feature.C"));
    // The mark is used up once the row has been opened. If it stayed, a later rebuild could open
    // the row again after the user closed it.
    EXPECT_EQ(window.hub()->documentSessions().newlyCreatedFeatureID(), std::nullopt);
}

// A rebuild keeps what the user set up: the open rows, the selected row, the scroll position.
TEST_F(FeatureTreeViewTest, ADocumentChangeKeepsOpenRowsSelectionAndScroll) {
    RootWindow& window = openWithTree();
    window.hub()->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        // Adds sixty sketch and extrude pairs. Each sketch sits below its extrude, so sixty closed
        // rows stand under the root, far more than a tree 300 pixels high can show.
        for (int i = 0; i < 60; ++i) {
            const DOdi::Sketch sketch = sketchNamed("S" + std::to_string(i));
            part.features.push_back(sketch);
            part.features.push_back(extrudeOf("E" + std::to_string(i), sketch));
        }
    });
    settle();
    FeatureTreeView& tree = treeOf(window);
    tree.resize(250, 300);
    const QModelIndex e40 = tree.indexOfIdentifier("sidebar.feature.E40");
    tree.setExpanded(e40, true);
    // The first child of E40 is S40, the sketch it extrudes. Selecting it needs both an open row
    // and a scrolled view, the two things that have to survive the change.
    click(tree, tree.model()->index(0, 0, e40));
    const int scroll = tree.verticalScrollBar()->value();
    // Guards the comparison at the end: with a scroll value of 0, a view that jumped back to the
    // top would pass unnoticed.
    ASSERT_GT(scroll, 0);
    const std::optional<UUID> selected = window.hub()->documentSessions().selectedFeatureID();

    window.hub()->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        part.features[1].setName("Renamed");  // E0
        // The rename happens above the selected row without adding a row, and the new sketch comes
        // last. The number of rows above S40 stays the same, so the scroll value can be compared
        // exactly.
        part.features.push_back(sketchNamed("Last"));
    });
    settle();
    EXPECT_TRUE(tree.isExpanded(tree.indexOfIdentifier("sidebar.feature.E40")));
    EXPECT_EQ(window.hub()->documentSessions().selectedFeatureID(), selected);
    // Checks the view's own current row besides the id held by the hub, since a rebuild could keep
    // one and lose the other.
    EXPECT_EQ(tree.nodeAt(tree.currentIndex())->name, "S40");
    EXPECT_EQ(tree.verticalScrollBar()->value(), scroll);
    EXPECT_TRUE(tree.indexOfIdentifier("sidebar.feature.Renamed").isValid());
}

// A double click edits an extrude (the window opens its wizard on it) and does nothing on a sketch.
TEST_F(FeatureTreeViewTest, ADoubleClickEditsAnExtrude) {
    RootWindow& window = openWithTree();
    const PartABC part;
    showPart(window, part);
    FeatureTreeView& tree = treeOf(window);
    const QModelIndex c = tree.indexOfIdentifier("sidebar.feature.C");
    // The sketch goes first because editing the extrude sets isEditingFeature, and a wrong
    // reaction to the sketch could not be seen after that.
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(c).center());
    settle();
    EXPECT_FALSE(window.state().isEditingFeature.get());
    const QModelIndex b = tree.indexOfIdentifier("sidebar.feature.B");
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(b).center());
    settle();
    EXPECT_TRUE(window.state().isEditingFeature.get());
    EXPECT_TRUE(window.state().isShowingExtrudeWizard.get());
    // Stops the test here when no feature is being edited, as the next line reads through the
    // pointer.
    ASSERT_TRUE(window.state().editingFeature.get());
    EXPECT_EQ(window.state().editingFeature.get()->id(), part.b.id());
}

// Names as users and files bring them: very long, with slashes, emoji and line breaks, or empty.
TEST_F(FeatureTreeViewTest, UnusualNamesShowAsTheyAre) {
    RootWindow& window = openWithTree();
    const std::vector<std::string> names{std::string(10'000, 'x'), "a/b\\c", "\U0001F680 Sketch", "Line\nBreak", ""};
    window.hub()->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        for (const std::string& name : names) part.features.push_back(sketchNamed(name));
    });
    settle();
    FeatureTreeView& tree = treeOf(window);
    for (const std::string& name : names) {
        // The trace is cut to 20 characters so that the name of ten thousand does not flood a
        // failure message.
        SCOPED_TRACE(name.substr(0, 20));
        // The identifier carries the name unchanged, so the row with the empty name is found under
        // the bare prefix.
        const QModelIndex row = tree.indexOfIdentifier(QString::fromStdString("sidebar.feature." + name));
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(Qt::DisplayRole).toString().toStdString(), name);
        // A row with an empty name or a line break must still take up space, or it could not be
        // clicked.
        EXPECT_FALSE(tree.visualRect(row).isEmpty());
    }
    tree.grab();  // every row paints
}

class WheelAxleTreeTest : public FeatureTreeViewTest {
protected:
    RootWindow& openWheelAxle() {
        RootWindow& window = openWithTree({"--ui-testing", "--assembly-wheel-axle"});
        // Waits for the assembly itself, since the window can be there before its document is
        // loaded.
        EXPECT_TRUE(wait([&] { return window.hub()->currentAssembly().has_value(); }));
        settle();
        return window;
    }
    // Tests compare this count before and after an action, so a command that changes nothing but
    // still records a step is caught as well.
    static std::size_t undoSteps(RootWindow& window) {
        return window.hub()->undoCheckpoints().undoManager().undoStack().size();
    }
    // Chooses "Rename" on the row and types `text` into its field.
    QLineEdit* startRename(FeatureTreeView& tree, const QString& identifier, const QString& text) {
        // The menu is made without a parent, so the pointer here owns it. It lives until this
        // helper returns, which keeps the action valid while it is triggered.
        std::unique_ptr<QMenu> menu(tree.makeContextMenu(tree.indexOfIdentifier(identifier), nullptr));
        EXPECT_NE(menu, nullptr);
        if (!menu) return nullptr;
        QAction* rename = menuAction(menu.get(), "Rename");
        EXPECT_NE(rename, nullptr);
        if (!rename) return nullptr;
        rename->trigger();
        settle();
        // The field is fetched from the tree only after settle(), once choosing the command has
        // had time to open it.
        auto* field = qobject_cast<QLineEdit*>(tree.renameField());
        EXPECT_NE(field, nullptr);
        if (!field) return nullptr;
        EXPECT_EQ(field->objectName(), QString("sidebar.renameField"));
        EXPECT_EQ(field->placeholderText(), QString("Name"));
        field->setText(text);
        // Setting the text from code does not send textEdited, which Qt keeps for typing, so the
        // signal is sent by hand to let the controller learn the text.
        Q_EMIT field->textEdited(text);
        return field;
    }
};

TEST_F(WheelAxleTreeTest, RenameTrimsAndCommitsOnceAsOneUndoStep) {
    RootWindow& window = openWheelAxle();
    FeatureTreeView& tree = treeOf(window);
    ASSERT_TRUE(tree.indexOfIdentifier("sidebar.inlinePart.Wheel").isValid());
    const std::size_t before = undoSteps(window);
    QLineEdit* field = startRename(tree, "sidebar.inlinePart.Wheel", "  Rim\t");
    ASSERT_NE(field, nullptr);
    // The controller keeps the draft exactly as typed. The blanks go only on commit, where the row
    // becomes "Rim".
    EXPECT_EQ(tree.controller().renameText(), "  Rim\t");
    QTest::keyClick(field, Qt::Key_Return);
    // The focus leaving the field right after ends nothing more.
    QFocusEvent focusOut(QEvent::FocusOut);
    // Return has already committed, and losing focus could commit a second time. That would show
    // as two more undo steps instead of one.
    QApplication::sendEvent(field, &focusOut);
    settle();
    EXPECT_EQ(undoSteps(window), before + 1);
    EXPECT_TRUE(tree.indexOfIdentifier("sidebar.inlinePart.Rim").isValid());
    EXPECT_FALSE(tree.indexOfIdentifier("sidebar.inlinePart.Wheel").isValid());
    EXPECT_EQ(tree.renameField(), nullptr);
    EXPECT_EQ(tree.controller().renamingNodeID(), std::nullopt);
}

TEST_F(WheelAxleTreeTest, BlankOrUnchangedNamesRenameNothing) {
    RootWindow& window = openWheelAxle();
    FeatureTreeView& tree = treeOf(window);
    const std::size_t before = undoSteps(window);
    // The first text trims to nothing and the other two to the current name "Wheel", so none of
    // them is a new name. The row keeps its identifier, and the next pass can start from it again.
    for (const QString& text : {QString("   "), QString("Wheel "), QString("\tWheel")}) {
        SCOPED_TRACE(text.toStdString());
        QLineEdit* field = startRename(tree, "sidebar.inlinePart.Wheel", text);
        ASSERT_NE(field, nullptr);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(undoSteps(window), before);
        EXPECT_TRUE(tree.indexOfIdentifier("sidebar.inlinePart.Wheel").isValid());
    }
}

// The entry goes away, or the document is locked, while its rename field is open: nothing is
// renamed and no undo step is taken.
TEST_F(WheelAxleTreeTest, ARenameOfAGoneEntryOrInALockedDocumentChangesNothing) {
    RootWindow& window = openWheelAxle();
    FeatureTreeView& tree = treeOf(window);
    const std::size_t before = undoSteps(window);
    QLineEdit* field = startRename(tree, "sidebar.inlinePart.Axle", "Shaft");
    ASSERT_NE(field, nullptr);
    // Copied by value while the row exists, because the node is used again below after its entry
    // has been removed.
    const FeatureTreeNode axle = *tree.nodeAt(tree.indexOfIdentifier("sidebar.inlinePart.Axle"));
    // Locked only after the field is open, so it is the commit that has to refuse, not the opening
    // of the menu.
    window.hub()->setIsReadOnly(true);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(undoSteps(window), before);
    EXPECT_TRUE(tree.indexOfIdentifier("sidebar.inlinePart.Axle").isValid());
    // Unlocked again, since the second half needs a menu that offers Rename.
    window.hub()->setIsReadOnly(false);
    settle();

    // Gone: its rename ends when the row leaves the tree.
    field = startRename(tree, "sidebar.inlinePart.Axle", "Shaft");
    ASSERT_NE(field, nullptr);
    window.hub()->documentSessions().modifyCurrentDocument([&](DOdi::DocumentV1_0& document) {
        // Removes the entry from the document directly, not through a command of the tree, so the
        // rename has to end by the tree's own update.
        AssemblyEditing::removeEntry(std::get<DOdi::Assembly>(document.content), axle.id);
    });
    settle();
    // A fresh baseline, so that a step recorded by the removal itself cannot be taken for one made
    // by the late commit.
    const std::size_t afterRemoval = undoSteps(window);
    EXPECT_EQ(tree.controller().renamingNodeID(), std::nullopt);
    EXPECT_EQ(tree.renameField(), nullptr);
    // A commit arriving late for the row still renames nothing.
    tree.controller().beginRename(axle);
    // With the row gone there is no field to type into, so begin, text and commit are given to the
    // controller directly, in the order a field would cause them.
    tree.controller().setRenameText("Shaft");
    tree.controller().commitRename(axle);
    EXPECT_EQ(undoSteps(window), afterRemoval);
}

TEST_F(WheelAxleTreeTest, MenusOfEachRowKindWithTheirDestructiveCommands) {
    RootWindow& window = openWheelAxle();
    FeatureTreeView& tree = treeOf(window);
    // Each call builds a menu, reads its texts and deletes it, so it reflects the document at the
    // time of the call.
    const auto texts = [&](const QString& identifier) {
        std::unique_ptr<QMenu> menu(tree.makeContextMenu(tree.indexOfIdentifier(identifier), nullptr));
        return menuTexts(menu.get());
    };
    EXPECT_EQ(texts("sidebar.documentRoot"), QStringList({"Properties"}));
    EXPECT_EQ(texts("sidebar.inlinePart.Wheel"), QStringList({"Properties", "|", "Rename", "|", "Remove"}));
    // The features of a part not being edited offer nothing; selecting the part offers them.
    const QModelIndex wheel = tree.indexOfIdentifier("sidebar.inlinePart.Wheel");
    // The first child of the part row is its extrude, and that extrude's first child is its
    // sketch, which is used further down.
    const QModelIndex extrude = tree.model()->index(0, 0, wheel);
    EXPECT_TRUE(menuTexts(std::unique_ptr<QMenu>(tree.makeContextMenu(extrude, nullptr)).get()).isEmpty());
    click(tree, wheel);
    std::unique_ptr<QMenu> featureMenu(tree.makeContextMenu(extrude, nullptr));
    EXPECT_EQ(menuTexts(featureMenu.get()), QStringList({"Edit", "|", "Delete"}));
    QAction* remove = menuAction(featureMenu.get(), "Delete");
    ASSERT_NE(remove, nullptr);
    // The property marks commands that take something away. It is set on Delete and Remove, and
    // Edit must not carry it.
    EXPECT_TRUE(remove->property("destructive").toBool());
    EXPECT_EQ(remove->objectName(), QString("contextMenu.deleteFeature"));
    EXPECT_FALSE(menuAction(featureMenu.get(), "Edit")->property("destructive").toBool());
    std::unique_ptr<QMenu> sketchMenu(tree.makeContextMenu(tree.model()->index(0, 0, extrude), nullptr));
    // A sketch has no Edit, in line with a double click on it doing nothing, and so it has no
    // separator either.
    EXPECT_EQ(menuTexts(sketchMenu.get()), QStringList({"Delete"}));
    std::unique_ptr<QMenu> partMenu(tree.makeContextMenu(wheel, nullptr));
    EXPECT_TRUE(menuAction(partMenu.get(), "Remove")->property("destructive").toBool());
}

// A command chosen after its row went away (the document changed while the menu was open) does
// nothing: here the part is removed under an open menu whose "Remove" is then chosen.
TEST_F(WheelAxleTreeTest, ACommandWhoseRowWentAwayDoesNothing) {
    RootWindow& window = openWheelAxle();
    FeatureTreeView& tree = treeOf(window);
    const QModelIndex wheel = tree.indexOfIdentifier("sidebar.inlinePart.Wheel");
    // Taken while the row is still in the tree, as the index no longer leads to the node once the
    // part is removed.
    const UUID wheelID = tree.nodeAt(wheel)->id;
    std::unique_ptr<QMenu> menu(tree.makeContextMenu(wheel, nullptr));
    ASSERT_NE(menu, nullptr);
    window.hub()->assemblyEditing().removeAssemblyEntry(wheelID);
    settle();
    // Both baselines are taken after the removal, so only what the stale menu does can change
    // them.
    const std::size_t steps = undoSteps(window);
    const std::size_t entries = window.hub()->currentAssembly()->entries.size();
    menuAction(menu.get(), "Remove")->trigger();
    // Rename would leave no trace in the entries or undo steps until it is committed, so the
    // controller is asked below whether a rename has begun.
    menuAction(menu.get(), "Rename")->trigger();
    settle();
    EXPECT_EQ(undoSteps(window), steps);
    EXPECT_EQ(window.hub()->currentAssembly()->entries.size(), entries);
    EXPECT_EQ(tree.controller().renamingNodeID(), std::nullopt);

    // A document locked meanwhile: the row stays but no longer offers the command.
    std::unique_ptr<QMenu> axleMenu(tree.makeContextMenu(tree.indexOfIdentifier("sidebar.inlinePart.Axle"), nullptr));
    // The menu was built while the document could be edited, so Remove is still in it. Whether it
    // may run has to be decided when it is chosen.
    window.hub()->setIsReadOnly(true);
    menuAction(axleMenu.get(), "Remove")->trigger();
    settle();
    EXPECT_EQ(window.hub()->currentAssembly()->entries.size(), entries);
}

// The window closes while a row's context menu is open (the menu's event loop runs the closing, which
// takes the tree and its menu with it): nothing is deleted twice or touched after it went.
TEST_F(WheelAxleTreeTest, TheWindowClosingUnderAnOpenContextMenuTakesTheMenuWithIt) {
    // The pointer turns null by itself when the window is destroyed, which both the timer below
    // and the final wait rely on.
    QPointer<RootWindow> window = &openWheelAxle();
    FeatureTreeView& tree = treeOf(*window);
    const QModelIndex wheel = tree.indexOfIdentifier("sidebar.inlinePart.Wheel");
    tree.scrollTo(wheel);
    QPointer<QMenu> shown;
    // Remembers that a menu did appear. The pointer to it is null again once the menu is destroyed
    // and could not tell that from a menu never shown.
    bool seen = false;
    int polls = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timer can fire again after the window has gone, so there is nothing left to close
        // then.
        if (!window) return;
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Runs inside the menu's own event loop, where the open menu is the active popup.
        seen = seen || shown;
        // Closed in any case at last, so that a failing test ends.
        if (shown || ++polls > 500) window->close();
    });
    // A poll each 10 ms and more than 500 of them before giving up make a limit of about five
    // seconds.
    poll.start(10);
    // Does not return until the menu's event loop ends, so the timer has to be running before this
    // line.
    Q_EMIT tree.customContextMenuRequested(tree.visualRect(wheel).center());
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(wait([&] { return window.isNull(); }));
    // The menu must be destroyed along with the window, not merely hidden.
    EXPECT_TRUE(shown.isNull());
}

// With ZINTREL_SCREENSHOTS naming a folder, the wheel-axle tree is written there as a picture.
TEST_F(WheelAxleTreeTest, TheTreeCanBeLookedAt) {
    const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS");
    if (screenshots == nullptr) GTEST_SKIP() << "set ZINTREL_SCREENSHOTS to a folder to write the tree's picture";
    RootWindow& window = openWheelAxle();
    FeatureTreeView& tree = treeOf(window);
    tree.expandAll();
    click(tree, tree.indexOfIdentifier("sidebar.inlinePart.Wheel"));
    window.hub()->setHasUnsavedChanges(true);
    settle();
    // Saving gives false when the picture cannot be written, for example into a folder that does
    // not exist, and the test then fails.
    EXPECT_TRUE(tree.grab().save(QDir(screenshots).filePath("tree-wheel-axle.png")));
}

// An assembly whose sub-assembly is a file of its own: the sub-assembly's rows are namespaced, and
// an extrude inside it offers only Delete (its row id is not the feature's own), once its part is
// the one being edited.
TEST_F(FeatureTreeViewTest, AnExternalSubAssemblysRowsAreNamespaced) {
    const DOdi::Sketch sketch = sketchNamed("Inner Sketch");
    const DOdi::Extrude extrude = extrudeOf("Inner Extrude", sketch);
    const DOdi::PartV1_0 inner(UUID::random(), "Inner", {sketch, extrude}, {}, DOdi::UnitSystem::mmgs, {});
    // The sub-assembly is written before the main file that links to it, in the same folder, since
    // the link names it by its bare file name.
    FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Sub"),
                                          DOdi::Assembly{"Sub", {DOdi::AssemblyEntry::inlinePart(inner)}, {}, {}}},
                       folder.path() / "sub.zassembly");
    const DOdi::AssemblyEntry link = DOdi::AssemblyEntry::externalAssembly({"sub.zassembly", UUID::random(), std::nullopt});
    const fs::path mainFile = folder.path() / "main.zassembly";
    FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Main"), DOdi::Assembly{"Main", {link}, {}, {}}}, mainFile);

    RootWindow& window = openWithTree();
    window.openURL(mainFile);
    FeatureTreeView& tree = treeOf(window);
    ASSERT_TRUE(wait([&] {
        // Settles on each poll, because the rows of the linked file come only after that file has
        // been loaded too.
        settle();
        return tree.indexOfIdentifier("sidebar.feature.Inner Extrude").isValid();
    }));
    const QModelIndex row = tree.indexOfIdentifier("sidebar.feature.Inner Extrude");
    const FeatureTreeNode node = *tree.nodeAt(row);
    EXPECT_EQ(node.featureID, extrude.id());
    // The node holds two ids: featureID is the extrude's own, while id belongs to the row and
    // differs, since the same file may be linked more than once.
    EXPECT_NE(node.id, extrude.id());
    // The sub-assembly's row takes the id of the linking entry. Its identifier ends in "sub", like
    // the file name without its extension, and not in the stored name "Sub".
    EXPECT_EQ(tree.nodeAt(tree.indexOfIdentifier("sidebar.subAssembly.sub"))->id, link.id());
    EXPECT_TRUE(tree.makeContextMenu(row, nullptr) == nullptr);  // its part is not being edited
    // Opens the sub-assembly first and then the part inside it, so that the extrude's row can be
    // reached by the click.
    tree.setExpanded(row.parent().parent(), true);
    tree.setExpanded(row.parent(), true);
    click(tree, row);
    // The selection holds the row's id, not the extrude's own id, so code that looks up the
    // feature has to use featureID.
    EXPECT_EQ(window.hub()->documentSessions().selectedFeatureID(), node.id);
    std::unique_ptr<QMenu> menu(tree.makeContextMenu(row, nullptr));
    // The separator that stands between Edit and Delete remains when Edit is not offered, so the
    // list begins with it.
    EXPECT_EQ(menuTexts(menu.get()), QStringList({"|", "Delete"}));
}

class LockedTreeTest : public FeatureTreeViewTest {
protected:
    // A part saved in the test folder and locked by another live process, opened in a window.
    RootWindow& openLocked(fs::path& file) {
        // Hands the path back through the parameter, because a test may need it to find the lock
        // file.
        file = savedPart("locked.zpart", "Bracket");
        // The lock is taken before the file is opened, so the load already finds it and the
        // document starts read-only.
        FileLockManager().acquireLock(file, "ANOTHER-PROCESS", sessiontest::livePeerProcess);
        RootWindow& window = openWithTree();
        window.openURL(file);
        EXPECT_TRUE(waitForLoad(window));
        settle();
        EXPECT_TRUE(window.hub()->isReadOnly());
        return window;
    }
};

TEST_F(LockedTreeTest, ALockedDocumentOffersOnlyTheLockCommandsAndForceOverrideFreesIt) {
    fs::path file;
    RootWindow& window = openLocked(file);
    FeatureTreeView& tree = treeOf(window);
    std::unique_ptr<QMenu> rootMenu(tree.makeContextMenu(tree.indexOfIdentifier("sidebar.documentRoot"), nullptr));
    EXPECT_EQ(menuTexts(rootMenu.get()), QStringList({"Properties", "|", "Try Read/Write", "Force Override"}));
    const QModelIndex feature = tree.model()->index(0, 0, tree.indexOfIdentifier("sidebar.documentRoot"));
    ASSERT_TRUE(feature.isValid());
    // A feature row gets no menu at all here, not an empty one, while the root keeps Properties
    // and gains the lock commands.
    EXPECT_EQ(tree.makeContextMenu(feature, nullptr), nullptr);
    for (const char* name : {"toolbar.newSketch", "toolbar.convertToAssembly"}) {
        EXPECT_FALSE(window.findChild<QAction*>(name)->isEnabled()) << name;
    }
    // Export stays available, since it does not change the locked document.
    EXPECT_TRUE(window.findChild<QAction*>("toolbar.export")->isEnabled());
    EXPECT_EQ(tree.indexOfIdentifier("sidebar.documentRoot").parent(), QModelIndex());

    // Try Read/Write fails while the other process holds a fresh lock; Force Override takes it.
    menuAction(rootMenu.get(), "Try Read/Write")->trigger();
    settle();
    EXPECT_TRUE(window.hub()->isReadOnly());
    // Taken from the same menu as the failed try: the document is still read-only, so the command
    // still applies.
    menuAction(rootMenu.get(), "Force Override")->trigger();
    settle();
    EXPECT_FALSE(window.hub()->isReadOnly());
    // Built anew, because the earlier menu still lists the lock commands from the time the
    // document was locked.
    std::unique_ptr<QMenu> freed(tree.makeContextMenu(tree.indexOfIdentifier("sidebar.documentRoot"), nullptr));
    EXPECT_EQ(menuTexts(freed.get()), QStringList({"Properties"}));
    std::unique_ptr<QMenu> featureMenu(tree.makeContextMenu(feature, nullptr));
    EXPECT_FALSE(menuTexts(featureMenu.get()).isEmpty());
    EXPECT_TRUE(window.findChild<QAction*>("toolbar.newSketch")->isEnabled());
}

TEST_F(LockedTreeTest, AFailingForceOverrideLeavesTheDocumentReadOnlyWithoutAMessage) {
    fs::path file;
    RootWindow& window = openLocked(file);
    // A folder where the lock file goes: the lock cannot be written, whoever runs the test.
    const fs::path lock = FileLockManager::lockFileURL(file);
    // The existing lock file has to go first, as a folder cannot be created where a file stands.
    fs::remove(lock);
    // The inner folder keeps the outer one from being empty, so a plain remove cannot clear the
    // way for a new lock file.
    fs::create_directories(lock / "occupied");
    FeatureTreeView& tree = treeOf(window);
    std::unique_ptr<QMenu> rootMenu(tree.makeContextMenu(tree.indexOfIdentifier("sidebar.documentRoot"), nullptr));
    menuAction(rootMenu.get(), "Force Override")->trigger();
    settle();
    EXPECT_TRUE(window.hub()->isReadOnly());
    // The failure may surface neither as the window's error message nor as a message box under the
    // tree. The document staying read-only is its only sign.
    EXPECT_EQ(window.state().errorMessage.get(), std::nullopt);
    EXPECT_EQ(tree.findChild<QMessageBox*>(), nullptr);
    // The folder is not empty, so it takes remove_all to clear the lock's path again.
    fs::remove_all(lock);
}

}  // namespace
}  // namespace zintrel
