// The toolbar in a real document window, as a user meets it: the items of each context, the
// read-only rule, the pressed tool following clicks, and the commands reaching the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <set>
#include <string>

#include "ShellTestSupport.hpp"
#include "Support/HubTestSupport.hpp"
#include "SharedUIModel/UIModel/ConstraintDefinitions.hpp"
#include "SharedUIModel/UIModel/PlatformIcon.hpp"
#include "app/Workspace/SymbolIcons.hpp"
#include "app/Workspace/ToolbarView.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {
namespace {

using namespace shelltest;

// Tests change the hub or trigger actions, call settle, and then read the toolbar. Widgets are
// looked up by object name in the window, so a test needs no access to how the toolbar is built.
class ToolbarViewTest : public ShellFixture {
protected:
    // Starts the shell with the light views and only the toolbar's factory replaced by the real
    // one. The factory has to be set before start receives the views, and the window is settled
    // before a test gets it.
    RootWindow& openWithToolbar() {
        WindowViews views = lightViews();
        views.makeToolbar = makeToolbarView;
        start({}, views);
        RootWindow& window = openWindow();
        settle();
        return window;
    }
    // The reference belongs to the window and is valid as long as that is. A non-fatal check is
    // used because gtest's fatal ones return without a value and so do not compile in a function
    // that returns one.
    static ToolbarView& toolbarOf(RootWindow& window) {
        auto* view = window.findChild<ToolbarView*>("toolbar.items");
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // Gives null when the current layout has no such item, which the tests use to show that an
    // item is absent. Hidden children would still be found, so null means more than not visible.
    static QAction* action(RootWindow& window, const char* name) { return window.findChild<QAction*>(name); }
};

TEST_F(ToolbarViewTest, APartDocumentShowsItsThreeItemsNamedOnActionAndButton) {
    RootWindow& window = openWithToolbar();
    ToolbarView& toolbar = toolbarOf(window);
    EXPECT_EQ(toolbar.layout(), ToolbarLayout::part);
    for (const char* name : {"toolbar.newSketch", "toolbar.convertToAssembly", "toolbar.export"}) {
        SCOPED_TRACE(name);
        // Action and button carry the same object name; the type given to findChild is what tells
        // them apart.
        QAction* item = action(window, name);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        auto* button = window.findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr);
        // With the action as its default, the button takes text, icon, enabled and checked state
        // from it, so the checks on actions in the other tests speak for the buttons too.
        EXPECT_EQ(button->defaultAction(), item);
        EXPECT_FALSE(item->icon().isNull());
    }
    EXPECT_EQ(action(window, "toolbar.newSketch")->toolTip(), QString("Create a new sketch on a plane"));
    EXPECT_EQ(action(window, "toolbar.tool.select"), nullptr);

    // The flags read next belong to the window's state, so they show that the command has left the
    // toolbar and reached the window.
    action(window, "toolbar.newSketch")->trigger();
    EXPECT_TRUE(window.state().isShowingSketchCreationWizard.get());
    action(window, "toolbar.export")->trigger();
    EXPECT_TRUE(window.state().isShowingExportWizard.get());
}

TEST_F(ToolbarViewTest, ReadOnlyDisablesAllButExportAndFollowsTheLock) {
    RootWindow& window = openWithToolbar();
    // The lock is set on the hub and not on the toolbar, so the toolbar has to pick the change up
    // by itself. The actions are fetched anew after each settle, which holds whether the toolbar
    // updates them or builds new ones.
    window.hub()->setIsReadOnly(true);
    settle();
    EXPECT_FALSE(action(window, "toolbar.newSketch")->isEnabled());
    EXPECT_FALSE(action(window, "toolbar.convertToAssembly")->isEnabled());
    EXPECT_TRUE(action(window, "toolbar.export")->isEnabled());
    // Lifting the lock must bring the items back without a change of document or layout.
    window.hub()->setIsReadOnly(false);
    settle();
    EXPECT_TRUE(action(window, "toolbar.newSketch")->isEnabled());
}

TEST_F(ToolbarViewTest, AnAssemblyEnablesAddMateFromTwoEntries) {
    RootWindow& window = openWithToolbar();
    const std::shared_ptr<EditorHub>& hub = window.hub();
    // The new document takes the place of the part in the same window, so window and hub stay in
    // use and the toolbar has to change its layout.
    hub->windowDocuments().newDocument(DocumentType::assembly);
    settle();
    ToolbarView& toolbar = toolbarOf(window);
    EXPECT_EQ(toolbar.layout(), ToolbarLayout::assembly);
    ASSERT_NE(action(window, "toolbar.addMate"), nullptr);
    // Holds three readings, for 0, 1 and 2 entries. The first is taken before the loop and one
    // follows each added part, which gives false, false, true.
    std::vector<bool> enabled{action(window, "toolbar.addMate")->isEnabled()};
    for (int i = 0; i < 2; ++i) {
        hub->assemblyEditing().addInlinePart();
        settle();
        enabled.push_back(action(window, "toolbar.addMate")->isEnabled());
    }
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, true}));

    // The Add Part menu's first entry adds an inline part.
    const std::vector<QAction*> entries = toolbar.menuEntries("toolbar.addPart");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->text(), QString("New Inline Part"));
    entries[0]->trigger();
    settle();
    // Two parts from the loop and one from the menu entry make three.
    EXPECT_EQ(hub->currentAssembly()->entries.size(), 3u);
}

