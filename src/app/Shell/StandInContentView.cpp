/*
 * Wires a 3D viewer to the window's view model and lays an error banner over it. The constructor
 * fills in the host's callbacks before the host makes the viewer widget; through them the host
 * hands back a function that shows a scene, which is kept in setScene_ and also used by the view
 * model's scene-change callback. Once the viewer reports its scene ready, setupScenes attaches
 * either the text test scene or the hub's document scene. The destructor takes the callbacks out
 * of the view model again.
 */
#include "StandInContentView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "Scenes/AppSceneFactory.hpp"
#include "ViewBinding.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"

namespace zintrel {

StandInContentView::StandInContentView(CADContentViewArguments arguments, CADViewerWidget::Options viewerOptions,
                                       QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
    setObjectName("content");
    // The host's callbacks reach the view through this guarded pointer, which turns null when the
    // view is destroyed; they then do nothing.
    const QPointer<StandInContentView> self(this);
    host_.onSetScene = [self](const CADViewerHost::SetSceneFunction& setScene) {
        if (self.isNull()) return;
        self->setScene_ = setScene;
        // This callback holds a copy of setScene and not the view; it stays in the view model
        // until the destructor puts null in its place.
        self->arguments_.viewModel->setOnActiveSceneChanged([setScene](const std::shared_ptr<SceneControl>& control) {
            try {
                setScene(viewerSceneFor(control));
            } catch (const std::exception& failure) {
                PlatformLog::console(std::string("[CADContentView] Failed to switch scene: ") + failure.what());
            }
        });
        // A document scene that already exists is shown at once, without waiting for the next
        // scene change.
        if (const auto document = self->arguments_.viewModel->documentScene()) {
            self->attach(viewerSceneFor(document), "[CADContentView] Failed to attach initial scene: ");
        }
    };
    host_.onShowSketchContextMenu = [self](const CADViewerHost::ShowMenuFunction& show) {
        if (self.isNull()) return;
        self->arguments_.viewModel->setOnShowSketchContextMenu(
            [show](const std::vector<EditorAction::ConstraintEntry>& constraints,
                   const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y) {
                const auto entries = [](const std::vector<EditorAction::ConstraintEntry>& from) {
                    std::vector<SketchContextMenuModel::RemovableEntry> to;
                    for (const auto& entry : from) to.push_back({entry.index, entry.label});
                    return to;
                };
                show(entries(constraints), entries(filletChamfers), x, y);
            });
    };
    host_.onSceneReady = [self](const std::shared_ptr<VulkanScene>&) {
        if (!self.isNull()) self->setupScenes();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_.makeWidget(coordinator_, this, viewerOptions));

    banner_ = new QWidget(this);
    banner_->setObjectName("content.errorBanner");
    banner_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(8, 8, 8, 8);
    auto* symbol = new QLabel(QString::fromUtf8("\u26A0"), banner_);
    symbol->setStyleSheet("color: #ffcc00;");
    row->addWidget(symbol);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName("content.errorMessage");
    row->addWidget(bannerText_);
    auto* dismiss = new QToolButton(banner_);
    dismiss->setObjectName("content.errorDismiss");
    dismiss->setText(QString::fromUtf8("\u2715"));
    dismiss->setAutoRaise(true);
    // The button only clears the message in the state; the binding below sees that change and
    // hides the banner on the next turn of the event loop.
    QObject::connect(dismiss, &QToolButton::clicked, [state = arguments_.state] { state->errorMessage.set(std::nullopt); });
    row->addWidget(dismiss);
    banner_->hide();

    // The banner is placed again on each run, since a new text changes the width it asks for.
    binding_ = std::make_unique<ViewBinding>(this, [this] {
        const std::optional<std::string>& message = arguments_.state->errorMessage.get();
        banner_->setVisible(message.has_value());
        if (message) bannerText_->setText(QString::fromStdString(*message));
        placeBanner();
    });
}

StandInContentView::~StandInContentView() {
    // The hub outlives this view: its callbacks into the viewer go with it.
    arguments_.viewModel->setOnActiveSceneChanged(nullptr);
    arguments_.viewModel->setOnShowSketchContextMenu(nullptr);
    // The child widgets are still alive here, as QWidget deletes them only after this body; a
    // viewer that is already gone reads as null and is skipped.
    if (CADViewerWidget* widget = coordinator_.cadView.data()) CADViewerHost::dismantleWidget(*widget, coordinator_);
}

// In text test mode this returns before hub.setupScenes(), so the hub's own scenes are not set up
// from here.
void StandInContentView::setupScenes() {
    RootViewModel& hub = *arguments_.viewModel;
    if (hub.useTextTestScene()) {
        if (setScene_) {
            try {
                setScene_(std::make_shared<TextTestScene>());
            } catch (const std::exception& failure) {
                PlatformLog::console(std::string("[CADContentView] Failed to attach TextTestScene: ") + failure.what());
                return;
            }
        }
        PlatformLog::console("[CADContentView] Attached TextTestScene for --test-text-scene mode");
        return;
    }
    hub.setupScenes();
    if (const auto document = hub.documentScene()) {
        // Both display settings are put on the scene before it is attached, so it is first shown
        // with them.
        document->setShowWireframe(arguments_.state->showWireframe.get());
        document->setDebugUVPreview(arguments_.state->showUVPreview.get());
        attach(viewerSceneFor(document), "[CADContentView] Failed to attach initial scene: ");
    }
}

// Does nothing until the host has handed over its function, or when there is no scene; a failure
// is logged and goes no further.
void StandInContentView::attach(const std::shared_ptr<Scene>& scene, const char* failurePrefix) {
    if (!setScene_ || !scene) return;
    try {
        setScene_(scene);
    } catch (const std::exception& failure) {
        PlatformLog::console(failurePrefix + std::string(failure.what()));
    }
}

void StandInContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBanner();
}

void StandInContentView::placeBanner() {
    banner_->adjustSize();
    // Centred, with at least 16 pixels free on each side: a 300 wide banner in a 1000 wide view
    // starts at x 350, while in a 200 wide view it is cut to 168 and starts at 16. The inner max
    // keeps the width from going negative in a view narrower than 32.
    const int width = std::min(banner_->sizeHint().width(), std::max(0, this->width() - 32));
    banner_->setGeometry((this->width() - width) / 2, 16, width, banner_->sizeHint().height());
    banner_->raise();
}

}  // namespace zintrel
