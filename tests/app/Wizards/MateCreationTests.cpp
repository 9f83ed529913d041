#include <gtest/gtest.h>

#include <numbers>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/Wizards/MateCreationView.hpp"
#include "app/Wizards/WizardWidgets.hpp"
#include "WizardTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace hubtest;
using Slot = DocumentSceneControl::SurfacePickingSlot;

// The wheel-axle assembly in a window's hub with recording scenes: the axle (Cylinder 1, radius 1,
// 20 high) at the origin, the wheel (Cylinder 2, radius 5, 3 high) beside it.
class MateCreationTest : public HubFixture {
protected:
    void SetUp() override {
        primary = session(part("Placeholder"), DOdi::wheelAxleAssemblyDocument());
        h = hub();
        h->documentSessions().setPrimarySession(primary);
        h->setupScenes();
        const DOdi::Assembly& assembly = assemblyNow();
        axle = assembly.entries[0];
        wheel = assembly.entries[1];
        axleTop = DOdi::GeometricReference(axle.id(), extrudeOf(axle), DOdi::FaceSelector::extrudeTop());
        wheelTop = DOdi::GeometricReference(wheel.id(), extrudeOf(wheel), DOdi::FaceSelector::extrudeTop());
        wheelBottom = DOdi::GeometricReference(wheel.id(), extrudeOf(wheel), DOdi::FaceSelector::extrudeBottom());
        factory->log->take();
    }
    static UUID extrudeOf(const DOdi::AssemblyEntry& entry) { return std::get<DOdi::InlinePart>(entry.kind).part.features[1].id(); }
    const DOdi::Assembly& assemblyNow() const { return std::get<DOdi::Assembly>(primary->document()->content); }
    std::size_t steps() const { return h->undoCheckpoints().undoManager().undoStack().size(); }
    // The mate in the document now, after the hub stored it.
    const DOdi::AssemblyMate& storedMate(const UUID& id) const {
        for (const DOdi::AssemblyMate& mate : assemblyNow().mates)
            if (mate.id() == id) return mate;
        throw std::out_of_range("no such mate");
    }

    std::unique_ptr<MateCreationView> panel(std::optional<DOdi::AssemblyMate> editing = std::nullopt) {
        MateCreationArguments arguments;
        arguments.hub = h;
        arguments.isPresented = isPresented;
        arguments.documentScene = h->sceneSwitching().documentScene();
        arguments.referenceA = WizardBinding<std::optional<DOdi::GeometricReference>>::to(referenceA);
        arguments.referenceB = WizardBinding<std::optional<DOdi::GeometricReference>>::to(referenceB);
        arguments.editingMate = std::move(editing);
        auto view = std::make_unique<MateCreationView>(std::move(arguments));
        view->show();
        return view;
    }
    template <class T>
    static T* child(QWidget& view, const char* name) {
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    static bool shown(QWidget& view, const char* name) {
        QWidget* widget = child<QWidget>(view, name);
        return widget != nullptr && widget->isVisibleTo(&view);
    }
    // Text typed over the field's whole content, then Return.
    static void type(LocaleNumberField& field, const QString& text) {
        field.setFocus();
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, text);
        QTest::keyClick(&field, Qt::Key_Return);
    }
    static QString selectedName(QWidget& view, const char* slot) {
        for (QLabel* label : child<QWidget>(view, slot)->findChildren<QLabel*>())
            if (!label->text().isEmpty()) return label->text();
        return {};
    }
    double planeGap(const DOdi::GeometricReference& a, const DOdi::GeometricReference& b) const {
        return wizardtest::planeGap(assemblyNow(), a, b);
    }
    void pick(const DOdi::GeometricReference& reference) {
        const auto scene = factory->documentScene();
        scene->onSurfacePicked = [this](const DOdi::GeometricReference& picked, Slot slot) {
            (slot == Slot::referenceA ? referenceA : referenceB).set(picked);
        };
        scene->pickSurface(reference);
    }

