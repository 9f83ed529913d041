/*
 * Stacks a window's notices, task panels and value field over the 3D viewer and keeps them in step
 * with the controller's state. The constructor connects the viewer host to the controller through
 * callbacks, then registers bindings that read state and show, hide or create widgets. User
 * actions travel the other way: close buttons and viewer keys change state or call the controller,
 * and a binding updates the widgets. The stacked widgets are in no layout, so placeNotices
 * computes their geometry and restores their stacking order. Teardown closes the controller first,
 * then drops the bindings, then dismantles the viewer.
 */
#include "app/Workspace/CADContentView.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Shell/ViewBinding.hpp"
#include "app/Style/BusyIndicator.hpp"
#include "app/Style/SystemStyle.hpp"
#include "app/Workspace/ConstraintValueInputOverlay.hpp"
#include "app/Workspace/SymbolIcons.hpp"
#include "app/Workspace/WizardOverlay.hpp"

namespace zintrel {
namespace {

// The platform's default padding around a notice, and the notices' own.
constexpr int outerPadding = 16;
// Also the gap between two stacked notices at the top (placeNotices).
constexpr int noticePadding = 8;
constexpr int bannerPadding = 12;

// The secondary colour is looked up on the label itself, so the label must exist before its
// palette is changed.
QLabel* caption(const QString& text, QWidget* parent, bool secondary) {
    auto* label = new QLabel(text, parent);
    label->setFont(fontOf(TextStyle::caption));
    if (secondary) {
        // A copy is edited and set back, which leaves the other palette roles as they were.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, SystemColors::secondary(*label));
        label->setPalette(palette);
    }
    return label;
}

// The label is fixed to a square of `side`, so the text beside it starts at the same place even if
// the icon yields a smaller pixmap than asked for.
QLabel* symbol(std::string_view name, const QColor& color, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(name, color).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

// `parent` must not be null: its secondary colour is read for the icon. The caller connects the
// click.
QToolButton* dismissButton(const char* objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(symbolIcon("xmark.circle.fill", SystemColors::secondary(*parent)));
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it is. If the button took it from the viewer,
    // claimsShortcutKey would stop claiming Delete, Escape and the others.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A notice's box: `style` paints its background (and outline) with rounded corners of radius 8.
QWidget* noticeBox(const char* objectName, const QString& style, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    // Lets a plain widget paint the background and border of its style sheet.
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one box, so labels and buttons inside do not inherit the background
    // or outline. A dot in a selector starts a class name, hence the escape: "content.errorBanner"
    // becomes "#content\.errorBanner".
    box->setStyleSheet(QString("#%1 { %2 border-radius: 8px; }").arg(QString(objectName).replace('.', "\\."), style));
    // Hidden explicitly, as a child would otherwise appear together with its parent; a binding
    // shows it when its state calls for it.
    box->hide();
    return box;
}

// A notice at the top of the view: a symbol, a message and a close button, on the light material.
struct MessageNotice {
    // Plain pointers without ownership: the box belongs to the view, the text and the button to
    // the box.
    QWidget* box = nullptr;
    QLabel* text = nullptr;
    QToolButton* dismiss = nullptr;
};
// Object names for the three parts. Qt copies them when they are set, so the strings need to last
// only for the call.
struct MessageNoticeNames {
    const char* box;
    const char* text;
    const char* dismiss;
};

// Builds the notice hidden and with an empty message. The caller keeps the box and text for the
// binding and connects the dismiss button.
MessageNotice messageNotice(const MessageNoticeNames& names, std::string_view symbolName, const QColor& symbolColor,
                            QWidget* parent) {
    MessageNotice notice;
    notice.box = noticeBox(names.box, "background: rgba(250, 250, 250, 0.85);", parent);
    auto* row = new QHBoxLayout(notice.box);
    row->setContentsMargins(noticePadding, noticePadding, noticePadding, noticePadding);
    row->addWidget(symbol(symbolName, symbolColor, 16, notice.box));
    notice.text = caption("", notice.box, false);
    notice.text->setObjectName(names.text);
    // A long message wraps within the width there is rather than being cut at the notice's edge.
    notice.text->setWordWrap(true);
    // The stretch gives the message all spare width and so keeps the close button at the right
    // edge.
    row->addWidget(notice.text, 1);
    notice.dismiss = dismissButton(names.dismiss, notice.box);
    row->addWidget(notice.dismiss);
    return notice;
}

// Turns the controller's entries into the menu's own type. Order and index stay unchanged, so a
// menu entry still refers to the same constraint.
std::vector<SketchContextMenuModel::RemovableEntry> removable(const std::vector<EditorAction::ConstraintEntry>& from) {
    std::vector<SketchContextMenuModel::RemovableEntry> to;
    to.reserve(from.size());
    for (const EditorAction::ConstraintEntry& entry : from) to.push_back({entry.index, entry.label});
    return to;
}

}  // namespace

CADContentView::CADContentView(CADContentViewArguments arguments, CADViewerWidget::Options viewerOptions,
                               WizardPanels panels, QWidget* parent)
    : QWidget(parent), controller_(CADContentController::create(std::move(arguments))), panels_(std::move(panels)) {
    setObjectName("content");
    // The host's callbacks hold the controller weakly: they neither keep it alive nor fail when
    // they run after it is gone, they just do nothing.
    const std::weak_ptr<CADContentController> weak = controller_;
    const QPointer<CADContentView> self(this);
    host_.onSetScene = [weak](const CADViewerHost::SetSceneFunction& setScene) {
        if (const auto controller = weak.lock()) controller->sceneFunctionReady(setScene);
    };
    // The host offers a function that shows the menu with the menu's entry type, while the
    // controller calls with its own. The wrapper handed over converts both lists and passes the
    // position through.
    host_.onShowSketchContextMenu = [weak](const CADViewerHost::ShowMenuFunction& show) {
        if (const auto controller = weak.lock()) {
            controller->contextMenuReady([show](const std::vector<EditorAction::ConstraintEntry>& constraints,
                                                const std::vector<EditorAction::ConstraintEntry>& filletChamfers,
                                                float x, float y) { show(removable(constraints), removable(filletChamfers), x, y); });
        }
    };
    host_.onCADViewReady = [weak](CADViewerWidget* view) {
        // The controller keeps the function given below and may call it after the viewer is
        // destroyed, so the viewer is tracked by a pointer that turns null with it.
        const QPointer<CADViewerWidget> target(view);
        if (const auto controller = weak.lock()) {
            controller->viewReady([target](bool drawing) {
                if (!target.isNull()) target->setCursorMode(drawing);
            });
        }
    };
    // The scene itself is not passed on; its arrival is only the signal to set up.
    host_.onSceneReady = [weak](const std::shared_ptr<VulkanScene>&) {
        if (const auto controller = weak.lock()) controller->setupScenes();
    };
    host_.onFocusRequested = [weak] {
        if (const auto controller = weak.lock()) controller->focusRequested();
    };
    // Touches this widget rather than the controller, so it guards on the view's own lifetime.
    host_.onStartFailed = [self](const std::string& detail) {
        if (self.isNull()) return;
        self->viewerFailure_->setText(QString::fromStdString("Failed to initialize Vulkan: " + detail));
        self->viewerFailure_->show();
        self->viewerFailure_->raise();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CADViewerWidget* viewer = host_.makeWidget(coordinator_, this, viewerOptions);
    layout->addWidget(viewer);
    // Viewer key presses pass through eventFilter before the viewer sees them.
    viewer->installEventFilter(this);

    viewerFailure_ = new QLabel(this);
    viewerFailure_->setObjectName("content.viewerFailure");
    viewerFailure_->setAlignment(Qt::AlignCenter);
    viewerFailure_->setWordWrap(true);
    viewerFailure_->setStyleSheet("color: white; background: rgb(38, 38, 46); padding: 24px;");
    viewerFailure_->hide();

    buildNotices();
    // Panels and the value field each have their own binding, separate from the notices' one in
    // buildNotices, so each sync function can run without the others.
    bindings_.push_back(std::make_unique<ViewBinding>(this, [this] { syncPanels(); }));
    bindings_.push_back(std::make_unique<ViewBinding>(this, [this] { syncConstraintValueInput(); }));
}

CADContentView::~CADContentView() {
    // The hub outlives the content: its callbacks into the viewer go first.
    controller_->close();
    // The bindings' functions use the controller and the child widgets, so they go before the
    // viewer is taken apart.
    bindings_.clear();
    // The pointer is null if the viewer has already been destroyed; then there is nothing to
    // dismantle.
    if (CADViewerWidget* widget = coordinator_.cadView.data()) CADViewerHost::dismantleWidget(*widget, coordinator_);
}

// The enum value is the index into overlays_. The flag and maker arrays in syncPanels follow the
// same order, so a new panel has to be added at the same position in all of them.
WizardOverlay* CADContentView::panel(Panel which) const { return overlays_[static_cast<std::size_t>(which)].data(); }

ConstraintValueInputOverlay* CADContentView::constraintValueInput() const { return constraintValueInput_.data(); }

void CADContentView::endTaskPanels() {
    // The flags have to be false first: syncPanels would keep a panel whose flag is still set.
    controller_->closeTaskPanels();
    // Now, not at the binding's next turn: the window saves or closes its document right after.
    syncPanels();
}

// ---- Notices ----

void CADContentView::buildNotices() {
    rebuilding_ = noticeBox("content.rebuildingNotice", "background: rgba(250, 250, 250, 0.85);", this);
    auto* rebuildingRow = new QHBoxLayout(rebuilding_);
    rebuildingRow->setContentsMargins(noticePadding, noticePadding, noticePadding, noticePadding);
    rebuildingRow->addWidget(new BusyIndicator(rebuilding_));
    rebuildingRow->addWidget(caption("Rebuilding geometry...", rebuilding_, true));

    const std::weak_ptr<CADContentController> weak = controller_;
    const MessageNotice error = messageNotice({"content.errorBanner", "content.errorMessage", "content.errorDismiss"},
                                              "exclamationmark.triangle.fill", QColor(255, 204, 0), this);
    errorBanner_ = error.box;
    errorText_ = error.text;
    // Closing only clears the message in the window state. The notices' binding then hides the
    // banner, the same path as when other code clears it.
    connect(error.dismiss, &QToolButton::clicked, this, [weak] {
        if (const auto controller = weak.lock()) controller->window().errorMessage.set(std::nullopt);
    });

    // Why the document is read-only, below the error banner: it stays while the document is (or
    // until closed), so it is quiet, as the rebuilding notice.
    const MessageNotice readOnlyNotice =
        messageNotice({"content.readOnlyNotice", "content.readOnlyReason", "content.readOnlyDismiss"}, "lock.fill",
                      SystemColors::secondary(*this), this);
    readOnlyNotice_ = readOnlyNotice.box;
    readOnlyText_ = readOnlyNotice.text;
    connect(readOnlyNotice.dismiss, &QToolButton::clicked, this, [weak] {
        if (const auto controller = weak.lock()) controller->dismissReadOnlyNotice();
    });

    // What the user should hear of the document's files that is no failure (edits kept beside a
    // file another program replaced): below the others, until closed.
    const MessageNotice fileNotice =
        messageNotice({"content.fileNotice", "content.fileNoticeMessage", "content.fileNoticeDismiss"},
                      "info.circle.fill", SystemColors::blue(), this);
    fileNotice_ = fileNotice.box;
    fileNoticeText_ = fileNotice.text;
    // The file notice is held by the hub, not by the window state, so it is dismissed there.
    connect(fileNotice.dismiss, &QToolButton::clicked, this, [weak] {
        if (const auto controller = weak.lock()) controller->hub()->dismissFileNotice();
    });

    exportProgress_ = noticeBox("content.exportProgress",
                                "background: rgba(255, 149, 0, 0.15); border: 1px solid rgba(255, 149, 0, 0.3);", this);
    auto* progressRow = new QHBoxLayout(exportProgress_);
    progressRow->setContentsMargins(bannerPadding, bannerPadding, bannerPadding, bannerPadding);
    progressRow->addWidget(new BusyIndicator(exportProgress_));
    auto* progressText = new QVBoxLayout;
    progressText->setSpacing(2);
    auto* exporting = new QLabel("Exporting...", exportProgress_);
    exporting->setFont(fontOf(TextStyle::body, QFont::Medium));
    progressText->addWidget(exporting);
    progressText->addWidget(caption("Please wait while your file is being exported.", exportProgress_, true));
    progressRow->addLayout(progressText);
    progressRow->addStretch(1);

    exportSuccess_ = noticeBox("content.exportSuccess",
                               "background: rgba(52, 199, 89, 0.15); border: 1px solid rgba(52, 199, 89, 0.3);", this);
    auto* successRow = new QHBoxLayout(exportSuccess_);
    successRow->setContentsMargins(bannerPadding, bannerPadding, bannerPadding, bannerPadding);
    QLabel* check = symbol("checkmark.circle.fill", SystemColors::green(), 22, exportSuccess_);
    check->setStyleSheet("border: none; background: transparent;");
    successRow->addWidget(check);
    auto* successText = new QVBoxLayout;
    successText->setSpacing(2);
    auto* successful = new QLabel("Export Successful", exportSuccess_);
    successful->setFont(fontOf(TextStyle::body, QFont::Medium));
    successful->setStyleSheet("border: none; background: transparent;");
    successText->addWidget(successful);
    exportSuccessPath_ = caption("", exportSuccess_, true);
    exportSuccessPath_->setObjectName("content.exportSuccessPath");
    exportSuccessPath_->setWordWrap(true);
    // Room for two lines of the path plus 2 pixels: with a line spacing of 14 that is 30. A path
    // that needs a third line is cut off.
    exportSuccessPath_->setMaximumHeight(exportSuccessPath_->fontMetrics().lineSpacing() * 2 + 2);
    successText->addWidget(exportSuccessPath_);
    // The texts take the width the box has (their lines as long as they fit), the free rest lies
    // to their right: a wrapping label would otherwise keep to its narrow default width.
    successRow->addLayout(successText, 1);
    QToolButton* dismissSuccess = dismissButton("content.exportSuccessDismiss", exportSuccess_);
    successRow->addWidget(dismissSuccess);
    connect(dismissSuccess, &QToolButton::clicked, this, [weak] {
        if (const auto controller = weak.lock()) controller->state().exportSuccessPath.set(std::nullopt);
    });

    // One binding follows all the notices. Each text is set only when there is one, so a notice
    // being hidden keeps its last text.
    bindings_.push_back(std::make_unique<ViewBinding>(this, [this] {
        const CADContentController::State& state = controller_->state();
        rebuilding_->setVisible(controller_->hub()->sceneSwitching().isSceneProcessing());
        const std::optional<std::string>& message = controller_->window().errorMessage.get();
        errorBanner_->setVisible(message.has_value());
        if (message) errorText_->setText(QString::fromStdString(*message));
        const std::optional<std::string> readOnly = controller_->readOnlyNotice();
        readOnlyNotice_->setVisible(readOnly.has_value());
        if (readOnly) readOnlyText_->setText(QString::fromStdString(*readOnly));
        const std::optional<std::string> files = controller_->hub()->fileNotice();
        fileNotice_->setVisible(files.has_value());
        if (files) fileNoticeText_->setText(QString::fromStdString(*files));
        exportProgress_->setVisible(state.isExporting.get());
        const std::optional<std::string>& path = state.exportSuccessPath.get();
        exportSuccess_->setVisible(path.has_value());
        if (path) exportSuccessPath_->setText(QString::fromStdString("Saved to " + *path));
        // Comes last, since the positions depend on the texts and on which banners are hidden.
        placeNotices();
    }));
}

// Safe to repeat at any time: everything is computed from the current size, texts and hidden
// flags. It runs after a resize, after a notice changes and after a panel is made or destroyed.
void CADContentView::placeNotices() {
    const int w = width();
    const int h = height();
    const auto centred = [w](QWidget* notice, int y) {
        notice->adjustSize();
        // The hinted width, limited to the view less its padding. In a view 800 wide, a hint of
        // 180 puts the notice at x = 310; in one 150 wide it shrinks to 118 at x = 16. The inner
        // maximum keeps the width from going negative in a very narrow view.
        const int noticeWidth = std::min(notice->sizeHint().width(), std::max(0, w - 2 * outerPadding));
        notice->setGeometry((w - noticeWidth) / 2, y, noticeWidth, notice->sizeHint().height());
    };
    centred(rebuilding_, h - outerPadding - rebuilding_->sizeHint().height());
    // The banners at the top, one below the other: each as wide as its message on one line needs,
    // up to the width there is, and as high as the message wrapped at that width.
    int top = outerPadding;
    // The order here is the order from top to bottom. Each box is paired with its text because the
    // width is measured from the text.
    for (const auto& [banner, text] : {std::pair{errorBanner_, errorText_}, std::pair{readOnlyNotice_, readOnlyText_},
                                          std::pair{fileNotice_, fileNoticeText_}}) {
        const int available = std::max(0, w - 2 * outerPadding);
        int lineWidth = 0;
        // Line breaks in the message are kept, so its widest line decides. An empty message
        // measures 0.
        for (const QString& line : text->text().split('\n'))
            lineWidth = std::max(lineWidth, text->fontMetrics().horizontalAdvance(line));
        // Everything in the banner besides the text: margins, symbol, button and spacing.
        const int chrome = banner->sizeHint().width() - text->sizeHint().width();
        // With a chrome of 70 and a widest line of 230 the banner is 302 wide, at x = 249 in a
        // view of 800. In a view of 250 it is held to 218 and the message wraps.
        const int bannerWidth = std::min(chrome + lineWidth + 2, available);
        // The minimum hint is a floor, so the symbol and button fit even where the text needs less
        // height.
        const int bannerHeight = std::max(banner->heightForWidth(bannerWidth), banner->minimumSizeHint().height());
        banner->setGeometry((w - bannerWidth) / 2, top, bannerWidth, bannerHeight);
        // A hidden banner takes no room: with no error, the read-only notice starts at 16, and if
        // it is 40 high the file notice starts at 64. isHidden is asked rather than isVisible,
        // which is also false while the window itself is not yet shown.
        if (!banner->isHidden()) top += bannerHeight + noticePadding;
    }
    // Both get the same place at the bottom edge, across the full width; if both are shown, the
    // success banner lies on top, being raised later.
    for (QWidget* banner : {exportProgress_, exportSuccess_}) {
        // As high as its texts need at the width it gets (a wrapped path takes two lines).
        const int bannerWidth = std::max(0, w - 2 * outerPadding);
        // Only a box holding a wrapping label has a height that depends on its width; the progress
        // texts do not wrap, so their hint is enough.
        const int bannerHeight = banner->hasHeightForWidth() ? std::max(banner->heightForWidth(bannerWidth), banner->minimumSizeHint().height())
                                                             : banner->sizeHint().height();
        banner->setGeometry(outerPadding, h - outerPadding - bannerHeight, bannerWidth, bannerHeight);
    }
    // Covers the whole viewer. It is not raised below, so the notices and panels end up above it.
    viewerFailure_->setGeometry(rect());
    // Back to front: the notices, the panels, the value field.
    for (QWidget* layer : {rebuilding_, errorBanner_, readOnlyNotice_, fileNotice_, exportProgress_, exportSuccess_})
        layer->raise();
    // Raising puts a widget on top, so the last one raised is the topmost: later panels lie above
    // earlier ones.
    for (const QPointer<WizardOverlay>& overlay : overlays_) {
        if (!overlay.isNull()) overlay->raise();
    }
    if (!constraintValueInput_.isNull()) constraintValueInput_->raise();
}

void CADContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeNotices();
}

// ---- Panels ----

void CADContentView::syncPanels() {
    // Brings the overlays in line with the flags: a panel whose flag is off is destroyed, one
    // whose flag is on is made if absent, and others are left untouched with what the user has
    // entered.
    const RootWindowState& window = controller_->window();
    const std::array<bool, 6> shown{window.isShowingSketchCreationWizard.get(), window.isShowingExtrudeWizard.get(),
                                    window.isShowingRevolveWizard.get(),       window.isShowingExportWizard.get(),
                                    window.isShowingPartProperties.get(),      window.isShowingMateCreation.get()};
    // A feature panel is made again when another feature is opened for editing.
    const std::optional<DOdi::Feature>& feature = window.editingFeature.get();
    // No identity means the panel creates a new feature. Switching between creating and editing
    // therefore counts as a change too.
    const std::optional<UUID> identity =
        window.isEditingFeature.get() && feature ? std::optional<UUID>(feature->id()) : std::nullopt;
    const std::array<const WizardPanels::Maker*, 6> makers{&panels_.makeSketchCreation, &panels_.makeExtrude,
                                                           &panels_.makeRevolve,        &panels_.makeExport,
                                                           &panels_.makePartProperties, &panels_.makeMateCreation};
    bool changed = false;
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        QPointer<WizardOverlay>& overlay = overlays_[i];
        // Indices 1 and 2 are extrude and revolve; their identities are stored at 0 and 1.
        const bool featurePanel = i == 1 || i == 2;
        // Example: the extrude panel is open for feature A and B is opened for editing. The flag
        // stays on, but the stored identity A differs from B, so the panel is destroyed here and
        // made again below in the same pass.
        const bool stale = featurePanel && !overlay.isNull() && featurePanelIdentity_[i - 1] != identity;
        if ((!shown[i] || stale) && !overlay.isNull()) {
            // The QPointer turns null with the deletion, which is what lets the next condition
            // make a replacement at once.
            delete overlay.data();
            changed = true;
        }
        // A panel without a maker stays closed even while its flag is on.
        if (shown[i] && overlay.isNull() && *makers[i]) {
            QWidget* made = (*makers[i])(*controller_, nullptr);
            // The slot stays empty, so the next sync asks the maker again.
            if (made == nullptr) continue;
            overlay = new WizardOverlay(made, this);
            if (featurePanel) featurePanelIdentity_[i - 1] = identity;
            overlay->show();
            changed = true;
        }
    }
    // A new overlay starts on top of its siblings; this puts it back into the layer order, below
    // the value field.
    if (changed) placeNotices();
}

void CADContentView::syncConstraintValueInput() {
    const bool editing = controller_->state().isEditingConstraintValue.get();
    if (!editing) {
        // Deleting null does nothing, so this also holds when no field is open.
        delete constraintValueInput_.data();
        return;
    }
    // An open field is kept, so a repeated run does not discard what is being typed.
    if (!constraintValueInput_.isNull()) return;
    constraintValueInput_ = new ConstraintValueInputOverlay(controller_, this);
    constraintValueInput_->show();
    constraintValueInput_->raise();
}

// ---- Keys ----

std::optional<KeyCode> CADContentView::viewerKey(const QKeyEvent& event) const {
    switch (event.key()) {
        case Qt::Key_Backspace: return KeyCode::backspace;
        case Qt::Key_Delete: return KeyCode::delete_;
        case Qt::Key_Escape: return KeyCode::escape;
        // The main Return key and the keypad's Enter count as the same key.
        case Qt::Key_Return:
        case Qt::Key_Enter: return KeyCode::enter;
        default: return std::nullopt;
    }
}

bool CADContentView::claimsShortcutKey(const KeyChord& chord) const {
    const CADViewerWidget* view = viewer();
    // Without the focus, the keys stay with the menus' shortcuts.
    if (view == nullptr || !view->hasFocus()) return false;
    KeyCode key = KeyCode::escape;
    if (chord.key == KeyChord::deleteKey) {
        key = KeyCode::delete_;
    } else if (chord.key == KeyChord::backspaceKey) {
        key = KeyCode::backspace;
    } else if (chord.key == KeyChord::returnKey) {
        key = KeyCode::enter;
    }
    // The controller decides from its current state, so the same key may go to the viewer at one
    // moment and to a menu at another.
    return controller_->takesKey(key);
}

bool CADContentView::eventFilter(QObject* watched, QEvent* event) {
    // The event type has to be checked before the cast below, which is valid only for key events.
    if (watched != coordinator_.cadView.data() || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const std::optional<KeyCode> code = viewerKey(key);
    // Compared by the text typed, so a capital "R" does not match. It is kept out of viewerKey
    // because it has no KeyCode there.
    const bool refresh = key.text() == "r";
    if (!code && !refresh) return QWidget::eventFilter(watched, event);
    // Escape is also "Exit Tool" and Delete "Delete": the application's shortcut rule lets them
    // reach the viewer first (claimsShortcutKey).
    event->accept();
    if (refresh) {
        controller_->debugRefresh();
    } else {
        controller_->handleKey(*code);
    }
    // The viewer does not get the key itself, even when the controller had no use for it.
    return true;
}

}  // namespace zintrel