TEST_F(ToolbarViewTest, SketchToolsFollowClicksAndTheWindowsToolMode) {
    RootWindow& window = openWithToolbar();
    window.hub()->documentSessions().createSketch(DOdi::SketchPlane::xy, "Sketch 1");
    settle();
    ASSERT_EQ(toolbarOf(window).layout(), ToolbarLayout::sketch);
    // Both pointers are kept across all the clicks below, so the toolbar has to update these
    // actions in place while the layout stays the same; rebuilding them would leave the pointers
    // dangling.
    QAction* select = action(window, "toolbar.tool.select");
    QAction* line = action(window, "toolbar.tool.line");
    ASSERT_TRUE(select && line);
    // Reads the live check states on each call, Select first and Line second.
    const auto pressed = [&] { return std::pair{select->isChecked(), line->isChecked()}; };
    EXPECT_EQ(pressed(), std::pair(true, false));
    select->trigger();  // Select again: stays on
    settle();
    // Triggering a checkable action normally flips its check, so this guards against Select
    // showing as off while the mode is still select.
    EXPECT_EQ(pressed(), std::pair(true, false));
    EXPECT_EQ(window.state().currentToolMode.get(), SketchEditorMode::select());
    line->trigger();
    settle();
    EXPECT_EQ(pressed(), std::pair(false, true));
    EXPECT_EQ(window.state().currentToolMode.get(), SketchEditorMode::drawLine());
    line->trigger();  // Line again: back to Select
    settle();
    // The second click turns Line off, for which toolModeAfterToggle gives Select, so the check
    // moves back without a click on Select.
    EXPECT_EQ(pressed(), std::pair(true, false));

    // Looked up by label, since this item has no identifier.
    const std::vector<QAction*> filletChamfer = toolbarOf(window).menuEntries("Fillet/Chamfer");
    ASSERT_EQ(filletChamfer.size(), 2u);
    filletChamfer[0]->trigger();
    settle();
    EXPECT_EQ(window.state().currentToolMode.get(),
              SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(2.0)));
    // Select goes off too, though it was on before: the check follows the window's mode, and no
    // toggle stands for this one.
    EXPECT_EQ(pressed(), std::pair(false, false));
    // The part's items are gone from the window, not just disabled.
    EXPECT_EQ(action(window, "toolbar.newSketch"), nullptr);
    EXPECT_EQ(action(window, "toolbar.export"), nullptr);
}