    std::shared_ptr<OpenFileSession> primary;
    std::shared_ptr<EditorHub> h;
    DOdi::AssemblyEntry axle = DOdi::AssemblyEntry::inlinePart(part("A"));
    DOdi::AssemblyEntry wheel = axle;
    DOdi::GeometricReference axleTop{UUID(), UUID(), DOdi::FaceSelector::extrudeTop()};
    DOdi::GeometricReference wheelTop = axleTop;
    DOdi::GeometricReference wheelBottom = axleTop;
    WizardBinding<bool> isPresented = WizardBinding<bool>::holding(true);
    ObservableProperty<std::optional<DOdi::GeometricReference>> referenceA;
    ObservableProperty<std::optional<DOdi::GeometricReference>> referenceB;

    // The kinds the scene was told since its log was last taken, in order.
    std::vector<std::string> toldKinds() const {
        const std::string prefix = "document.updateMateKind(";
        std::vector<std::string> kinds;
        for (const std::string& call : factory->log->calls) {
            if (call.starts_with(prefix)) kinds.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 1));
        }
        return kinds;
    }
    const std::optional<DOdi::MateKind>& sceneKind() const { return factory->documentScene()->mateKind; }
};

// Add Mate, the wheel's top and the axle's top picked in the view: their names, Create, one mate
// as one undo step, and the two tops in one plane.
TEST_F(MateCreationTest, TwoPickedTopsMakeOneMate) {
    const auto view = panel();
    EXPECT_EQ(view->findChildren<QLabel*>().front()->text(), QStringLiteral("Add Mate"));
    EXPECT_TRUE(shown(*view, "mate.refA.prompt"));
    EXPECT_TRUE(shown(*view, "mate.flipToggle"));
    EXPECT_TRUE(shown(*view, "mate.valueField"));
    auto* create = child<QPushButton>(*view, "mate.create");
    ASSERT_NE(create, nullptr);
    EXPECT_FALSE(create->isEnabled());
    pick(wheelTop);
    pick(axleTop);
    EXPECT_TRUE(shown(*view, "mate.refA.selected"));
    EXPECT_EQ(selectedName(*view, "mate.refA.selected"), QStringLiteral("Wheel \u2014 Cylinder 2 \u2014 Top"));
    EXPECT_EQ(selectedName(*view, "mate.refB.selected"), QStringLiteral("Axle \u2014 Cylinder 1 \u2014 Top"));
    ASSERT_TRUE(create->isEnabled());
    const std::size_t before = steps();
    create->click();
    EXPECT_FALSE(isPresented.get());
    ASSERT_EQ(assemblyNow().mates.size(), 1u);
    const DOdi::AssemblyMate& made = assemblyNow().mates[0];
    EXPECT_EQ(made.kind, DOdi::MateKind::coincident);
    EXPECT_EQ(made.value, 0.0);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_NEAR(planeGap(wheelTop, axleTop), 0, 1e-9);
    view->controller().disappear();
    EXPECT_EQ(assemblyNow().mates.size(), 1u);
}

