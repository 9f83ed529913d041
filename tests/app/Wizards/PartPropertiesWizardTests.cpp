/*
 * Drives the part properties panel through its widgets and its controller, then checks what it
 * reports and what it displays. The fixture builds a panel whose callbacks append to two lists,
 * and whose colour dialog is replaced by a function that answers at once. A test acts on a widget
 * found by object name, then reads the newest report or the texts on show. Widget edits are
 * expected to arrive through the change callback during the call itself, so no event loop is run.
 * The lists grow over a whole test, which makes their sizes a count of the reports so far.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "WizardTestSupport.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "app/Wizards/PartPropertiesWizardView.hpp"

namespace zintrel {
namespace {

// GoogleTest builds a new fixture object for each test, so both lists start empty and no colour is
// chosen. The callbacks hold a pointer to the fixture, so a panel must not outlive it; the tests
// keep theirs in a local variable, which goes first.
class PartPropertiesWizardTest : public ::testing::Test {
protected:
    // The function given as the colour dialog reads chosenColor when it is called, not when the
    // panel is built, so a test can change the answer between two clicks on the same panel.
    std::unique_ptr<PartPropertiesWizardView> panel(DOdi::PartProperties properties) {
        PartPropertiesArguments arguments;
        arguments.onChange = [this](const DOdi::PartProperties& changed) { reported.push_back(changed); };
        arguments.onDone = [this] { calls.push_back("done"); };
        arguments.onCancel = [this] { calls.push_back("cancel"); };
        arguments.properties = std::move(properties);
        auto view = std::make_unique<PartPropertiesWizardView>(
            std::move(arguments), [this](const QColor&, QWidget*) { return chosenColor; });
        view->show();
        return view;
    }
    template <class T>
    static T* child(QWidget& view, const char* name) {
        // findChild gives null when no descendant has both this type and this name. The names must
        // match the ones set by the view, so renaming a widget there means changing it here too.
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    // Finds the position of a material in the catalogue, which is also its row in the picker
    // because the picker lists the catalogue in order. It gives -1 for an unknown id, so callers
    // assert a result of at least 0 before using it as an index.
    static int indexOf(std::string_view id) {
        const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].id() == id) return static_cast<int>(i);
        return -1;
    }

    // The tint as reported, to the precision of Qt's 16-bit colour channels.
    static void expectTint(const std::optional<Vec4f>& tint, Vec4f expected) {
        // The assertion guards the dereferences below. On failure it leaves only this helper, and
        // the calling test carries on.
        ASSERT_TRUE(tint.has_value());
        EXPECT_NEAR(tint->x, expected.x, 1e-4);
        EXPECT_NEAR(tint->y, expected.y, 1e-4);
        EXPECT_NEAR(tint->z, expected.z, 1e-4);
        // Strength is not one of the colour's channels, so it is compared exactly, while the three
        // channels are allowed a rounding error.
        EXPECT_EQ(tint->w, expected.w);
    }

    std::vector<DOdi::PartProperties> reported;
    std::vector<std::string> calls;
    // Empty stands for a dialog that was cancelled.
    std::optional<QColor> chosenColor;
};

// An unknown material opens on the first entry and reports nothing until an edit; the tint comes
// on red at half strength, and goes off and on again with the colour and strength it had.
TEST_F(PartPropertiesWizardTest, EditsReportTheWholeProperties) {
    const auto view = panel({"no.such.material", std::nullopt});
    auto* picker = child<QComboBox>(*view, "wizard.partProperties.materialPicker");
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->count(), static_cast<int>(MaterialDatabase::allMaterials().size()));
    EXPECT_TRUE(reported.empty());
    auto* tint = child<QCheckBox>(*view, "wizard.partProperties.tintToggle");
    EXPECT_FALSE(tint->isChecked());
    // isVisibleTo asks whether the button would show if the panel did, so the answer does not
    // depend on the window really being on screen.
    EXPECT_FALSE(child<QPushButton>(*view, "wizard.partProperties.tintColorPicker")->isVisibleTo(view.get()));

    tint->click();
    ASSERT_EQ(reported.size(), 1u);
    // Switching the tint on reports the material as well: the unknown id has been replaced by that
    // of the first entry.
    EXPECT_EQ(reported.back().materialId, MaterialDatabase::allMaterials()[0].id());
    EXPECT_EQ(reported.back().materialTint, (Vec4f{1, 0, 0, 0.5f}));
    EXPECT_TRUE(child<QPushButton>(*view, "wizard.partProperties.tintColorPicker")->isVisibleTo(view.get()));

    // A colour chosen with opacity keeps only its red, green and blue: one report.
    chosenColor = QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.3f);
    child<QPushButton>(*view, "wizard.partProperties.tintColorPicker")->click();
    ASSERT_EQ(reported.size(), 2u);
    // The fourth value is the strength of 0.5 from before, not the 0.3 opacity of the chosen
    // colour.
    expectTint(reported.back().materialTint, {0.25f, 0.5f, 0.75f, 0.5f});
    chosenColor.reset();  // a cancelled dialog reports nothing
    child<QPushButton>(*view, "wizard.partProperties.tintColorPicker")->click();
    EXPECT_EQ(reported.size(), 2u);

    auto* strength = child<ContinuousSlider>(*view, "wizard.partProperties.tintStrength");
    strength->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(reported.back().materialTint->w, 1.0f);
    const QList<QLabel*> percentage = view->findChildren<QLabel*>();
    bool hundred = false;
    // The percentage label is looked for by its text, so every label in the panel is scanned for
    // "100%".
    for (QLabel* label : percentage) hundred = hundred || label->text() == QStringLiteral("100%");
    EXPECT_TRUE(hundred);
    tint->click();
    EXPECT_FALSE(reported.back().materialTint.has_value());
    tint->click();
    expectTint(reported.back().materialTint, {0.25f, 0.5f, 0.75f, 1.0f});
    // Five reports: tint on, colour, slider, tint off, tint on. The cancelled dialog adds none.
    EXPECT_EQ(reported.size(), 5u);
}

// Titanium: its name and whole-number density under the swatch drawn in its base colour.
TEST_F(PartPropertiesWizardTest, TheSummaryShowsTheMaterial) {
    const auto view = panel({std::string(MaterialDatabase::defaultMaterialId), Vec4f{0, 0, 1, 0.25f}});
    EXPECT_TRUE(child<QCheckBox>(*view, "wizard.partProperties.tintToggle")->isChecked());
    EXPECT_EQ(view->controller().strengthText(), "25%");
    auto* picker = child<QComboBox>(*view, "wizard.partProperties.materialPicker");
    const int titanium = indexOf("metal.titanium.brushed");
    ASSERT_GE(titanium, 0);
    picker->setCurrentIndex(titanium);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it by hand. The single report expected next shows that the two steps together
    // count as one edit.
    Q_EMIT picker->activated(titanium);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back().materialId, "metal.titanium.brushed");
    EXPECT_EQ(reported.back().materialTint, (Vec4f{0, 0, 1, 0.25f}));
    EXPECT_EQ(child<QLabel>(*view, "wizard.partProperties.density")->text(), QStringLiteral("Density: 4507 kg/m\u00b3"));
    const QImage swatch = child<QLabel>(*view, "wizard.partProperties.swatch")->pixmap().toImage();
    const QColor centre = swatch.pixelColor(12, 12);
    const Vec3f base = MaterialDatabase::material("metal.titanium.brushed").appearance().baseColor;
    // An 8-bit channel moves in steps of 1/255, about 0.004, so 0.01 leaves room for rounding.
    EXPECT_NEAR(centre.redF(), base.x, 0.01);
    EXPECT_NEAR(centre.greenF(), base.y, 0.01);
    EXPECT_NEAR(centre.blueF(), base.z, 0.01);
}

// The panel's words and controls: the catalogue in its order under the picker, the summary of the
// selected material, the tint's controls only while it is on, the strength in whole percentages
// from 0% at the left end to 100% at the right.
TEST_F(PartPropertiesWizardTest, ThePanelShowsItsWordsAndTheStrengthInWholePercentages) {
    const auto view = panel({std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
    for (const char* text : {"Part Properties", "Material", "Aluminum 6061 (Brushed)", "Density: 2710 kg/m\u00b3", "Color Tint",
                             "Apply tint", "Cancel", "Done"}) {
        EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QString::fromUtf8(text))) << text;
    }
    // These two captions must be absent now and present after the click below; together the checks
    // show that the switch reveals them.
    EXPECT_FALSE(wizardtest::shownTexts(*view).contains(QStringLiteral("Tint Color")));
    EXPECT_FALSE(wizardtest::shownTexts(*view).contains(QStringLiteral("Strength")));
    auto* picker = child<QComboBox>(*view, "wizard.partProperties.materialPicker");
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    // Fatal, because the loop below indexes the catalogue by picker row. The number is fixed here,
    // so adding or removing a material means updating it.
    ASSERT_EQ(picker->count(), 15);
    for (int i = 0; i < picker->count(); ++i) EXPECT_EQ(picker->itemText(i).toStdString(), catalogue[static_cast<std::size_t>(i)].displayName());

    child<QCheckBox>(*view, "wizard.partProperties.tintToggle")->click();
    EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QStringLiteral("Tint Color")));
    EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QStringLiteral("Strength")));
    EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QStringLiteral("50%")));
    auto* strength = child<ContinuousSlider>(*view, "wizard.partProperties.tintStrength");
    EXPECT_EQ(strength->lower(), 0.0);
    EXPECT_EQ(strength->upper(), 1.0);
    strength->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(reported.back().materialTint->w, 0.0f);
    EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QStringLiteral("0%")));
    // The multiplication has to come first, since 337 / 1000 alone is 0 in integer arithmetic. The
    // position stands for 0.337, and 33.7 percent is shown rounded to 34%, where truncation would
    // give 33%.
    strength->setValue(ContinuousSlider::steps * 337 / 1000);  // a drag's position in between
    EXPECT_NEAR(reported.back().materialTint->w, 0.337f, 1e-6);
    EXPECT_TRUE(wizardtest::shownTexts(*view).contains(QStringLiteral("34%")));
    EXPECT_EQ(reported.size(), 3u);  // the switch and two moves, each once
}

// What the panel shows, as the table of writers below compares it.
struct PropertiesPanelShown {
    QString material;
    QString density;
    bool tinted;
    bool tintControlsShown;
    QString strength;
    // Compares every field, so a new one is included by itself, but it must be added by hand to
    // PrintTo below to appear in failure messages.
    bool operator==(const PropertiesPanelShown&) const = default;
};
// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as the struct.
void PrintTo(const PropertiesPanelShown& shown, std::ostream* out) {
    wizardtest::printFields(out, shown.material, shown.density, shown.tinted, shown.tintControlsShown, shown.strength);
}

// The panel shows every write of its state, whoever makes it: its widgets, the controller's edits
// called directly (which the panel used to show only when its own widgets made them), and two of
// them in a row.
TEST_F(PartPropertiesWizardTest, ThePanelShowsEveryWriter) {
    const int titanium = indexOf("metal.titanium.brushed");
    ASSERT_GE(titanium, 0);
    const QString aluminum = QStringLiteral("Aluminum 6061 (Brushed)");
    const QString aluminumDensity = QStringLiteral("Density: 2710 kg/m\u00b3");
    const QString titaniumName = QString::fromStdString(MaterialDatabase::allMaterials()[static_cast<std::size_t>(titanium)].displayName());
    const QString titaniumDensity = QStringLiteral("Density: 4507 kg/m\u00b3");
    const auto tint = [](PartPropertiesWizardView& view) { return child<QCheckBox>(view, "wizard.partProperties.tintToggle"); };
    // Each expected state is what one write makes of a fresh panel with aluminum, no tint and a
    // strength of 50%. The picker's case emits activated without moving the picker's own index, so
    // the material shown has to follow from the signal's argument.
    const struct {
        const char* writer;
        std::function<void(PartPropertiesWizardView& view)> write;
        PropertiesPanelShown shown;
    } cases[] = {
        {"the material picker",
         [&](PartPropertiesWizardView& view) { Q_EMIT child<QComboBox>(view, "wizard.partProperties.materialPicker")->activated(titanium); },
         {titaniumName, titaniumDensity, false, false, "50%"}},
        {"the controller's material", [&](PartPropertiesWizardView& view) { view.controller().selectMaterial(titanium); },
         {titaniumName, titaniumDensity, false, false, "50%"}},
        {"the tint switch", [&](PartPropertiesWizardView& view) { tint(view)->click(); }, {aluminum, aluminumDensity, true, true, "50%"}},
        {"the controller's tint", [](PartPropertiesWizardView& view) { view.controller().setTintEnabled(true); },
         {aluminum, aluminumDensity, true, true, "50%"}},
        {"the controller's strength", [](PartPropertiesWizardView& view) { view.controller().setTintStrength(0.25f); },
         {aluminum, aluminumDensity, false, false, "25%"}},
        {"the switch and the slider, then the controller's strength",
         [&](PartPropertiesWizardView& view) {
             tint(view)->click();
             child<ContinuousSlider>(view, "wizard.partProperties.tintStrength")->triggerAction(QAbstractSlider::SliderToMaximum);
             // The slider has just set 100%, so "10%" can appear only if the controller's later
             // write replaces it on the panel.
             view.controller().setTintStrength(0.1f);
         },
         {aluminum, aluminumDensity, true, true, "10%"}},
        {"the switch, then the controller's tint off",
         [&](PartPropertiesWizardView& view) {
             tint(view)->click();
             view.controller().setTintEnabled(false);
         },
         {aluminum, aluminumDensity, false, false, "50%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        // A new panel for each case keeps one write from leaking into the next.
        const auto view = panel({std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
        c.write(*view);
        QString strength;
        // findChildren also reaches hidden labels, so the strength can be read while the tint is
        // off, as the "25%" case needs.
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text().endsWith(QLatin1Char('%'))) strength = label->text();
        const QStringList texts = wizardtest::shownTexts(*view);
        // If neither name is shown the material is an empty string, which matches no expected row
        // and fails the comparison.
        const PropertiesPanelShown shown{texts.contains(titaniumName) ? titaniumName : texts.contains(aluminum) ? aluminum : QString(),
                                         child<QLabel>(*view, "wizard.partProperties.density")->text(), tint(*view)->isChecked(),
                                         child<QPushButton>(*view, "wizard.partProperties.tintColorPicker")->isVisibleTo(view.get()),
                                         strength};
        EXPECT_EQ(shown, c.shown);
    }
}

// The window closes while the colour dialog is open, taking the panel: the colour chosen after
// reaches no one.
TEST_F(PartPropertiesWizardTest, AColourChosenAfterThePanelWentReachesNoOne) {
    PartPropertiesArguments arguments;
    arguments.onChange = [this](const DOdi::PartProperties& changed) { reported.push_back(changed); };
    arguments.properties = {std::string(MaterialDatabase::defaultMaterialId), Vec4f{1, 0, 0, 0.5f}};
    std::unique_ptr<PartPropertiesWizardView> view;
    // The variable is declared before the panel is built so that this function can capture it by
    // reference. It destroys the panel in the middle of the button's click, then returns a real
    // colour, so the lack of a report cannot be put down to a cancelled dialog.
    view = std::make_unique<PartPropertiesWizardView>(std::move(arguments), [&view](const QColor&, QWidget*) -> std::optional<QColor> {
        view.reset();
        return QColor(Qt::green);
    });
    view->show();
    view->findChild<QPushButton*>(QStringLiteral("wizard.partProperties.tintColorPicker"))->click();
    // Proves that the dialog function ran; without this, a click that did nothing would also leave
    // the report list empty.
    EXPECT_EQ(view, nullptr);
    EXPECT_TRUE(reported.empty());
}

// Return is Done, whatever was edited; Escape, Cancel and the close symbol are Cancel.
TEST_F(PartPropertiesWizardTest, ReturnIsDoneAndEscapeCancel) {
    const auto view = panel({std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
    QTest::keyClick(view.get(), Qt::Key_Return);
    child<QPushButton>(*view, "wizard.partProperties.done")->click();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    child<QPushButton>(*view, "wizard.partProperties.cancel")->click();
    view->closeButton()->click();
    // The order matches the five actions above. The panel remains usable after each of them
    // because the test owns it and the callbacks only record.
    EXPECT_EQ(calls, (std::vector<std::string>{"done", "done", "cancel", "cancel", "cancel"}));
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace zintrel
