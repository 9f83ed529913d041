/*
 * Drives the sketch creation panel with simulated clicks and keys and with direct controller
 * calls, then checks what it shows and what it does to the part. The fixture plays the host: it
 * hands the panel a hub, the flag that keeps it presented, a pick callback and the property
 * through which a picked face's plane arrives. A test builds the panel, finds its widgets by
 * object name or text, acts, and reads back labels, buttons, the current part and the undo steps.
 * The checks follow each action directly, so the panel has to react synchronously.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/Wizards/SketchCreationWizardView.hpp"
#include "WizardTestSupport.hpp"

namespace zintrel {
namespace {

using namespace wizardtest;

// One hub, one presented flag and one picked plane serve all panels a test opens. GoogleTest
// builds a new fixture for each test, so state carries over only between panels inside one test,
// and loops there must reset what they changed.
class SketchCreationWizardTest : public WizardFixture {
protected:
    // The panel's pick callback captures this fixture and its binding refers to a fixture member,
    // so the returned view must not outlive the fixture. The tests keep it in a local variable,
    // which ends first.
    std::unique_ptr<SketchCreationWizardView> panel() {
        SketchCreationArguments arguments;
        arguments.hub = hubRef;
        arguments.isPresented = isPresented;
        arguments.onPickFromViewer = [this] {
            // The host clears the plane before every pick.
            pickedFacePlane.set(std::nullopt);
            ++pickRequests;
        };
        arguments.pickedFacePlane = WizardBinding<std::optional<DOdi::SketchPlane>>::to(pickedFacePlane);
        auto view = std::make_unique<SketchCreationWizardView>(std::move(arguments));
        view->show();
        return view;
    }
    static PlaneButton* plane(QWidget& view, const char* name) { return view.findChild<PlaneButton*>(QString::fromLatin1(name)); }
    static QPushButton* button(QWidget& view, const char* name) { return view.findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Found by text, and only by its first four letters, because the label changes with the state:
    // "Pick Face from Viewer" at rest and "Picking... click a face" during a pick both match. Null
    // when no button matches.
    static QPushButton* pickButton(QWidget& view) {
        for (QPushButton* candidate : view.findChildren<QPushButton*>())
            if (candidate->text().startsWith(QStringLiteral("Pick"))) return candidate;
        return nullptr;
    }
    // The status label is recognised by what it says. The suffix includes the space, so "XY Plane"
    // and "Custom Plane" match but a label reading just "Plane" does not. With no match the result
    // is an empty string, which equals none of the expected texts.
    static QString status(QWidget& view) {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            const QString text = label->text();
            if (text == QStringLiteral("No plane selected") || text.endsWith(QStringLiteral(" Plane"))) return text;
        }
        return {};
    }
    // The order is XY, XZ, YZ, so a chosen XZ reads {false, true, false}; a custom plane reads all
    // false.
    std::vector<bool> lit(QWidget& view) {
        return {plane(view, "wizard.sketch.planeXY")->isSelected(), plane(view, "wizard.sketch.planeXZ")->isSelected(),
                plane(view, "wizard.sketch.planeYZ")->isSelected()};
    }

    // Empty at the start of each test, and it keeps its last value when a panel is destroyed, so
    // the next panel in the same test would find it still set.
    ObservableProperty<std::optional<DOdi::SketchPlane>> pickedFacePlane;
    int pickRequests = 0;
};

// The default name is the first free "Sketch n", compared case by case.
TEST_F(SketchCreationWizardTest, TheDefaultNameIsTheFirstFreeNumber) {
    // With 1 and 3 taken the answer is 2, the lowest gap, not one past the highest or the count
    // plus one. "sketch 1" differs in its first letter, so "Sketch 1" is still free.
    const struct {
        std::vector<std::string> names;
        const char* expected;
    } cases[] = {
        {{"Sketch 1", "Sketch 3"}, "Sketch 2"},
        {{"sketch 1"}, "Sketch 1"},
        {{}, "Sketch 1"},
    };
    for (const auto& c : cases) {
        // The part is rewritten before the panel is made, so the default name is worked out from
        // this case's names. Clearing also drops the fixture's own "Sketch 1", without which the
        // empty case would not give "Sketch 1".
        hubRef->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
            part.features.clear();
            for (const std::string& name : c.names) part.features.emplace_back(ringSketch(name));
        });
        const auto view = panel();
        EXPECT_EQ(view->findChild<QLineEdit*>(QStringLiteral("wizard.sketch.nameField"))->text().toStdString(), c.expected);
    }
}

// XY and Create: the sketch on xy is appended, selected and revealed; one undo removes it.
TEST_F(SketchCreationWizardTest, CreateAppendsTheSketchAsOneStep) {
    const auto view = panel();
    EXPECT_EQ(status(*view), QStringLiteral("No plane selected"));
    EXPECT_FALSE(button(*view, "wizard.sketch.create")->isEnabled());
    QTest::mouseClick(plane(*view, "wizard.sketch.planeXY"), Qt::LeftButton);
    EXPECT_EQ(status(*view), QStringLiteral("XY Plane"));
    EXPECT_EQ(lit(*view), (std::vector<bool>{true, false, false}));
    // Counted after the plane is chosen, so the difference checked below belongs to Create alone.
    const std::size_t steps = undoSteps();
    button(*view, "wizard.sketch.create")->click();
    EXPECT_FALSE(isPresented.get());
    // A copy held for the rest of the test: the sketch pointer taken from it below stays valid
    // while the hub's part changes.
    const DOdi::PartV1_0 after = currentPart();
    ASSERT_EQ(after.features.size(), 2u);
    const DOdi::Sketch* made = after.features.back().sketch();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "Sketch 2");  // "Sketch 1" is the fixture's
    EXPECT_EQ(made->plane, DOdi::SketchPlane::xy);
    EXPECT_EQ(hubRef->documentSessions().selectedFeatureID(), made->id());
    EXPECT_EQ(hubRef->documentSessions().newlyCreatedFeatureID(), made->id());
    EXPECT_EQ(undoSteps(), steps + 1);
    hubRef->undoCheckpoints().undo();
    // Comparing the whole part shows that the undo leaves no trace of the sketch anywhere in it,
    // not just one feature fewer.
    EXPECT_EQ(currentPart(), original);
}

// A picked face gives its plane: a custom one lights no button and ends the pick; a standard plane
// chosen while picking lights but the pick goes on, and the face picked next replaces it.
TEST_F(SketchCreationWizardTest, PickedFacesReplaceTheChoice) {
    const auto view = panel();
    // The same pointer is used through every pick below, so the panel has to relabel and enable
    // this button in place, not replace it.
    QPushButton* pick = pickButton(*view);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->text(), QStringLiteral("Pick Face from Viewer"));
    pick->click();
    EXPECT_EQ(pickRequests, 1);
    EXPECT_EQ(pick->text(), QStringLiteral("Picking... click a face"));
    EXPECT_FALSE(pick->isEnabled());

    QTest::mouseClick(plane(*view, "wizard.sketch.planeXZ"), Qt::LeftButton);
    EXPECT_EQ(lit(*view), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(pick->isEnabled());
    EXPECT_EQ(pick->text(), QStringLiteral("Picking... click a face"));

    // Parallel to XY but lifted to z = 10, so it equals none of the three presets.
    const DOdi::SketchPlane boxTop{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}};
    pickedFacePlane.set(boxTop);
    EXPECT_EQ(status(*view), QStringLiteral("Custom Plane"));
    EXPECT_EQ(lit(*view), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(pick->isEnabled());
    EXPECT_EQ(pick->text(), QStringLiteral("Pick Face from Viewer"));

    // The same face picked again still counts: the host clears the plane first.
    pick->click();
    // A plane from the host that equals a preset lights that preset's button, just as a click on
    // it would.
    pickedFacePlane.set(DOdi::SketchPlane::yz);
    EXPECT_EQ(status(*view), QStringLiteral("YZ Plane"));
    EXPECT_EQ(lit(*view), (std::vector<bool>{false, false, true}));
    // A face in z = 0 seen from below is no preset.
    pick->click();
    pickedFacePlane.set(DOdi::SketchPlane{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}});
    EXPECT_EQ(status(*view), QStringLiteral("Custom Plane"));
    button(*view, "wizard.sketch.create")->click();
    // The flipped plane reaches the sketch exactly as picked; it is not turned into the XY preset
    // that shares its origin.
    EXPECT_EQ(currentPart().features.back().sketch()->plane, (DOdi::SketchPlane{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}}));
}

// The plane the host still holds from an earlier opening selects nothing.
TEST_F(SketchCreationWizardTest, AnEarlierPickIsNoChoice) {
    // Set before the panel exists: only a change that arrives while the panel is open counts as a
    // pick.
    pickedFacePlane.set(DOdi::SketchPlane::xy);
    const auto view = panel();
    EXPECT_EQ(status(*view), QStringLiteral("No plane selected"));
    EXPECT_EQ(lit(*view), (std::vector<bool>{false, false, false}));
}

// Escape, Cancel and the close symbol make nothing; the name rules: empty disables Create and lets
// Return pass, spaces are a name.
TEST_F(SketchCreationWizardTest, ClosingMakesNothingAndTheNameIsTakenAsTyped) {
    const std::function<void(SketchCreationWizardView&)> closings[] = {
        // Escape in the name field travels on to the panel.
        [](SketchCreationWizardView& view) { QTest::keyClick(view.findChild<QLineEdit*>(), Qt::Key_Escape); },
        [](SketchCreationWizardView& view) { view.findChild<QPushButton*>(QStringLiteral("wizard.sketch.cancel"))->click(); },
        [](SketchCreationWizardView& view) { view.findChild<QToolButton*>()->click(); },
    };
    for (const auto& close : closings) {
        // The previous closing left the flag false, so it is raised again for each new panel.
        isPresented.set(true);
        const auto view = panel();
        // With a plane and the default name Create would be possible, so an unchanged part is due
        // to the closing and not to a missing choice.
        QTest::mouseClick(plane(*view, "wizard.sketch.planeXY"), Qt::LeftButton);
        close(*view);
        EXPECT_FALSE(isPresented.get());
        EXPECT_EQ(currentPart(), original);
        EXPECT_EQ(undoSteps(), 0u);
    }

    isPresented.set(true);
    const auto view = panel();
    QLineEdit* name = view->findChild<QLineEdit*>(QStringLiteral("wizard.sketch.nameField"));
    // The plane is settled first, so from here on the name alone decides whether Create is
    // enabled.
    QTest::mouseClick(plane(*view, "wizard.sketch.planeYZ"), Qt::LeftButton);
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(button(*view, "wizard.sketch.create")->isEnabled());
    // False means the controller did not take the key; the real key press after it must likewise
    // leave the panel open.
    EXPECT_FALSE(view->controller().handleReturn());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(isPresented.get());
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_TRUE(button(*view, "wizard.sketch.create")->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(isPresented.get());
    EXPECT_EQ(currentPart().features.back().name(), "   ");
    // The three closings above added no step, so this one is the creation by Return.
    EXPECT_EQ(undoSteps(), 1u);
}

// What the panel shows, as the table of writers below compares it.
struct SketchPanelShown {
    QString status;
    QString name;
    std::vector<bool> lit;
    QString pick;
    bool createEnabled;
    // Compares member by member, so a new field joins the comparison by itself, but it must be
    // added by hand to the printing below and to the expected rows.
    bool operator==(const SketchPanelShown&) const = default;
};
// GoogleTest finds this by its name and the argument's namespace, and uses it to print both sides
// when a comparison fails. It has to stay in the same namespace as the struct.
void PrintTo(const SketchPanelShown& shown, std::ostream* out) {
    printFields(out, shown.status, shown.name, shown.lit, shown.pick, shown.createEnabled);
}

// The panel shows every write of its state, whoever makes it: its own widgets, the controller's
// actions called directly, the host's picked face, and two of them in a row.
TEST_F(SketchCreationWizardTest, ThePanelShowsEveryWriter) {
    const DOdi::SketchPlane boxTop{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}};
    const QString picking = QStringLiteral("Picking... click a face");
    const QString pickFace = QStringLiteral("Pick Face from Viewer");
    // Each row runs on a new panel. "Sketch 2" is the untouched default, since the fixture's part
    // already holds "Sketch 1". Create needs both a plane and a name that is not empty: "Lid"
    // without a plane leaves it disabled.
    const struct {
        const char* writer;
        std::function<void(SketchCreationWizardView& view)> write;
        SketchPanelShown shown;
    } cases[] = {
        {"a plane button", [](SketchCreationWizardView& view) { QTest::mouseClick(plane(view, "wizard.sketch.planeXZ"), Qt::LeftButton); },
         {"XZ Plane", "Sketch 2", {false, true, false}, pickFace, true}},
        {"the controller's plane", [](SketchCreationWizardView& view) { view.controller().selectPlane(DOdi::SketchPlane::yz); },
         {"YZ Plane", "Sketch 2", {false, false, true}, pickFace, true}},
        {"the controller's name", [](SketchCreationWizardView& view) { view.controller().setSketchName("Lid"); },
         {"No plane selected", "Lid", {false, false, false}, pickFace, false}},
        {"the controller's pick", [](SketchCreationWizardView& view) { view.controller().pickFromViewer(); },
         {"No plane selected", "Sketch 2", {false, false, false}, picking, false}},
        {"the host's picked face", [&](SketchCreationWizardView&) { pickedFacePlane.set(boxTop); },
         {"Custom Plane", "Sketch 2", {false, false, false}, pickFace, true}},
        {"a button, then the host",
         [&](SketchCreationWizardView& view) {
             // The later write wins: XY is lit first, then the host's plane moves the light to XZ
             // and leaves no second button lit.
             QTest::mouseClick(plane(view, "wizard.sketch.planeXY"), Qt::LeftButton);
             pickedFacePlane.set(DOdi::SketchPlane::xz);
         },
         {"XZ Plane", "Sketch 2", {false, true, false}, pickFace, true}},
        {"the pick button, then the controller's plane",
         [](SketchCreationWizardView& view) {
             // Only a face from the host ends the pick, so the button still says "Picking..."
             // while the chosen plane already enables Create.
             pickButton(view)->click();
             view.controller().selectPlane(DOdi::SketchPlane::xy);
         },
         {"XY Plane", "Sketch 2", {true, false, false}, picking, true}},
        {"the name typed, then the controller's",
         [](SketchCreationWizardView& view) {
             // The field already holds text the user typed when the controller empties the name;
             // the field must follow and not keep the "x".
             QTest::keyClicks(view.findChild<QLineEdit*>(QStringLiteral("wizard.sketch.nameField")), QStringLiteral("x"));
             view.controller().setSketchName("");
         },
         {"No plane selected", "", {false, false, false}, pickFace, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        // Drops the plane an earlier row left behind, so every row starts alike and the host's
        // write is a real change. No row presses Create, so the part and the default name stay the
        // same throughout.
        pickedFacePlane.set(std::nullopt);
        const auto view = panel();
        c.write(*view);
        const SketchPanelShown shown{status(*view), view->findChild<QLineEdit*>(QStringLiteral("wizard.sketch.nameField"))->text(), lit(*view),
                          pickButton(*view)->text(), button(*view, "wizard.sketch.create")->isEnabled()};
        EXPECT_EQ(shown, c.shown);
    }
}

// Without a current part Create still closes, and nothing changes.
TEST_F(SketchCreationWizardTest, WithoutAPartCreateOnlyCloses) {
    // A separate hub with no part open, declared before the view so that it outlives it.
    const auto emptyHub = hub();
    SketchCreationArguments arguments;
    arguments.hub = emptyHub;
    arguments.isPresented = isPresented;
    SketchCreationWizardView view(std::move(arguments));
    view.show();
    // With no part there are no names to avoid, so numbering starts at 1 where the fixture's part
    // would give "Sketch 2".
    EXPECT_EQ(view.findChild<QLineEdit*>()->text(), QStringLiteral("Sketch 1"));
    QTest::mouseClick(view.findChild<PlaneButton*>(QStringLiteral("wizard.sketch.planeXY")), Qt::LeftButton);
    view.findChild<QPushButton*>(QStringLiteral("wizard.sketch.create"))->click();
    EXPECT_FALSE(isPresented.get());
    EXPECT_FALSE(emptyHub->currentPart().has_value());
    EXPECT_FALSE(emptyHub->undoCheckpoints().undoManager().canUndo());
}

}  // namespace
}  // namespace zintrel