// Lock hides slot B and needs A alone; a coincident mate with both faces on the wheel is refused.
// Kinds reach the scene; clearing a slot clears the scene's face too.
TEST_F(MateCreationTest, KindsDecideTheSlotsAndTheValidity) {
    const auto view = panel();
    auto* type = child<QComboBox>(*view, "mate.typePicker");
    ASSERT_EQ(type->count(), 7);
    EXPECT_EQ(type->itemText(6), QStringLiteral("Lock"));
    type->setCurrentIndex(6);
    Q_EMIT type->activated(6);
    // The panel's kind on appearing, then the one chosen.
    EXPECT_EQ(toldKinds(), (std::vector<std::string>{"coincident", "lock"}));
    EXPECT_FALSE(shown(*view, "mate.refB.prompt"));
    EXPECT_FALSE(shown(*view, "mate.flipToggle"));
    EXPECT_FALSE(shown(*view, "mate.valueField"));
    bool lockLabel = false;
    for (QLabel* label : view->findChildren<QLabel*>()) lockLabel = lockLabel || label->text() == QStringLiteral("Part to Lock");
    EXPECT_TRUE(lockLabel);
    pick(wheelTop);
    EXPECT_TRUE(child<QPushButton>(*view, "mate.create")->isEnabled());

    view->controller().setKind(DOdi::MateKind::coincident);
    pick(wheelBottom);  // the scene waits for slot B now
    EXPECT_FALSE(child<QPushButton>(*view, "mate.create")->isEnabled());  // both faces on the wheel
    factory->log->take();
    child<QToolButton>(*view, "mate.refB.clear")->click();
    EXPECT_FALSE(referenceB.get().has_value());
    EXPECT_TRUE(shown(*view, "mate.refB.prompt"));
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.clearPickedReference(B)"});
    // A submit while invalid does nothing.
    view->controller().submitMate();
    EXPECT_TRUE(isPresented.get());
    EXPECT_TRUE(assemblyNow().mates.empty());
}

// What the panel shows, as the table of writers below compares it.
struct MatePanelShown {
    QString kind;
    QString slotA;  // the picked face's name, or "-" while the slot asks for one
    QString slotB;
    bool flipped;
    QString value;
    bool confirmEnabled;
    bool operator==(const MatePanelShown&) const = default;
};
void PrintTo(const MatePanelShown& shown, std::ostream* out) {
    wizardtest::printFields(out, shown.kind, shown.slotA, shown.slotB, shown.flipped, shown.value, shown.confirmEnabled);
}

// The panel shows every write of its state, whoever makes it: its widgets, the controller's actions
// called directly, the host's picked faces, the hub renaming a picked face's entry (which no panel
// action writes), and two of them in a row.
TEST_F(MateCreationTest, ThePanelShowsEveryWriter) {
    const wizardtest::DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString wheelTopName = QStringLiteral("Wheel \u2014 Cylinder 2 \u2014 Top");
    const QString axleTopName = QStringLiteral("Axle \u2014 Cylinder 1 \u2014 Top");
    const struct {
        const char* writer;
        std::function<void(MateCreationView& view)> write;
        MatePanelShown shown;
    } cases[] = {
        {"the kind picker", [](MateCreationView& view) { Q_EMIT child<QComboBox>(view, "mate.typePicker")->activated(2); },
         {"Angle", "-", "-", false, "0", false}},
        {"the controller's kind", [](MateCreationView& view) { view.controller().setKind(DOdi::MateKind::tangent); },
         {"Tangent", "-", "-", false, "0", false}},
        {"the controller's flip", [](MateCreationView& view) { view.controller().setFlipped(true); },
         {"Coincident", "-", "-", true, "0", false}},
        {"the controller's value", [](MateCreationView& view) { view.controller().setMateValue(2.5); },
         {"Coincident", "-", "-", false, "2.5", false}},
        {"the host's faces", [&](MateCreationView&) { pick(wheelTop), pick(axleTop); },
         {"Coincident", wheelTopName, axleTopName, false, "0", true}},
        {"the controller's clearing", [&](MateCreationView& view) { pick(wheelTop), view.controller().clearReferenceA(); },
         {"Coincident", "-", "-", false, "0", false}},
        {"the flip switch, then the controller",
         [](MateCreationView& view) {
             child<QCheckBox>(view, "mate.flipToggle")->click();
             view.controller().setFlipped(false);
         },
         {"Coincident", "-", "-", false, "0", false}},
        {"a typed value, then the host's face",
         [&](MateCreationView& view) {
             type(*child<LocaleNumberField>(view, "mate.valueField"), QStringLiteral("4"));
             pick(axleTop);
         },
         {"Coincident", axleTopName, "-", false, "4", false}},
        {"the hub renaming a picked entry" /* last: the name stays */,
         [&](MateCreationView&) {
             pick(wheelTop);
             h->assemblyEditing().renameAssemblyEntry(wheel.id(), "Rim");
         },
         {"Coincident", QStringLiteral("Rim \u2014 Cylinder 2 \u2014 Top"), "-", false, "0", false}},
    };
    const auto slotShows = [](MateCreationView& view, const char* slot) {
        const std::string selected = std::string(slot) + ".selected";
        return shown(view, selected.c_str()) ? selectedName(view, selected.c_str()) : QStringLiteral("-");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        referenceA.set(std::nullopt);
        referenceB.set(std::nullopt);
        factory->documentScene()->picking.reset();
        const auto view = panel();
        c.write(*view);
        const MatePanelShown shown{child<QComboBox>(*view, "mate.typePicker")->currentText(), slotShows(*view, "mate.refA"),
                          slotShows(*view, "mate.refB"), child<QCheckBox>(*view, "mate.flipToggle")->isChecked(),
                          child<LocaleNumberField>(*view, "mate.valueField")->text(), child<QPushButton>(*view, "mate.create")->isEnabled()};
        EXPECT_EQ(shown, c.shown);
        view->controller().cancel();
    }
}

