/*
 * Shows the computed toolbar items as actions on tool buttons and sends clicks back out. The
 * binding calls sync(), which reads the hub and window state, builds the item list, and then
 * either updates the shown widgets in place or replaces them all when the set of items has
 * changed. Menu entries are matched to their descriptions by position, so both sides must be
 * filled in the same order. A click ends in a callback or in a new tool mode, and the pressed tool
 * is then shown from that mode rather than from the click.
 */
#include "app/Workspace/ToolbarView.hpp"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "app/Shell/ViewBinding.hpp"
#include "app/Workspace/SymbolIcons.hpp"

namespace zintrel {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// What identifies the shown items: when it stays, a sync only refreshes their states.
bool sameItems(const std::vector<ToolbarItem>& a, const std::vector<ToolbarItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Enabled and pressed states are left out because refresh() carries them over. Symbol,
        // help text and group are applied only by rebuild(), so they have to stay fixed for a
        // given label and identifier.
        if (a[i].kind != b[i].kind || a[i].label != b[i].label || a[i].identifier != b[i].identifier) return false;
    }
    return true;
}

// Keeps the order in which fillMenu() records its actions, so index k means the same entry in both
// lists. With sections of 3 and 2 entries, index 3 is the first entry of the second section.
std::vector<ToolbarMenuEntry> flattened(const std::vector<ToolbarMenuSection>& sections) {
    std::vector<ToolbarMenuEntry> entries;
    for (const ToolbarMenuSection& section : sections) entries.insert(entries.end(), section.entries.begin(), section.entries.end());
    return entries;
}

}  // namespace

