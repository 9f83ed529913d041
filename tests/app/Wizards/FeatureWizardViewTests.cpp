/*
 * Drives the feature wizard's panel through real widgets, key presses and scene callbacks, then
 * checks both what the panel shows and what the document holds. Picks enter through the sketch
 * scene, Next leads from the region page to the parameters, and from then on the part's last
 * feature is the live one that fields, sliders and buttons write to. Done keeps that feature,
 * while Escape or destroying the panel restores the part. Tests that compare number texts set the
 * default locale before they build the panel, because the expected texts depend on it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/Wizards/FeatureWizardView.hpp"
#include "app/Wizards/WizardWidgets.hpp"
#include "WizardTestSupport.hpp"

namespace zintrel {
namespace {

using namespace wizardtest;

// Helpers over the shared wizard fixture. Widgets are reached by object name, so the names and
// widget types used in the tests must match those the view sets.
class FeatureWizardViewTest : public WizardFixture {
protected:
    std::unique_ptr<FeatureWizardView> panel(FeatureWizardMode mode = FeatureWizardMode::extrude) {
        auto view = std::make_unique<FeatureWizardView>(featureWizardArguments(mode));
        view->show();
        return view;
    }
    template <class T>
    static T* child(QWidget& view, const char* name) {
        // findChild yields null when no descendant has both this name and type T; the tests use
        // most results directly, so a renamed widget has to be renamed here too.
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    // The texts of the selection box's rows.
    static std::vector<std::string> regionRows(QWidget& view, const char* box) {
        std::vector<std::string> texts;
        // findChildren ignores visibility, so the rows can be read while the other page is
        // showing. Empty labels are skipped, and the order found is kept, so comparisons check the
        // order of the rows as well.
        for (QLabel* label : child<QWidget>(view, box)->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
        return texts;
    }
    // Takes the first label found in the view as the title, which holds only while the title label
    // comes before every other label in the widget tree.
    static std::string title(QWidget& view) { return view.findChildren<QLabel*>().front()->text().toStdString(); }
    // Text typed over the field's text, then Return.
    static void type(LocaleNumberField* field, const QString& text) {
        // The selection makes the first typed character replace the old text. An empty text would
        // send no keys and leave the old one, so emptying a field needs another way, such as
        // insert().
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Asks whether the widget would show if its window did, so a button hidden by itself or by its
    // parent counts as hidden whatever the state of the window on screen.
    static bool visible(QWidget* widget) { return widget->isVisibleTo(widget->window()); }
    // Reads the stored height, not the field's text. It needs the part's last feature to be an
    // extrude, so call it only after Next has put the live one there.
    double height() const { return currentPart().features.back().extrude()->height; }
};

// Page 0 shows the picks as they come; Next waits for a boundary; page 1 shows the parameters with
// their fields in the locale's format.
TEST_F(FeatureWizardViewTest, ThePagesFollowThePicks) {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto view = panel();
    EXPECT_EQ(title(*view), "Extrude - Select Region");
    EXPECT_EQ(regionRows(*view, "wizard.extrude.selectedRegions"), std::vector<std::string>{"(No regions selected)"});
    auto* next = child<QPushButton>(*view, "wizard.extrude.next");
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(visible(child<QPushButton>(*view, "wizard.extrude.back")));
    EXPECT_FALSE(visible(child<QPushButton>(*view, "wizard.extrude.done")));
    // The same circle picked twice gives two hole rows: picks are listed one by one, not merged by
    // shape.
    sketchScene()->onRegionSelected(circleRegion(), true);
    sketchScene()->onRegionSelected(circleRegion(), true);
    EXPECT_EQ(regionRows(*view, "wizard.extrude.selectedRegions"), (std::vector<std::string>{"Hole 1", "Hole 2"}));
    sketchScene()->onRegionDeselected(circleRegion(), true);
    pickRing();
    EXPECT_EQ(regionRows(*view, "wizard.extrude.selectedRegions"), (std::vector<std::string>{"Boundary", "Hole 1"}));
    ASSERT_TRUE(next->isEnabled());
    next->click();

    EXPECT_EQ(title(*view), "Extrude - Set Parameters");
    EXPECT_TRUE(visible(child<QPushButton>(*view, "wizard.extrude.back")));
    EXPECT_TRUE(visible(child<QPushButton>(*view, "wizard.extrude.done")));
    EXPECT_FALSE(visible(next));
    // The height shows two decimals and the draft angle one, so untouched values read 5.00 and
    // 0.0.
    EXPECT_EQ(child<LocaleNumberField>(*view, "wizard.extrude.heightField")->text(), QStringLiteral("5.00"));
    EXPECT_EQ(child<LocaleNumberField>(*view, "wizard.extrude.draftAngleField")->text(), QStringLiteral("0.0"));
    EXPECT_TRUE(child<QToolButton>(*view, "wizard.extrude.operationPicker.add")->isChecked());
    EXPECT_FALSE(child<QToolButton>(*view, "wizard.extrude.operationPicker.subtract")->isChecked());
    EXPECT_EQ(child<QWidget>(*view, "wizard.extrude.operationPicker")->width(), 150);
}

// What the panel shows, as the table of writers below compares it.
struct FeaturePanelShown {
    std::string title;
    std::vector<std::string> regions;
    // True only when Next is both visible and enabled; a hidden Next counts as not offered.
    bool nextOffered;
    bool backShown;
    // The field's text, read on the region page too, where the expected value is the starting
    // 5.00.
    QString height;
    bool operator==(const FeaturePanelShown&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace
// for a failed comparison to print the fields.
void PrintTo(const FeaturePanelShown& shown, std::ostream* out) {
    printFields(out, shown.title, shown.regions, shown.nextOffered, shown.backShown, shown.height);
}

// The panel shows every write of its state, whoever makes it: the scene's picks, its buttons and
// fields, the controller's actions called directly, the host's editing flag and feature (which no
// panel action writes), and two of them in a row. The page shown is always the controller's.
TEST_F(FeatureWizardViewTest, ThePanelShowsEveryWriter) {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // The host's side of two bindings. Both are declared outside the loop so that a case can write
    // them after its panel was built.
    ObservableProperty<std::optional<DOdi::Feature>> editingFeature;
    ObservableProperty<bool> isEditing{false};
    // Height 8 differs from the starting 5, so the field's text tells whether this feature was
    // really loaded.
    const DOdi::Feature edited(DOdi::Extrude(UUID::random(), "Extrude 1", sketch.id(), 8, Angle::zero(), DOdi::BooleanOperation::none));
    const auto next = [](FeatureWizardView& view) { child<QPushButton>(view, "wizard.extrude.next")->click(); };
    const std::vector<std::string> ring{"Boundary", "Hole 1"};
    const std::vector<std::string> nothing{"(No regions selected)"};
    const std::string selecting = "Extrude - Select Region";
    const std::string parameters = "Extrude - Set Parameters";
    // Each case runs its write on a freshly shown panel, and the whole visible state is then
    // compared with the expected one.
    const struct {
        const char* writer;
        std::function<void(FeatureWizardView& view)> write;
        FeaturePanelShown shown;
    } cases[] = {
        {"the scene's picks", [&](FeatureWizardView&) { pickRing(); }, {selecting, ring, true, false, "5.00"}},
        {"the next button",
         [&](FeatureWizardView& view) {
             pickRing();
             next(view);
         },
         {parameters, ring, false, true, "5.00"}},
        {"the controller's Next",
         [&](FeatureWizardView& view) {
             pickRing();
             view.controller().goToParameters();
         },
         {parameters, ring, false, true, "5.00"}},
        {"the controller's height",
         [&](FeatureWizardView& view) {
             pickRing();
             next(view);
             view.controller().setExtrudeHeight(7);
         },
         {parameters, ring, false, true, "7.00"}},
        {"a typed height, then the controller's",
         [&](FeatureWizardView& view) {
             pickRing();
             next(view);
             type(child<LocaleNumberField>(view, "wizard.extrude.heightField"), QStringLiteral("9"));
             // The controller writes last, so the field must drop the typed 9 and show 3.00.
             view.controller().setExtrudeHeight(3);
         },
         {parameters, ring, false, true, "3.00"}},
        {"the next button, then the controller's Back",
         [&](FeatureWizardView& view) {
             pickRing();
             next(view);
             // Going back keeps the picked ring, so Next is offered again at once.
             view.controller().goBack();
         },
         {selecting, ring, true, false, "5.00"}},
        {"a pick, then its deselection",
         [&](FeatureWizardView&) {
             sketchScene()->onRegionSelected(rectangleRegion(), false);
             sketchScene()->onRegionDeselected(rectangleRegion(), false);
         },
         {selecting, nothing, false, false, "5.00"}},
        {"the host's editing flag and feature",
         [&](FeatureWizardView&) {
             // Setting the properties alone moves the panel to the parameters page and hides both
             // Back and Next, but the feature's values are not loaded: the height stays 5.00 and
             // no region is listed.
             editingFeature.set(edited);
             isEditing.set(true);
         },
         {parameters, nothing, false, false, "5.00"}},
        {"the host's editing flag, then the controller told",
         [&](FeatureWizardView& view) {
             editingFeature.set(edited);
             isEditing.set(true);
             // This call loads the feature: the title gains "Edit ", the boundary is listed and
             // the height becomes 8.00.
             view.controller().editingChanged();
         },
         {"Edit " + parameters, {"Boundary"}, false, false, "8.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        // These values outlive each panel, so they are put back before the next one is built;
        // otherwise a case would start from the picks or the editing state of the one before.
        isPresented.set(true);
        editingFeature.set(std::nullopt);
        isEditing.set(false);
        sketchScene()->selectedProfiles.reset();
        FeatureWizardArguments arguments = featureWizardArguments(FeatureWizardMode::extrude);
        arguments.editingFeatureBinding = WizardBinding<std::optional<DOdi::Feature>>::to(editingFeature);
        arguments.isEditingBinding = WizardBinding<bool>::to(isEditing);
        FeatureWizardView view(std::move(arguments));
        view.show();
        c.write(view);
        auto* nextButton = child<QPushButton>(view, "wizard.extrude.next");
        const FeaturePanelShown shown{title(view), regionRows(view, "wizard.extrude.selectedRegions"), visible(nextButton) && nextButton->isEnabled(),
                          visible(child<QPushButton>(view, "wizard.extrude.back")),
                          child<LocaleNumberField>(view, "wizard.extrude.heightField")->text()};
        EXPECT_EQ(shown, c.shown);
        // Compares with the controller as well as with the table, so a title that lags behind the
        // controller's state shows up as such.
        EXPECT_EQ(shown.title, view.controller().title());
    }
}

// Typed numbers are stored as typed and the slider shows them clamped; slider moves write where the
// slider is; Return in a field commits it and leaves the panel open.
TEST_F(FeatureWizardViewTest, FieldsStoreAsTypedAndSlidersClamp) {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto view = panel();
    pickRing();
    child<QPushButton>(*view, "wizard.extrude.next")->click();
    auto* heightField = child<LocaleNumberField>(*view, "wizard.extrude.heightField");
    auto* heightSlider = child<ContinuousSlider>(*view, "wizard.extrude.heightSlider");
    // 120 lies beyond the slider's upper end: the document keeps 120 while the slider stops at its
    // maximum.
    type(heightField, QStringLiteral("120"));
    EXPECT_TRUE(isPresented.get());
    EXPECT_EQ(height(), 120.0);
    EXPECT_EQ(heightSlider->value(), heightSlider->maximum());
    EXPECT_EQ(heightField->text(), QStringLiteral("120.00"));

    auto* draftField = child<LocaleNumberField>(*view, "wizard.extrude.draftAngleField");
    auto* draftSlider = child<ContinuousSlider>(*view, "wizard.extrude.draftAngleSlider");
    type(draftField, QStringLiteral("-60"));
    // Degrees are stored as radians without clamping: -60 is kept although the slider shows its
    // limit of -45.
    EXPECT_EQ(currentPart().features.back().extrude()->draftAngle.radians(), -60 * Angle::pi / 180);
    EXPECT_EQ(draftSlider->shownValue(), -45.0);
    type(draftField, QStringLiteral("10"));
    EXPECT_EQ(currentPart().features.back().extrude()->draftAngle.radians(), 0.17453292519943295);

    // A slider move replaces the typed value with one inside the range.
    heightSlider->setValue(ContinuousSlider::steps / 4);
    EXPECT_EQ(height(), -25.0);
    EXPECT_EQ(heightField->text(), QStringLiteral("-25.00"));
    heightSlider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(height(), -50.0);

    // Subtract, then Add: each stored; a feature joined shows neither.
    child<QToolButton>(*view, "wizard.extrude.operationPicker.subtract")->click();
    EXPECT_EQ(currentPart().features.back().extrude()->booleanOperation, DOdi::BooleanOperation::subtract);
    EXPECT_FALSE(child<QToolButton>(*view, "wizard.extrude.operationPicker.add")->isChecked());
    child<QToolButton>(*view, "wizard.extrude.operationPicker.add")->click();
    // Add is stored as BooleanOperation::none, so the lit Add button stands for a feature with no
    // operation set.
    EXPECT_EQ(currentPart().features.back().extrude()->booleanOperation, DOdi::BooleanOperation::none);
    EXPECT_TRUE(child<QToolButton>(*view, "wizard.extrude.operationPicker.add")->isChecked());
    child<QToolButton>(*view, "wizard.extrude.operationPicker.add")->click();  // the lit one stays lit
    EXPECT_TRUE(child<QToolButton>(*view, "wizard.extrude.operationPicker.add")->isChecked());

    // Return on the panel is Done.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(isPresented.get());
    EXPECT_EQ(hubRef->documentSessions().selectedFeatureID(), currentPart().features.back().id());
}

// Text that is not one finite number changes nothing and shows the value again.
TEST_F(FeatureWizardViewTest, BadNumbersAreRefused) {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto view = panel();
    pickRing();
    child<QPushButton>(*view, "wizard.extrude.next")->click();
    auto* field = child<LocaleNumberField>(*view, "wizard.extrude.heightField");
    // Copied after Next, so it already includes the live extrude with its height of 5.
    const DOdi::PartV1_0 before = currentPart();
    // 102400 sevens are all digits, yet the number is far beyond the largest double, about
    // 1.8e308, so it is refused like 1e400.
    const QString pasted(100 * 1024, QLatin1Char('7'));
    for (const QString& text : {QStringLiteral("abc"), QString(), QStringLiteral("1e400"), QStringLiteral("nan"),
                                QStringLiteral("inf"), QStringLiteral("-inf"), QStringLiteral("1,2,3"), QStringLiteral("1.2.3"),
                                QStringLiteral("5 6"), pasted}) {
        // Empties the log, so the refresh count below belongs to this text alone.
        factory->log->take();
        field->setFocus();
        field->selectAll();
        // insert() acts like a paste and, unlike typed keys, also replaces the selection when the
        // text is empty.
        field->insert(text);
        field->setModified(true);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(currentPart(), before) << text.left(20).toStdString();
        // An equal part alone would not reveal a write of the same value; the absence of a refresh
        // shows that nothing was written.
        EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 0) << text.left(20).toStdString();
        EXPECT_EQ(field->text(), QStringLiteral("5.00")) << text.left(20).toStdString();
    }
    // Focus leaving the field commits too; digit groups of the locale are read.
    field->selectAll();
    field->insert(QStringLiteral("1,234.5"));
    field->setModified(true);
    field->clearFocus();
    // clearFocus() delivers no event when the field does not really hold the focus, as in an
    // inactive window, so the focus-out event is also sent by hand.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(field, &out);
    EXPECT_EQ(height(), 1234.5);
}

// In a German locale the fields show and read the comma.
TEST_F(FeatureWizardViewTest, FieldsFollowTheUsersLocale) {
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    const auto view = panel();
    pickRing();
    child<QPushButton>(*view, "wizard.extrude.next")->click();
    auto* field = child<LocaleNumberField>(*view, "wizard.extrude.heightField");
    EXPECT_EQ(field->text(), QStringLiteral("5,00"));
    EXPECT_EQ(child<LocaleNumberField>(*view, "wizard.extrude.draftAngleField")->text(), QStringLiteral("0,0"));
    // The comma is read as the decimal sign: 7,5 is stored as 7.5 and shown again with two
    // decimals as 7,50.
    type(field, QStringLiteral("7,5"));
    EXPECT_EQ(height(), 7.5);
    EXPECT_EQ(field->text(), QStringLiteral("7,50"));
}

// A revolve: the axis row, Next waiting for the axis, the angle group; Escape cancels, and so does
// the host destroying the panel.
TEST_F(FeatureWizardViewTest, ARevolvePanelAndItsWaysOut) {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        const auto view = panel(FeatureWizardMode::revolve);
        EXPECT_EQ(title(*view), "Revolve - Select Region");
        EXPECT_EQ(regionRows(*view, "wizard.revolve.axisRow"), std::vector<std::string>{"Axis: Not selected"});
        pickRing();
        auto* next = child<QPushButton>(*view, "wizard.revolve.next");
        // A boundary is enough for an extrude, but a revolve needs the axis as well.
        EXPECT_FALSE(next->isEnabled());
        QTest::keyClick(view.get(), Qt::Key_Return);  // not taken: nothing happens
        EXPECT_EQ(currentPart(), original);
        // The axis is placed in the scene before the callback, which carries only an index and not
        // the axis itself.
        sketchScene()->selectedAxis = Axis{{-20, -10, 0}, {1, 0, 0}};
        sketchScene()->onAxisSelected(0);
        EXPECT_EQ(regionRows(*view, "wizard.revolve.axisRow"), std::vector<std::string>{"Axis: Selected"});
        ASSERT_TRUE(next->isEnabled());
        next->click();
        EXPECT_EQ(child<LocaleNumberField>(*view, "wizard.revolve.angleField")->text(), QStringLiteral("360.0"));
        EXPECT_EQ(child<ContinuousSlider>(*view, "wizard.revolve.angleSlider")->shownValue(), 360.0);
        // The live revolve is already in the part before Done, which is why Escape has something
        // to take back.
        EXPECT_EQ(currentPart().features.size(), 2u);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_FALSE(isPresented.get());
        EXPECT_EQ(currentPart(), original);
    }
    {
        // Escape in the block above cleared the shared flag, so it is set again for the second
        // panel.
        isPresented.set(true);
        // Counted before the live feature exists, so the equality at the end shows that closing
        // leaves no undo step behind.
        const std::size_t steps = undoSteps();
        auto view = panel();
        pickRing();
        child<QPushButton>(*view, "wizard.extrude.next")->click();
        EXPECT_EQ(currentPart().features.size(), 2u);
        // Destroying the view without Done or Cancel must also remove the live feature and end the
        // scene's region selection.
        view.reset();  // the host closed the panel (a drawing tool chosen)
        EXPECT_EQ(currentPart(), original);
        EXPECT_EQ(undoSteps(), steps);
        EXPECT_FALSE(sketchScene()->regionSelection);
    }
}

}  // namespace
}  // namespace zintrel