// The scene's picks suit the panel's kind whoever writes it: the picker, the controller, an edited
// mate loaded, two in a row; a write of another field tells the scene nothing new.
TEST_F(MateCreationTest, TheSceneFollowsEveryWriterOfTheKind) {
    const DOdi::AssemblyMate parallel(UUID::random(), DOdi::MateKind::parallel, wheelTop, axleTop, std::nullopt, false);
    const struct {
        const char* writer;
        std::optional<DOdi::AssemblyMate> editing;
        std::function<void(MateCreationView& view)> write;
        DOdi::MateKind kind;
        std::vector<std::string> told;
    } cases[] = {
        {"the kind picker", std::nullopt,
         [](MateCreationView& view) { Q_EMIT child<QComboBox>(view, "mate.typePicker")->activated(2); },
         DOdi::MateKind::angle, {"coincident", "angle"}},
        {"the controller's kind", std::nullopt, [](MateCreationView& view) { view.controller().setKind(DOdi::MateKind::lock); },
         DOdi::MateKind::lock, {"coincident", "lock"}},
        {"an edited mate loaded", parallel, [](MateCreationView&) {}, DOdi::MateKind::parallel, {"parallel"}},
        {"the picker, then the controller", std::nullopt,
         [](MateCreationView& view) {
             Q_EMIT child<QComboBox>(view, "mate.typePicker")->activated(1);
             view.controller().setKind(DOdi::MateKind::tangent);
         },
         DOdi::MateKind::tangent, {"coincident", "coaxial", "tangent"}},
        {"the controller's flip and value", std::nullopt,
         [](MateCreationView& view) {
             view.controller().setFlipped(true);
             view.controller().setMateValue(1.5);
         },
         DOdi::MateKind::coincident, {"coincident"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        factory->documentScene()->mateKind.reset();
        factory->log->take();
        isPresented.set(true);
        const auto view = panel(c.editing);
        c.write(*view);
        EXPECT_EQ(view->controller().state().selectedKind, c.kind);
        EXPECT_EQ(sceneKind(), c.kind);
        EXPECT_EQ(toldKinds(), c.told);
        view->controller().cancel();
    }
}

// A lock asks for one face, yet a second face picked meanwhile is kept: another kind then shows it
// in slot B, and a lock made with it stores no reference B.
TEST_F(MateCreationTest, ALockKeepsASecondFaceForTheNextKind) {
    const auto view = panel();
    view->controller().setKind(DOdi::MateKind::lock);
    pick(wheelTop);
    pick(axleTop);
    EXPECT_FALSE(shown(*view, "mate.refB.selected"));
    EXPECT_EQ(view->controller().state().referenceB, axleTop);
    view->controller().setKind(DOdi::MateKind::parallel);
    ASSERT_TRUE(shown(*view, "mate.refB.selected"));
    EXPECT_EQ(selectedName(*view, "mate.refB.selected"), QStringLiteral("Axle \u2014 Cylinder 1 \u2014 Top"));
    view->controller().setKind(DOdi::MateKind::lock);
    child<QPushButton>(*view, "mate.create")->click();
    ASSERT_EQ(assemblyNow().mates.size(), 1u);
    EXPECT_EQ(assemblyNow().mates[0].kind, DOdi::MateKind::lock);
    EXPECT_EQ(assemblyNow().mates[0].referenceA, wheelTop);
    EXPECT_FALSE(assemblyNow().mates[0].referenceB.has_value());
}

// Angle: typed in degrees, stored in radians; an angle mate of π/2 opens showing 90.
TEST_F(MateCreationTest, AnglesAreTypedInDegrees) {
    const wizardtest::DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        const auto view = panel();
        view->controller().setKind(DOdi::MateKind::angle);
        pick(wheelTop);
        pick(axleTop);
        auto* field = child<LocaleNumberField>(*view, "mate.valueField");
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("45"));
        QTest::keyClick(field, Qt::Key_Return);
        child<QPushButton>(*view, "mate.create")->click();
        ASSERT_EQ(assemblyNow().mates.size(), 1u);
        EXPECT_EQ(assemblyNow().mates[0].value, std::numbers::pi / 4);
    }
    {
        DOdi::AssemblyMate rightAngle(UUID::random(), DOdi::MateKind::angle, wheelTop, axleTop, std::numbers::pi / 2,
                                      false);
        isPresented.set(true);
        const auto view = panel(rightAngle);
        EXPECT_EQ(child<LocaleNumberField>(*view, "mate.valueField")->text(), QStringLiteral("90"));
        EXPECT_EQ(view->findChildren<QLabel*>().front()->text(), QStringLiteral("Edit Mate"));
        EXPECT_NE(child<QPushButton>(*view, "mate.update"), nullptr);
    }
}