ToolbarView::ToolbarView(ToolbarViewArguments arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
    setObjectName("toolbar.items");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(2);
    // Made last, because sync() adds widgets to row_.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

// Ends the binding while the view is still whole, since its callback uses the members. The
// destructor also has to be defined here, where ViewBinding is a complete type, for the unique_ptr
// to delete it.
ToolbarView::~ToolbarView() { binding_.reset(); }

ToolbarInputs ToolbarView::readInputs() const {
    ToolbarInputs inputs;
    const EditorHub& hub = *arguments_.hub;
    inputs.context = hub.documentSessions().documentContext();
    inputs.isReadOnly = hub.isReadOnly();
    // The current assembly's size, read in place rather than copying the assembly at every change.
    if (const std::shared_ptr<OpenFileSession>& session = hub.documentSessions().primarySession();
        session && session->document()) {
        // The context and the count are read separately: while a part inside an open assembly is
        // edited, the context can be a part and the count still be set. For other content get_if
        // returns null and the count stays unset.
        if (const auto* assembly = std::get_if<DOdi::Assembly>(&session->document()->content)) {
            inputs.assemblyEntryCount = assembly->entries.size();
        }
    }
    inputs.toolMode = arguments_.state->currentToolMode.get();
    // Read only so that every change of the sketch selection computes the constraint entries again.
    (void)hub.sceneSwitching().selectionVersion();
    if (const std::shared_ptr<SketchSceneControl>& scene = hub.sceneSwitching().sketchScene()) {
        // The editor is used only during the call that asked for the inputs and is not stored in
        // the items.
        inputs.editor = std::as_const(*scene).editor();
    }
    return inputs;
}

void ToolbarView::sync() {
    const ToolbarInputs inputs = readInputs();
    std::vector<ToolbarItem> items = toolbarItems(inputs);
    const ToolbarLayout layout = toolbarLayout(inputs.context);
    std::vector<ToolbarItem> current;
    for (const auto& shown : shown_) current.push_back(shown->item);
    // Comparing the layout alone is not enough: a part moving from outside an assembly to inside
    // one keeps its layout but drops from three items to two. Before the first sync shown_ is
    // empty, so that one rebuilds whatever layout_ starts as.
    if (layout == layout_ && !shown_.empty() && sameItems(current, items)) {
        refresh(std::move(items));
    } else {
        layout_ = layout;
        rebuild(std::move(items));
    }
}

void ToolbarView::rebuild(std::vector<ToolbarItem> items) {
    // Shown holds plain pointers, so clearing the list would not remove the widgets. Deleting a
    // button also takes it out of row_, and deleting a menu deletes the entry actions it owns; for
    // items without a menu the pointer is null, which delete accepts.
    for (const auto& shown : shown_) {
        delete shown->button;
        delete shown->menu;
        delete shown->action;
    }
    shown_.clear();
    for (QWidget* separator : separators_) delete separator;
    separators_.clear();

    const QColor ink = palette().color(QPalette::WindowText);
    int group = 0;
    for (ToolbarItem& item : items) {
        // Counting starts at group 0, so a separator appears only between groups: the sketch items
        // run 0 seven times and then 1 twice, which gives a single line before Extrude.
        if (item.group != group) {
            auto* separator = new QFrame(this);
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            row_->addWidget(separator);
            separators_.push_back(separator);
            group = item.group;
        }
        auto shown = std::make_unique<Shown>();
        // The loop's item is moved from here on, so the rest reads the record's copy.
        shown->item = std::move(item);
        const ToolbarItem& it = shown->item;
        shown->action = new QAction(symbolIcon(it.symbol, ink), text(it.label), this);
        shown->action->setObjectName(text(it.identifier));
        shown->action->setToolTip(text(it.helpText));
        shown->action->setEnabled(it.enabled);
        shown->button = new QToolButton(this);
        // The button takes its text, icon, enabled and checked state from the action, so later
        // updates need to touch only the action.
        shown->button->setDefaultAction(shown->action);
        shown->button->setObjectName(text(it.identifier));
        shown->button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        shown->button->setAutoRaise(true);
        switch (it.kind) {
            case ToolbarItem::Kind::button: {
                // Copied into the handler, because refresh() replaces the record's item while the
                // connection stays.
                const ToolbarCommand command = it.command;
                connect(shown->action, &QAction::triggered, this, [this, command] { perform(command); });
                break;
            }
            case ToolbarItem::Kind::toolButton: {
                shown->action->setCheckable(true);
                shown->action->setChecked(it.isOn);
                const SketchEditorMode mode = it.toolMode;
                // Qt has already flipped the checked state when triggered arrives, so the flag is
                // the state after the click. Setting the state from code does not emit triggered
                // and so cannot change the mode.
                connect(shown->action, &QAction::triggered, this, [this, mode](bool on) { toolToggled(mode, on); });
                break;
            }
            case ToolbarItem::Kind::menu:
                shown->menu = new QMenu(this);
                shown->menu->setObjectName(text(it.identifier.empty() ? it.label : it.identifier) + ".menu");
                shown->action->setMenu(shown->menu);
                // A press opens the menu at once without triggering the item's own action, so that
                // action needs no handler.
                shown->button->setPopupMode(QToolButton::InstantPopup);
                fillMenu(*shown);
                if (it.identifier == constraintsMenuIdentifier) {
                    connect(shown->menu, &QMenu::aboutToShow, this, [this] { refreshConstraintMenu(); });
                }
                break;
        }
        row_->addWidget(shown->button);
        shown_.push_back(std::move(shown));
    }
}

void ToolbarView::fillMenu(Shown& shown) {
    const QColor ink = palette().color(QPalette::WindowText);
    for (const ToolbarMenuSection& section : shown.item.sections) {
        // A title is an action of its own in the menu and is not recorded in entries. With two
        // titled sections of 3 and 2 entries the menu holds 7 actions but entries only 5, so the
        // menu's own list cannot be indexed in its place.
        if (!section.title.empty()) shown.menu->addSection(text(section.title));
        for (const ToolbarMenuEntry& entry : section.entries) {
            QAction* action = shown.menu->addAction(symbolIcon(entry.symbol, ink), text(entry.label));
            action->setEnabled(entry.enabled);
            const ToolbarCommand command = entry.command;
            connect(action, &QAction::triggered, this, [this, command] { perform(command); });
            shown.entries.push_back(action);
        }
    }
}

void ToolbarView::refresh(std::vector<ToolbarItem> items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Pairs items by position, which holds only because sync() has checked with sameItems()
        // that both lists have the same length and order.
        Shown& shown = *shown_[i];
        shown.item = std::move(items[i]);
        shown.action->setEnabled(shown.item.enabled);
        if (shown.item.kind == ToolbarItem::Kind::toolButton) {
            // Holds back the action's signals while its state is written. The button still
            // follows, since Qt informs an action's widgets by an event and not by a signal.
            const QSignalBlocker quiet(shown.action);
            shown.action->setChecked(shown.item.isOn);
        }
        const std::vector<ToolbarMenuEntry> entries = flattened(shown.item.sections);
        // sameItems() does not compare sections, so the loop stops at the shorter list. Only the
        // enabled flag is updated; labels and commands stay as fillMenu() set them.
        for (std::size_t k = 0; k < entries.size() && k < shown.entries.size(); ++k) {
            shown.entries[k]->setEnabled(entries[k].enabled);
        }
    }
}

