// The chat module's views as a user meets them, on Qt's offscreen platform: the tool-call card's
// blocks, the three presentations of the model picker and the compact picker's menu, each choice
// written through the binding and each outside change of the bound model shown again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "app/Chat/ModelPicker.hpp"
#include "app/Chat/ToolCallView.hpp"
#include "app/Style/BusyIndicator.hpp"

namespace zintrel::test {
namespace {

TEST(ToolCallViewWidget, ShowsTheHeaderAndEachBlockOnlyWhenItsPartIsThere) {
    ToolCallView card({"call_1", "edit_file", "", std::nullopt, true});
    card.resize(360, 200);
    card.show();
    EXPECT_EQ(card.nameLabel()->text(), "edit_file");
    EXPECT_TRUE(card.progress()->isVisible());
    EXPECT_FALSE(card.argumentsBlock()->isVisible());
    EXPECT_FALSE(card.resultBlock()->isVisible());
    EXPECT_NE(card.findChild<QLabel*>("symbol.wrench.fill"), nullptr);

    // Arguments stream in and are shown exactly as sent, however long.
    const std::string arguments =
        "{\"path\": \"document.dsl\",\n  \"text\": \"" + std::string(4000, 'x') + "\"}";
    card.setToolCall({"call_1", "edit_file", arguments, std::nullopt, false});
    EXPECT_FALSE(card.progress()->isVisible());
    EXPECT_TRUE(card.argumentsBlock()->isVisible());
    EXPECT_EQ(card.argumentsText()->text().toStdString(), arguments);
    EXPECT_EQ(card.argumentsText()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(card.resultBlock()->isVisible());

    // An empty result still shows its heading over an empty block.
    card.setToolCall({"call_1", "edit_file", arguments, std::string(), false});
    EXPECT_TRUE(card.resultBlock()->isVisible());
    EXPECT_TRUE(card.resultText()->text().isEmpty());
    card.setToolCall({"call_1", "edit_file", "", std::string("<b>Done</b>"), false});
    EXPECT_FALSE(card.argumentsBlock()->isVisible());
    EXPECT_EQ(card.resultText()->text(), "<b>Done</b>");
    EXPECT_EQ(card.resultText()->textFormat(), Qt::PlainText);
}

// Arguments are code: they show in a fixed-pitch face whichever fonts the machine has, also where
// the generic "monospace" resolves to a face Qt takes for proportional (with fonts-noto-mono).
TEST(ToolCallViewWidget, ShowsTheArgumentsInAFixedPitchFace) {
    if (!fixedPitchFaceInstalled()) GTEST_SKIP() << "no fixed-pitch face is installed";
    ToolCallView card({"call_1", "edit_file", "{\"path\": \"document.dsl\"}", std::nullopt, false});
    EXPECT_TRUE(drawsFixedPitch(card.argumentsText()->font()));
}

// A model held in an observable value, as a conversation or view model holds it.
struct BoundModel {
    ObservableProperty<Model> value{Model::claudeSonnet45};
    int writes = 0;
    ModelBinding binding() {
        return {[this] { return value.get(); },
                [this](Model model) {
                    ++writes;
                    value.set(model);
                }};
    }
};

QStringList symbolsOfRow(const QStandardItemModel& items, const QString& title) {
    for (int row = 0; row < items.rowCount(); ++row) {
        if (items.item(row)->text() == title)
            return items.item(row)->data(ModelPicker::symbolsRole).toStringList();
    }
    return {"missing"};
}

TEST(ModelPickerWidget, AComboBoxWithThreeProviderSectionsOrSeventeenFlatRows) {
    BoundModel bound;
    ModelPicker sectioned(bound.binding(), ModelPicker::PickerStyle::automatic, true);
    sectioned.show();
    ASSERT_NE(sectioned.comboBox(), nullptr);
    EXPECT_NE(sectioned.findChild<QLabel*>(), nullptr);
    const auto& items = *static_cast<QStandardItemModel*>(sectioned.comboBox()->model());
    ASSERT_EQ(items.rowCount(), 3 + 17);
    // Headers sit before their rows and cannot be chosen.
    const int headerRows[] = {0, 8, 16};
    const char* headers[] = {"Anthropic", "OpenAI", "Google"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items.item(headerRows[i])->text(), headers[i]);
        EXPECT_FALSE(items.item(headerRows[i])->isEnabled());
    }
    EXPECT_EQ(symbolsOfRow(items, "o1"), QStringList{"wrench.slash"});
    EXPECT_EQ(symbolsOfRow(items, "o1 Mini"), QStringList{"wrench.slash"});
    EXPECT_EQ(symbolsOfRow(items, "Claude 3.5 Haiku"), QStringList{});
    EXPECT_EQ(symbolsOfRow(items, "GPT-5.2 Codex"), QStringList{});
    EXPECT_EQ(symbolsOfRow(items, "GPT-4o"), QStringList{"eye"});
    EXPECT_EQ(sectioned.comboBox()->currentText(), "Claude Sonnet 4.5");

    // Choosing a row writes the binding once.
    const int gpt4o = sectioned.comboBox()->findText("GPT-4o");
    sectioned.comboBox()->setCurrentIndex(gpt4o);
    Q_EMIT sectioned.comboBox()->activated(gpt4o);
    EXPECT_EQ(bound.value.get(), Model::gpt4o);
    EXPECT_EQ(bound.writes, 1);

    ModelPicker flat(bound.binding(), ModelPicker::PickerStyle::automatic, false);
    EXPECT_EQ(flat.comboBox()->count(), 17);
    EXPECT_EQ(flat.comboBox()->currentText(), "GPT-4o");
    // A change from outside shows at the next turn of the event loop.
    bound.value.set(Model::gemini3ProPreview);
    EXPECT_TRUE(pumpUntil([&] { return flat.comboBox()->currentText() == "Gemini 3 Pro Preview"; }));
    EXPECT_EQ(flat.comboBox()->currentIndex(), 16);
}

TEST(ModelPickerWidget, TheMenuAndSegmentedStylesOfferTheSameRows) {
    BoundModel bound;
    ModelPicker menu(bound.binding(), ModelPicker::PickerStyle::menu, true);
    ASSERT_NE(menu.menu(), nullptr);
    EXPECT_EQ(menu.comboBox(), nullptr);
    EXPECT_EQ(menu.menuButton()->text(), "Claude Sonnet 4.5");
    QStringList sections, rows, checked;
    for (QAction* action : menu.menu()->actions()) {
        if (action->isSeparator()) {
            sections.push_back(action->text());
        } else {
            rows.push_back(action->text());
            if (action->isChecked()) checked.push_back(action->text());
            if (action->text() == "o1") {
                EXPECT_EQ(action->property("symbols").toStringList(), QStringList{"wrench.slash"});
            }
        }
    }
    EXPECT_EQ(sections, (QStringList{"Anthropic", "OpenAI", "Google"}));
    EXPECT_EQ(rows.size(), 17);
    EXPECT_EQ(checked, QStringList{"Claude Sonnet 4.5"});
    for (QAction* action : menu.menu()->actions()) {
        if (action->text() == "o1 Mini") action->trigger();
    }
    EXPECT_EQ(bound.value.get(), Model::o1Mini);
    EXPECT_EQ(menu.menuButton()->text(), "o1 Mini");

    ModelPicker segmented(bound.binding(), ModelPicker::PickerStyle::segmented, false);
    ASSERT_EQ(segmented.segments().size(), 17U);
    int checkedSegments = 0;
    for (QAbstractButton* segment : segmented.segments()) checkedSegments += segment->isChecked() ? 1 : 0;
    EXPECT_EQ(checkedSegments, 1);
    ASSERT_NE(segmented.findChild<QAbstractButton*>("modelPicker.segment.o1-mini"), nullptr);
    EXPECT_TRUE(segmented.findChild<QAbstractButton*>("modelPicker.segment.o1-mini")->isChecked());
    segmented.segments()[0]->click();
    EXPECT_EQ(bound.value.get(), Model::claudeOpus46);
    EXPECT_TRUE(segmented.segments()[0]->isChecked());
    // No headers in the flat list.
    EXPECT_EQ(segmented.findChildren<QLabel*>().size(), 1);
}

TEST(CompactModelPickerWidget, OneCheckMarkOnTheCurrentModelAndTheLabelFollowsTheChoice) {
    BoundModel bound;
    CompactModelPicker picker(bound.binding());
    picker.show();
    EXPECT_EQ(picker.button()->text(), "Claude Sonnet 4.5");
    auto checkedEntries = [&] {
        picker.rebuildMenu();
        QStringList checked;
        int entries = 0;
        for (QAction* action : picker.menu()->actions()) {
            if (action->isSeparator()) continue;
            ++entries;
            if (!action->icon().isNull()) checked.push_back(action->text());
        }
        EXPECT_EQ(entries, 17);
        return checked;
    };
    EXPECT_EQ(checkedEntries(), QStringList{"Claude Sonnet 4.5"});

    for (QAction* action : picker.menu()->actions()) {
        if (action->text() == "Gemini 2.5 Pro") action->trigger();
    }
    EXPECT_EQ(bound.value.get(), Model::gemini25Pro);
    EXPECT_EQ(picker.button()->text(), "Gemini 2.5 Pro");
    EXPECT_EQ(checkedEntries(), QStringList{"Gemini 2.5 Pro"});
    // Choosing the checked entry writes the same model again.
    for (QAction* action : picker.menu()->actions()) {
        if (action->text() == "Gemini 2.5 Pro") action->trigger();
    }
    EXPECT_EQ(bound.writes, 2);
    EXPECT_EQ(bound.value.get(), Model::gemini25Pro);

    bound.value.set(Model::gpt52Codex);
    EXPECT_TRUE(pumpUntil([&] { return picker.button()->text() == "GPT-5.2 Codex"; }));
    EXPECT_EQ(checkedEntries(), QStringList{"GPT-5.2 Codex"});
}

}  // namespace
}  // namespace zintrel::test