// The Constraints menu follows the sketch selection as the hub reports it, and an entry chosen
// applies its constraint through the window: a slanted line made horizontal, the selection
// cleared, the window's line printed.
TEST_F(ToolbarViewTest, TheConstraintsMenuFollowsTheSelectionAndApplies) {
    RootWindow& window = openWithToolbar();
    const std::shared_ptr<EditorHub>& hub = window.hub();
    hub->documentSessions().createSketch(DOdi::SketchPlane::xy, "Sketch 1");
    settle();
    ToolbarView& toolbar = toolbarOf(window);
    // Fetches the entries on each call and keeps their menu order, so the comparisons below check
    // order as well as content.
    const auto enabledEntries = [&] {
        QStringList labels;
        for (QAction* entry : toolbar.menuEntries("toolbar.constraints")) {
            if (entry->isEnabled()) labels << entry->text();
        }
        return labels;
    };
    // The full menu of 11 geometric and 7 dimensional entries is there before any editor exists;
    // without one they are merely disabled.
    ASSERT_EQ(toolbar.menuEntries("toolbar.constraints").size(), 18u);
    EXPECT_TRUE(enabledEntries().isEmpty());  // no sketch scene yet

    // The scenes have to be set up before the recording sketch scene can be fetched and given an
    // editor.
    hub->setupScenes();
    const std::shared_ptr<scenetest::RecordingSketchScene> scene = scenes->sketchScene();
    ASSERT_NE(scene, nullptr);
    const DOdi::Sketch sketch(UUID::random(), "Sketch 1", DOdi::SketchPlane::xy,
                              {DOdi::ProfileSegment::line({0, 0}, {10, 3}), DOdi::ProfileSegment::circle({20, 0}, 2)}, {}, {}, {});
    // A real editor is placed into the recording scene, so that selection rules and constraints
    // are the real ones while calls on the scene are logged.
    scene->sketchEditor = std::make_unique<SketchEditor>(sketch, std::weak_ptr<const SketchEditorSceneProvider>{});
    // Set by hand because the test builds the editor itself; it ties the editor to the same hub
    // that the window uses.
    scene->sketchEditor->constraintBridge = hub->constraintBridge();
    scene->sketchEditor->selection = {SketchSelection::segment(1)};
    // Assigning the selection notifies nobody. Raising the version by one is what makes the hub
    // report a change, after which the toolbar reads the editor again.
    EditorHubTestAccess::setSelectionVersion(*hub, hub->sceneSwitching().selectionVersion() + 1);
    settle();
    EXPECT_EQ(enabledEntries(), QStringList({"Diameter"}));
    // Read again when the menu opens: the selection is read, not observed.
    scene->sketchEditor->selection = {SketchSelection::segment(0)};
    // Sends the signal that QMenu emits just before it opens, without putting a popup on the
    // screen. The version is not raised this time, so the new entries can come from this signal
    // alone.
    Q_EMIT toolbar.itemMenu("toolbar.constraints")->aboutToShow();
    EXPECT_EQ(enabledEntries(), QStringList({"Horizontal", "Vertical", "Line Length"}));

    QAction* horizontal = nullptr;
    for (QAction* entry : toolbar.menuEntries("toolbar.constraints")) {
        if (entry->text() == "Horizontal") horizontal = entry;
    }
    ASSERT_NE(horizontal, nullptr);
    horizontal->trigger();
    settle();
    // Read from the editor's own sketch, as the local one is const and keeps its slant. The ends
    // started at y 0 and 3, a difference the constraint has to bring to zero within rounding.
    const DOdi::ProfileSegment& line = scene->sketchEditor->sketch.segments().at(0);
    EXPECT_NEAR(line.start().y, line.end().y, 1e-9);
    EXPECT_NE(std::find(scenes->log->calls.begin(), scenes->log->calls.end(), "sketch.clearEditorSelection()"),
              scenes->log->calls.end());
    // Comparing the whole list also rules out a second line with this mark, as would appear if the
    // constraint were applied twice.
    EXPECT_EQ(consoleLines("\u2705"), (std::vector<std::string>{"\u2705 RootViewMac: Applied Horizontal constraint"}));
}

// The share of a symbol's 24-pixel icon that is drawn at all.
double inkShare(const std::string& symbol) {
    // The symbol is drawn in black, but only the alpha is counted below, so the share does not
    // depend on the colour.
    const QImage image = symbolIcon(symbol, Qt::black).pixmap(24, 24).toImage();
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Alpha runs to 255, so pixels up to about a quarter opaque, such as faint smoothed edges,
        // do not count as ink.
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
    }
    // Divided by the image's real size, since a pixmap asked for at 24 by 24 can hold more pixels
    // on a high-density screen.
    return double(drawn) / (image.width() * image.height());
}