void ToolbarView::refreshConstraintMenu() {
    for (const auto& shown : shown_) {
        if (shown->item.identifier != constraintsMenuIdentifier) continue;
        // Asks the editor afresh just before the entries become visible. The new sections are
        // stored too, so the record agrees with what the menu shows.
        shown->item.sections = constraintMenuSections(readInputs().editor);
        const std::vector<ToolbarMenuEntry> entries = flattened(shown->item.sections);
        for (std::size_t k = 0; k < entries.size() && k < shown->entries.size(); ++k) {
            shown->entries[k]->setEnabled(entries[k].enabled);
        }
    }
}

void ToolbarView::perform(const ToolbarCommand& command) {
    // Calling an empty std::function throws, so a callback the window did not supply makes its
    // command do nothing.
    const auto call = [](const std::function<void()>& callback) {
        if (callback) callback();
    };
    switch (command.kind) {
        case ToolbarCommand::Kind::newSketch: call(arguments_.onNewSketch); break;
        case ToolbarCommand::Kind::convertToAssembly: call(arguments_.onConvertToAssembly); break;
        case ToolbarCommand::Kind::exportModel: call(arguments_.onExport); break;
        case ToolbarCommand::Kind::addInlinePart: call(arguments_.onAddInlinePart); break;
        case ToolbarCommand::Kind::linkExternalPart: call(arguments_.onLinkExternalPart); break;
        case ToolbarCommand::Kind::addInlineSubAssembly: call(arguments_.onAddInlineSubAssembly); break;
        case ToolbarCommand::Kind::linkExternalAssembly: call(arguments_.onLinkExternalAssembly); break;
        case ToolbarCommand::Kind::addMate: call(arguments_.onAddMate); break;
        case ToolbarCommand::Kind::extrude: call(arguments_.onExtrude); break;
        case ToolbarCommand::Kind::revolve: call(arguments_.onRevolve); break;
        // Reached from the Fillet and Chamfer entries; the tool buttons go through toolToggled()
        // instead, where a second click has a meaning.
        case ToolbarCommand::Kind::setToolMode: arguments_.state->currentToolMode.set(command.toolMode); break;
        case ToolbarCommand::Kind::applyConstraint:
            if (arguments_.onApplyConstraint) arguments_.onApplyConstraint(command.constraint);
            break;
    }
}

void ToolbarView::toolToggled(const SketchEditorMode& mode, bool on) {
    // An empty result leaves the mode unchanged, and then no change of mode would bring the button
    // back in line, so the sync below runs in either case.
    if (const std::optional<SketchEditorMode> next = toolModeAfterToggle(mode, on)) {
        arguments_.state->currentToolMode.set(*next);
    }
    // The buttons show the tool mode whatever the click did to them (Select turned off stays on).
    binding_->syncNow();
}

// The first match in display order wins. The pointer lasts only until the next rebuild, which
// deletes the action, so it should be looked up again after a layout change.
QAction* ToolbarView::itemAction(const QString& name) const {
    for (const auto& shown : shown_) {
        if (text(shown->item.identifier) == name || text(shown->item.label) == name) return shown->action;
    }
    return nullptr;
}

QMenu* ToolbarView::itemMenu(const QString& name) const {
    for (const auto& shown : shown_) {
        if (text(shown->item.identifier) == name || text(shown->item.label) == name) return shown->menu;
    }
    return nullptr;
}

// Returns a copy of the list, empty both for an item without a menu and for an unknown name. The
// actions themselves still belong to the menu and go with it.
std::vector<QAction*> ToolbarView::menuEntries(const QString& name) const {
    for (const auto& shown : shown_) {
        if (text(shown->item.identifier) == name || text(shown->item.label) == name) return shown->entries;
    }
    return {};
}

// The parent owns the returned view; with a null parent the caller has to delete it.
QWidget* makeToolbarView(ToolbarViewArguments arguments, QWidget* parent) {
    return new ToolbarView(std::move(arguments), parent);
}

}  // namespace zintrel
