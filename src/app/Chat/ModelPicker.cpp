/*
 * Builds the controls for choosing a model and keeps them in step with a binding that reads and
 * writes the current one. ModelPicker creates one of three controls in its constructor, and a
 * choice in it goes through choose, which writes to the binding and then calls sync to show what
 * the binding now holds. CompactModelPicker does the same from a menu it refills on opening. The
 * model's id, stored as text on each option, links a control's entry to its model. Both classes
 * create their ViewBinding last, when the widgets sync touches exist.
 */
#include "app/Chat/ModelPicker.hpp"

#include <optional>

#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Chat/ChatModuleStyle.hpp"
#include "app/Shell/ViewBinding.hpp"
#include "app/Style/SystemStyle.hpp"

namespace zintrel {

namespace {

constexpr int rowSymbolSide = 11;
constexpr int chevronSide = 9;
constexpr int checkmarkSide = 12;

// Passes the length along because a string_view need not end in a null character.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns a stored id back into a model. Callers test the result and ignore a choice whose id gives
// none.
std::optional<Model> modelOf(const QVariant& id) {
    return Model::fromRawValue(id.toString().toStdString());
}

// The order is fixed, tools before images, and a row with neither flag gives an empty list.
// symbolNames follows the same order, so the recorded names match the drawn icon.
std::vector<std::string_view> symbolsOf(const ModelPickerRow& row) {
    std::vector<std::string_view> symbols;
    if (row.lacksTools) symbols.push_back(ModelPickerSymbols::lacksTools);
    if (row.seesImages) symbols.push_back(ModelPickerSymbols::seesImages);
    return symbols;
}

QStringList symbolNames(const ModelPickerRow& row) {
    QStringList names;
    for (const std::string_view symbol : symbolsOf(row)) names.push_back(qText(symbol));
    return names;
}

}  // namespace

// Just the control of the given style is created; the other control pointers stay null and the
// segment list stays empty, which is how sync knows what to update. The options are read once
// here, so a later sync changes which one is chosen, not the list.
ModelPicker::ModelPicker(ModelBinding selection, PickerStyle style, bool showProviderSections,
                         QWidget* parent)
    : QWidget(parent),
      selection_(std::move(selection)),
      style_(style),
      showProviderSections_(showProviderSections) {
    setObjectName("chatModule.modelPicker");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(qText(ModelPickerOptions::title), this);
    row->addWidget(title, 0, style == PickerStyle::segmented ? Qt::AlignTop : Qt::AlignVCenter);
    const QColor symbolColor = SystemColors::secondary(*this);
    const std::vector<ModelPickerSection> sections = ModelPickerOptions::sections(showProviderSections);

    switch (style) {
        case PickerStyle::automatic: {
            comboBox_ = new QComboBox(this);
            auto* items = new QStandardItemModel(comboBox_);
            for (const ModelPickerSection& section : sections) {
                if (section.header) {
                    auto* header = new QStandardItem(qText(*section.header));
                    // Without flags a header can be neither selected nor enabled. It also carries
                    // no model id, so the search in sync passes over it.
                    header->setFlags(Qt::NoItemFlags);
                    QFont font = fontOf(TextStyle::caption, QFont::DemiBold);
                    header->setFont(font);
                    items->appendRow(header);
                }
                for (const ModelPickerRow& option : section.rows) {
                    auto* item = new QStandardItem(
                        chatSymbolRow(symbolsOf(option), rowSymbolSide, symbolColor), qText(option.title));
                    item->setData(qText(option.model.id()), modelIdRole);
                    item->setData(symbolNames(option), symbolsRole);
                    items->appendRow(item);
                }
            }
            comboBox_->setModel(items);
            // Leaves room for two symbols and a gap: 2 * 11 + 11 / 4 is 24 pixels wide in integer
            // division, and 11 high.
            comboBox_->setIconSize(QSize(2 * rowSymbolSide + rowSymbolSide / 4, rowSymbolSide));
            // The activated signal comes from the user's choice and not from setCurrentIndex, so
            // sync cannot set off another choose.
            QObject::connect(comboBox_, &QComboBox::activated, this, [this](int index) {
                if (const auto model = modelOf(comboBox_->itemData(index, modelIdRole))) choose(*model);
            });
            row->addWidget(comboBox_, 1);
            break;
        }
        case PickerStyle::menu: {
            menuButton_ = new QToolButton(this);
            menuButton_->setPopupMode(QToolButton::InstantPopup);
            menuButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
            menu_ = new QMenu(menuButton_);
            auto* group = new QActionGroup(menu_);
            // One group spans the sections, so a single model is checked across the whole menu.
            group->setExclusive(true);
            for (const ModelPickerSection& section : sections) {
                if (section.header) menu_->addSection(qText(*section.header));
                for (const ModelPickerRow& option : section.rows) {
                    QAction* action = menu_->addAction(
                        chatSymbolRow(symbolsOf(option), rowSymbolSide, symbolColor), qText(option.title));
                    action->setCheckable(true);
                    action->setData(qText(option.model.id()));
                    action->setProperty("symbols", symbolNames(option));
                    group->addAction(action);
                }
            }
            // A single connection serves the whole menu, finding the model through the id stored
            // on the triggered action.
            QObject::connect(menu_, &QMenu::triggered, this, [this](QAction* action) {
                if (const auto model = modelOf(action->data())) choose(*model);
            });
            menuButton_->setMenu(menu_);
            // AlignAbsolute keeps the button at the left even in a right-to-left layout.
            row->addWidget(menuButton_, 1, Qt::AlignLeft | Qt::AlignAbsolute);
            break;
        }
        case PickerStyle::segmented: {
            auto* column = new QVBoxLayout;
            column->setSpacing(4);
            // The group joins the segments of separate rows, so checking one under a provider
            // releases the one checked under another.
            auto* group = new QButtonGroup(this);
            group->setExclusive(true);
            for (const ModelPickerSection& section : sections) {
                if (section.header) {
                    auto* header = new QLabel(qText(*section.header), this);
                    header->setFont(fontOf(TextStyle::caption, QFont::DemiBold));
                    column->addWidget(header);
                }
                auto* segmentRow = new QHBoxLayout;
                segmentRow->setSpacing(0);
                for (const ModelPickerRow& option : section.rows) {
                    auto* segment = new QToolButton(this);
                    segment->setText(qText(option.title));
                    segment->setIcon(chatSymbolRow(symbolsOf(option), rowSymbolSide, symbolColor));
                    segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                    segment->setLayoutDirection(Qt::RightToLeft);  // symbols after the name
                    segment->setCheckable(true);
                    segment->setObjectName("modelPicker.segment." + qText(option.model.id()));
                    segment->setProperty("modelId", qText(option.model.id()));
                    segment->setProperty("symbols", symbolNames(option));
                    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                    group->addButton(segment);
                    segmentRow->addWidget(segment);
                    segments_.push_back(segment);
                    // The handler needs its own copy, since option refers into the local list of
                    // sections, which is gone once the constructor returns.
                    const Model model = option.model;
                    QObject::connect(segment, &QToolButton::clicked, this, [this, model] { choose(model); });
                }
                column->addLayout(segmentRow);
            }
            row->addLayout(column, 1);
            break;
        }
    }
    // Comes after the switch because the callback runs sync, which works on the controls made
    // there.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

// Defined here because the header just declares ViewBinding, and unique_ptr needs the complete
// type to delete it.
ModelPicker::~ModelPicker() = default;

// Reads the binding afresh and matches options by id. Without a getter it leaves the control as it
// is.
void ModelPicker::sync() {
    if (!selection_.get) return;
    const Model current = selection_.get();
    const QString id = qText(current.id());
    if (comboBox_) {
        const QSignalBlocker blocker(comboBox_);
        // An id that is not in the list gives index -1, which leaves the combo box with no current
        // row.
        comboBox_->setCurrentIndex(comboBox_->findData(id, modelIdRole));
    }
    if (menu_) {
        for (QAction* action : menu_->actions()) {
            // Section titles are actions of the menu too, but not checkable, so this test skips
            // them.
            if (action->isCheckable()) action->setChecked(action->data().toString() == id);
        }
        menuButton_->setText(qText(current.displayName()));
    }
    for (QAbstractButton* segment : segments_) {
        // In an exclusive group, unchecking the checked button has no effect; it is released when
        // the loop checks another one.
        segment->setChecked(segment->property("modelId").toString() == id);
    }
}

// The control has already changed by itself when this runs. Calling sync after the write shows the
// binding's value, so if the setter is absent or keeps the old model, the control goes back to
// that model.
void ModelPicker::choose(Model model) {
    if (selection_.set) selection_.set(model);
    sync();
}

CompactModelPicker::CompactModelPicker(ModelBinding selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    setObjectName("chatModule.compactModelPicker");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setLayoutDirection(Qt::RightToLeft);  // the chevron after the name
    button_->setFont(fontOf(TextStyle::caption));
    button_->setIcon(chatSymbol(ModelPickerSymbols::chevronDown, chevronSide, SystemColors::primary(*this)));
    button_->setIconSize(QSize(chevronSide, chevronSide));
    const QColor background = SystemColors::withOpacity(SystemColors::secondary(*this), 0.1);
    // The colour is split into its parts because the style sheet takes it as text. The second rule
    // hides the button's built-in menu arrow, leaving the chevron icon as the one arrow.
    button_->setStyleSheet(QString("QToolButton { padding: 4px 8px; border: none; border-radius: 6px;"
                                   " background-color: rgba(%1, %2, %3, %4); }"
                                   " QToolButton::menu-indicator { image: none; width: 0px; }")
                               .arg(background.red())
                               .arg(background.green())
                               .arg(background.blue())
                               .arg(background.alphaF()));
    menu_ = new QMenu(button_);
    button_->setMenu(menu_);
    // Refilling just before the menu shows puts the check mark on the model that is current at
    // that moment.
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    row->addWidget(button_, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    // Fills the menu once now, so it has entries before its first opening.
    rebuildMenu();
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

CompactModelPicker::~CompactModelPicker() = default;

// Clearing the menu deletes the actions it owns along with their connections, so this must not run
// from inside one of their handlers. Without a getter the menu stays empty.
void CompactModelPicker::rebuildMenu() {
    menu_->clear();
    if (!selection_.get) return;
    const QColor checkColor = SystemColors::primary(*this);
    for (const CompactModelMenuSection& section : CompactModelMenu::sections(selection_.get())) {
        menu_->addSection(qText(section.header));
        for (const CompactModelMenuEntry& entry : section.entries) {
            QAction* action = menu_->addAction(qText(entry.title));
            // The mark is an ordinary icon rather than a checkable action's state, so it moves to
            // another entry when the menu is next rebuilt.
            if (entry.checked) {
                action->setIcon(chatSymbol(ModelPickerSymbols::checkmark, checkmarkSide, checkColor));
                action->setProperty("symbols", QStringList{qText(ModelPickerSymbols::checkmark)});
            }
            const Model model = entry.model;
            // After writing the choice the handler refreshes just the label. Rebuilding here would
            // delete the very action whose signal is being handled.
            QObject::connect(action, &QAction::triggered, this, [this, model] {
                if (selection_.set) selection_.set(model);
                sync();
            });
        }
    }
}

// Touches the label alone; the menu catches up when it next opens.
void CompactModelPicker::sync() {
    if (!selection_.get) return;
    button_->setText(qText(CompactModelMenu::label(selection_.get())));
}

}  // namespace zintrel