// Every symbol the toolbar, the palette and the tree rows name has a glyph of its own, and every
// glyph leaves ink: no blank icon on a machine without an icon theme.
TEST(SymbolIcons, EverySymbolShownHasAGlyphThatIsDrawn) {
    // The set merges these names with those gathered below, so a symbol used in several places is
    // checked once.
    std::set<std::string> symbols{"exclamationmark.triangle.fill", "link", "message", "message.fill",
                                  "checkmark.circle", "checkmark.circle.fill", "xmark.circle.fill"};
    const DocumentContext contexts[] = {DocumentContext::part({}), DocumentContext::assembly(), DocumentContext::sketch({})};
    for (const DocumentContext& context : contexts) {
        // Only the context is set: items and menu entries are listed with their symbols even when
        // disabled, so the other inputs can keep their defaults.
        ToolbarInputs inputs;
        inputs.context = context;
        for (const ToolbarItem& item : toolbarItems(inputs)) {
            symbols.insert(item.symbol);
            for (const ToolbarMenuSection& section : item.sections) {
                for (const ToolbarMenuEntry& entry : section.entries) symbols.insert(entry.symbol);
            }
        }
    }
    for (const ConstraintDefinition& row : ConstraintDefinitions::all()) symbols.insert(row.icon.macSymbol());
    // Pointers are used because an initializer list cannot hold references, and they avoid copying
    // the icons.
    for (const PlatformIcon* icon : {&PlatformIcon::sketch(), &PlatformIcon::extrude(), &PlatformIcon::revolve(),
                                     &PlatformIcon::cube(), &PlatformIcon::assembly(), &PlatformIcon::mate(),
                                     &PlatformIcon::warning(), &PlatformIcon::exportIcon()}) {
        symbols.insert(icon->macSymbol());
    }
    for (const std::string& symbol : symbols) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(hasSymbolGlyph(symbol));
        // For a 24 by 24 image of 576 pixels, 0.04 is 23.04, so at least 24 pixels have to be
        // drawn.
        EXPECT_GT(inkShare(symbol), 0.04);
    }
    // A name without a glyph still gets its lettered tile.
    EXPECT_FALSE(hasSymbolGlyph("no.such.symbol"));
    EXPECT_GT(inkShare("no.such.symbol"), 0.04);
}

// With ZINTREL_SCREENSHOTS naming a folder, the three layouts are written there as pictures to
// look at.
TEST_F(ToolbarViewTest, LayoutsCanBeLookedAt) {
    const char* screenshots = std::getenv("ZINTREL_SCREENSHOTS");
    // Reported as skipped and not as passed, so a normal run does not suggest that pictures were
    // written.
    if (screenshots == nullptr) GTEST_SKIP() << "set ZINTREL_SCREENSHOTS to a folder to write the toolbar's pictures";
    RootWindow& window = openWithToolbar();
    window.resize(1200, 800);
    // Settles first, so callers can change the document and save at once. The fatal check leaves
    // only this lambda, and the test goes on to the next picture.
    const auto save = [&](const char* name) {
        settle();
        QToolBar* bar = window.findChild<QToolBar*>("toolbar");
        ASSERT_NE(bar, nullptr);
        // Saving does not create folders, so the named folder has to exist already; otherwise save
        // returns false and the check fails.
        EXPECT_TRUE(bar->grab().save(QDir(screenshots).filePath(name)));
    };
    save("toolbar-part.png");
    window.hub()->documentSessions().createSketch(DOdi::SketchPlane::xy, "Sketch 1");
    save("toolbar-sketch.png");
    // Has to happen while the sketch is open, as the assembly layout further down has no
    // Constraints menu.
    QMenu* constraints = toolbarOf(window).itemMenu("toolbar.constraints");
    ASSERT_NE(constraints, nullptr);
    // Unlike exec, popup returns at once, so the open menu can be settled and grabbed here.
    constraints->popup(QPoint(0, 0));
    settle();
    EXPECT_TRUE(constraints->grab().save(QDir(screenshots).filePath("toolbar-constraints.png")));
    // Closed before the new document replaces the layout that this menu belongs to.
    constraints->hide();
    window.hub()->windowDocuments().newDocument(DocumentType::assembly);
    save("toolbar-assembly.png");
}

}  // namespace
}  // namespace zintrel