// Opening a flipped coincident mate with offset 2 changes nothing; three value edits are one
// step; Cancel puts the mate and the history back. Update after edits keeps that one step.
TEST_F(MateCreationTest, LiveEditsShareOneStepAndCancelTakesThemBack) {
    const wizardtest::DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    DOdi::AssemblyMate stored(UUID::random(), DOdi::MateKind::coincident, axleTop, wheelBottom, 2.0, true);
    h->assemblyEditing().addMate(stored);
    const DOdi::DocumentV1_0 opened = *primary->document();
    const std::size_t before = steps();
    for (const bool update : {false, true}) {
        isPresented.set(true);
        factory->log->take();
        auto view = panel(stored);
        EXPECT_EQ(*primary->document(), opened) << "loading is no change";
        EXPECT_EQ(steps(), before);
        EXPECT_TRUE(child<QCheckBox>(*view, "mate.flipToggle")->isChecked());
        EXPECT_EQ(child<LocaleNumberField>(*view, "mate.valueField")->text(), QStringLiteral("2"));
        EXPECT_EQ(factory->log->take(),
                  (std::vector<std::string>{"document.showOverlaysForReferences(A, B)", "document.updateMateKind(coincident)"}));
        EXPECT_EQ(sceneKind(), DOdi::MateKind::coincident);
        auto* field = child<LocaleNumberField>(*view, "mate.valueField");
        for (const char* text : {"3", "4", "5"}) {
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(text));
            QTest::keyClick(field, Qt::Key_Return);
        }
        EXPECT_EQ(assemblyNow().mates[0].value, 5.0);
        EXPECT_EQ(steps(), before + 1);
        // Text that is no number keeps the value.
        for (const char* text : {"abc", "nan", "1e400"}) {
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(text));
            QTest::keyClick(field, Qt::Key_Return);
        }
        EXPECT_EQ(assemblyNow().mates[0].value, 5.0);
        if (update) {
            child<QPushButton>(*view, "mate.update")->click();
            EXPECT_EQ(assemblyNow().mates[0].value, 5.0);
            EXPECT_EQ(steps(), before + 1);
            view.reset();
            h->undoCheckpoints().undo();
            EXPECT_EQ(*primary->document(), opened);
        } else {
            child<QPushButton>(*view, "mate.cancel")->click();
            view.reset();
            EXPECT_EQ(*primary->document(), opened);
            EXPECT_EQ(steps(), before);
        }
    }
}

