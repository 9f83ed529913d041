#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Wizards/MateCreationView.hpp"
#include "Wizards/WizardWidgets.hpp"
#include "WizardTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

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
        h->setPrimarySession(primary);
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
    std::size_t steps() const { return h->undoManager().undoStack().size(); }

    std::unique_ptr<MateCreationView> panel(std::optional<DOdi::AssemblyMate> editing = std::nullopt) {
        MateCreationArguments arguments;
        arguments.viewModel = h;
        arguments.isPresented = isPresented;
        arguments.documentScene = h->documentScene();
        arguments.referenceA = WizardBinding<std::optional<DOdi::GeometricReference>>::to(referenceA);
        arguments.referenceB = WizardBinding<std::optional<DOdi::GeometricReference>>::to(referenceB);
        arguments.editingMate = std::move(editing);
        arguments.onKindChanged = [this](DOdi::MateKind kind) { kinds.push_back(kind); };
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
    static QString selectedName(QWidget& view, const char* slot) {
        for (QLabel* label : child<QWidget>(view, slot)->findChildren<QLabel*>())
            if (!label->text().isEmpty()) return label->text();
        return {};
    }
    // How far the two faces' planes lie apart in the assembly as stored.
    double planeGap(const DOdi::GeometricReference& a, const DOdi::GeometricReference& b) const {
        const DOdi::Assembly& assembly = assemblyNow();
        const auto placed = [&](const DOdi::GeometricReference& reference) {
            return AssemblyMateBridge::resolveGeometry(reference, assembly)->transformed(assembly.entry(reference.entryId)->transform);
        };
        const ResolvedGeometry first = placed(a);
        const ResolvedGeometry second = placed(b);
        const Vec3d d = second.point() - first.point();
        const Vec3d n = first.direction();
        return (d.x * n.x + d.y * n.y + d.z * n.z) / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    }
    void pick(const DOdi::GeometricReference& reference) {
        const auto scene = factory->documentScene();
        scene->onSurfacePicked = [this](const DOdi::GeometricReference& picked, Slot slot) {
            (slot == Slot::referenceA ? referenceA : referenceB).set(picked);
        };
        scene->pickSurface(reference);
    }

    std::shared_ptr<OpenFileSession> primary;
    std::shared_ptr<RootViewModel> h;
    DOdi::AssemblyEntry axle = DOdi::AssemblyEntry::inlinePart(part("A"));
    DOdi::AssemblyEntry wheel = axle;
    DOdi::GeometricReference axleTop{UUID(), UUID(), DOdi::FaceSelector::extrudeTop()};
    DOdi::GeometricReference wheelTop = axleTop;
    DOdi::GeometricReference wheelBottom = axleTop;
    WizardBinding<bool> isPresented = WizardBinding<bool>::holding(true);
    ObservableProperty<std::optional<DOdi::GeometricReference>> referenceA;
    ObservableProperty<std::optional<DOdi::GeometricReference>> referenceB;
    std::vector<DOdi::MateKind> kinds;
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
    EXPECT_EQ(kinds, std::vector<DOdi::MateKind>{DOdi::MateKind::lock});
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

// Angle: typed in degrees, stored in radians; an angle mate of π/2 opens showing 90.
TEST_F(MateCreationTest, AnglesAreTypedInDegrees) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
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
        EXPECT_EQ(assemblyNow().mates[0].value, 0.7853981633974483);
    }
    {
        DOdi::AssemblyMate rightAngle(UUID::random(), DOdi::MateKind::angle, wheelTop, axleTop, 1.5707963267948966, false);
        isPresented.set(true);
        const auto view = panel(rightAngle);
        EXPECT_EQ(child<LocaleNumberField>(*view, "mate.valueField")->text(), QStringLiteral("90"));
        EXPECT_EQ(view->findChildren<QLabel*>().front()->text(), QStringLiteral("Edit Mate"));
        EXPECT_NE(child<QPushButton>(*view, "mate.update"), nullptr);
    }
    QLocale::setDefault(QLocale::system());
}

// Opening a flipped coincident mate with offset 2 changes nothing; three value edits are one
// step; Cancel puts the mate and the history back. Update after edits keeps that one step.
TEST_F(MateCreationTest, LiveEditsShareOneStepAndCancelTakesThemBack) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DOdi::AssemblyMate stored(UUID::random(), DOdi::MateKind::coincident, axleTop, wheelBottom, 2.0, true);
    h->addMate(stored);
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
        EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.showOverlaysForReferences(A, B)"});
        EXPECT_EQ(kinds.back(), DOdi::MateKind::coincident);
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
            h->undo();
            EXPECT_EQ(*primary->document(), opened);
        } else {
            child<QPushButton>(*view, "mate.cancel")->click();
            view.reset();
            EXPECT_EQ(*primary->document(), opened);
            EXPECT_EQ(steps(), before);
        }
    }
    QLocale::setDefault(QLocale::system());
}

// Without an assembly every face reads "Unknown", and Create only closes.
TEST_F(MateCreationTest, WithoutAnAssemblyCreateOnlyCloses) {
    const auto partHub = hub();
    partHub->setPrimarySession(partSession(part("Lonely")));
    MateCreationArguments arguments;
    arguments.viewModel = partHub;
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

}  // namespace
}  // namespace zintrel