// Without an assembly every face reads "Unknown", and Create only closes.
TEST_F(MateCreationTest, WithoutAnAssemblyCreateOnlyCloses) {
    const auto partHub = hub();
    partHub->documentSessions().setPrimarySession(partSession(part("Lonely")));
    MateCreationArguments arguments;
    arguments.hub = partHub;
    arguments.isPresented = isPresented;
    arguments.referenceA = WizardBinding<std::optional<DOdi::GeometricReference>>::to(referenceA);
    arguments.referenceB = WizardBinding<std::optional<DOdi::GeometricReference>>::to(referenceB);
    MateCreationView view(std::move(arguments));
    view.show();
    referenceA.set(wheelTop);
    referenceB.set(axleTop);
    EXPECT_EQ(selectedName(view, "mate.refA.selected"), QStringLiteral("Unknown"));
    LogCapture capture;
    child<QPushButton>(view, "mate.create")->click();
    EXPECT_FALSE(isPresented.get());
    EXPECT_EQ(wizardtest::linesStartingWith(capture, "[addMate]"), std::vector<std::string>{"[addMate] FAIL: currentAssembly is nil"});
}

// Each kind shows its own controls: the slots it asks for, the flip of a coincident mate and the
// value row of a coincident or angle mate, with the panel's own words.
TEST_F(MateCreationTest, EachKindShowsItsOwnControls) {
    const auto view = panel();
    for (const char* text : {"Add Mate", "Type", "Coincident", "Reference A", "Reference B", "Click a face...", "Flip Direction",
                             "Offset:", "Cancel", "Create"}) {
        EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(child<LocaleNumberField>(*view, "mate.valueField")->placeholderText(), QStringLiteral("Value"));
    EXPECT_TRUE(shown(*view, "mate.refA.prompt"));
    EXPECT_TRUE(shown(*view, "mate.refB.prompt"));
    EXPECT_EQ(child<QPushButton>(*view, "mate.cancel")->text(), QStringLiteral("Cancel"));

    struct Case {
        int row;
        const char* label;
        DOdi::MateKind kind;
        const char* slotA;
        bool slotB;
        bool flip;
        const char* valueLabel;  // none: no value row
    };
    const Case cases[] = {
        {1, "Coaxial", DOdi::MateKind::coaxial, "Reference A", true, false, nullptr},
        {2, "Angle", DOdi::MateKind::angle, "Reference A", true, false, "Angle (deg):"},
        {3, "Parallel", DOdi::MateKind::parallel, "Reference A", true, false, nullptr},
        {4, "Perpendicular", DOdi::MateKind::perpendicular, "Reference A", true, false, nullptr},
        {5, "Tangent", DOdi::MateKind::tangent, "Reference A", true, false, nullptr},
        {6, "Lock", DOdi::MateKind::lock, "Part to Lock", false, false, nullptr},
        {0, "Coincident", DOdi::MateKind::coincident, "Reference A", true, true, "Offset:"},
    };
    auto* type = child<QComboBox>(*view, "mate.typePicker");
    ASSERT_EQ(type->count(), 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(type->itemText(c.row), QString::fromLatin1(c.label));
        type->setCurrentIndex(c.row);
        Q_EMIT type->activated(c.row);
        EXPECT_EQ(view->controller().state().selectedKind, c.kind);
        EXPECT_EQ(sceneKind(), c.kind);
        const QStringList texts = wizardtest::shownTexts(*view);
        EXPECT_TRUE(texts.contains(QString::fromLatin1(c.slotA)));
        EXPECT_EQ(texts.contains(QStringLiteral("Reference B")), c.slotB);
        EXPECT_EQ(shown(*view, "mate.refB.prompt"), c.slotB);
        EXPECT_EQ(shown(*view, "mate.flipToggle"), c.flip);
        EXPECT_EQ(shown(*view, "mate.valueField"), c.valueLabel != nullptr);
        if (c.valueLabel != nullptr) { EXPECT_TRUE(texts.contains(QString::fromUtf8(c.valueLabel))); }
        EXPECT_FALSE(texts.contains(QString::fromLatin1(c.kind == DOdi::MateKind::angle ? "Offset:" : "Angle (deg):")));
    }
    EXPECT_EQ(toldKinds().size(), 1u + 7u);  // on appearing, then once per choice
}

// Opening a mate is no change, whatever it holds: no live update, no undo step, nothing solved.
// Among the cases an angle that a trip through degrees would not give back bit for bit, and a flip
// on a kind that stores none, which rebuilding the mate would clear.
TEST_F(MateCreationTest, OpeningAMateChangesNothing) {
    const DOdi::AssemblyMate mates[] = {
        {UUID::random(), DOdi::MateKind::coincident, axleTop, wheelBottom, 2.0, true},
        {UUID::random(), DOdi::MateKind::angle, wheelTop, axleTop, std::numbers::pi / 2, false},
        {UUID::random(), DOdi::MateKind::angle, wheelTop, axleTop, 0.3, false},
        {UUID::random(), DOdi::MateKind::parallel, wheelTop, axleTop, std::nullopt, true},
        {UUID::random(), DOdi::MateKind::lock, wheelTop, std::nullopt, std::nullopt, false},
    };
    ASSERT_NE(0.3 * 180 / Angle::pi * Angle::pi / 180, 0.3);
    for (const DOdi::AssemblyMate& mate : mates) {
        SCOPED_TRACE(std::string(DOdi::mateKindCaseNames[static_cast<std::size_t>(mate.kind)]));
        h->assemblyEditing().addMate(mate);
        const DOdi::DocumentV1_0 stored = *primary->document();
        const std::size_t before = steps();
        const std::int64_t version = h->sceneSwitching().mateVersion();
        isPresented.set(true);
        auto view = panel(mate);
        EXPECT_EQ(view->controller().state().selectedKind, mate.kind);
        EXPECT_EQ(view->controller().state().isFlipped, mate.flipped);
        EXPECT_EQ(view->controller().state().referenceB, mate.referenceB);
        EXPECT_EQ(*primary->document(), stored);
        EXPECT_EQ(steps(), before);
        EXPECT_EQ(h->sceneSwitching().mateVersion(), version);
        child<QPushButton>(*view, "mate.cancel")->click();
        view.reset();
        EXPECT_EQ(*primary->document(), stored);
        EXPECT_EQ(steps(), before);
        h->assemblyEditing().removeMate(mate.id());
    }
}

// Text that reads as no finite number in the user's locale ("abc", "nan", "1e400" among them)
// keeps the value and sends no update; a number written the user's way is taken.
TEST_F(MateCreationTest, TextThatIsNoNumberKeepsTheValueAndSendsNoUpdate) {
    const wizardtest::DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    const DOdi::AssemblyMate stored(UUID::random(), DOdi::MateKind::coincident, axleTop, wheelBottom, 2.5, false);
    h->assemblyEditing().addMate(stored);
    const DOdi::DocumentV1_0 opened = *primary->document();
    const std::size_t before = steps();
    const std::int64_t version = h->sceneSwitching().mateVersion();
    const auto view = panel(stored);
    auto* field = child<LocaleNumberField>(*view, "mate.valueField");
    EXPECT_EQ(field->text(), QStringLiteral("2,5"));
    for (const char* text : {"abc", "nan", "1e400", "-inf", "", "2,5,1", "2.5e", "--3"}) {
        SCOPED_TRACE(text);
        type(*field, QString::fromLatin1(text));
        EXPECT_EQ(field->text(), QStringLiteral("2,5"));
        EXPECT_EQ(view->controller().state().mateValue, 2.5);
        EXPECT_EQ(*primary->document(), opened);
        EXPECT_EQ(steps(), before);
        EXPECT_EQ(h->sceneSwitching().mateVersion(), version);
    }
    type(*field, QStringLiteral("3,25"));
    EXPECT_EQ(storedMate(stored.id()).value, 3.25);
    EXPECT_EQ(field->text(), QStringLiteral("3,25"));
    EXPECT_EQ(steps(), before + 1);
    child<QPushButton>(*view, "mate.cancel")->click();
    EXPECT_EQ(*primary->document(), opened);
}

// Faces that reach the bindings after the panel finished change nothing, and neither do ones that
// arrive when the panel is gone.
TEST_F(MateCreationTest, PicksAfterThePanelClosedAreIgnored) {
    {
        auto view = panel();
        pick(wheelTop);
        child<QPushButton>(*view, "mate.cancel")->click();
        EXPECT_FALSE(isPresented.get());
        referenceB.set(axleTop);
        EXPECT_FALSE(view->controller().state().referenceB.has_value());
        EXPECT_TRUE(shown(*view, "mate.refB.prompt"));
        view->controller().submitMate();
        view.reset();
        referenceA.set(axleTop);
        EXPECT_TRUE(assemblyNow().mates.empty());
    }
    const DOdi::AssemblyMate stored(UUID::random(), DOdi::MateKind::coincident, axleTop, wheelBottom, 0.0, false);
    h->assemblyEditing().addMate(stored);
    const DOdi::DocumentV1_0 opened = *primary->document();
    isPresented.set(true);
    auto view = panel(stored);
    view.reset();  // the host closed it: Escape in the view, or the window's flag
    referenceB.set(wheelTop);
    referenceA.set(std::nullopt);
    EXPECT_EQ(*primary->document(), opened);
}

// Live changes of the flip and the value are one undo step, and every way out but Update takes them
// back: Cancel, and the host closing the panel. When another change lies over them, only the mate
// goes back and that change stays.
TEST_F(MateCreationTest, EveryWayOutButUpdateTakesTheLiveChangesBack) {
    const wizardtest::DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const DOdi::AssemblyMate stored(UUID::random(), DOdi::MateKind::coincident, axleTop, wheelBottom, 2.0, false);
    h->assemblyEditing().addMate(stored);
    const DOdi::DocumentV1_0 opened = *primary->document();
    const std::size_t before = steps();
    enum class Way { cancel, hostCloses, cancelUnderAnotherChange };
    for (const Way way : {Way::cancel, Way::hostCloses, Way::cancelUnderAnotherChange}) {
        SCOPED_TRACE(static_cast<int>(way));
        isPresented.set(true);
        auto view = panel(stored);
        child<QCheckBox>(*view, "mate.flipToggle")->click();
        type(*child<LocaleNumberField>(*view, "mate.valueField"), QStringLiteral("3"));
        EXPECT_TRUE(storedMate(stored.id()).flipped);
        EXPECT_EQ(storedMate(stored.id()).value, 3.0);
        EXPECT_EQ(steps(), before + 1);
        if (way == Way::cancelUnderAnotherChange) h->assemblyEditing().renameAssemblyEntry(wheel.id(), "Rim");
        if (way == Way::hostCloses) {
            view.reset();
        } else {
            child<QPushButton>(*view, "mate.cancel")->click();
            EXPECT_FALSE(isPresented.get());
            view.reset();
        }
        if (way == Way::cancelUnderAnotherChange) {
            EXPECT_EQ(storedMate(stored.id()), stored);
            EXPECT_EQ(assemblyNow().entry(wheel.id())->displayName(assemblyNow()), "Rim");
            EXPECT_EQ(steps(), before + 2);
        } else {
            EXPECT_EQ(*primary->document(), opened);
            EXPECT_EQ(steps(), before);
        }
    }
}

}  // namespace
}  // namespace zintrel
