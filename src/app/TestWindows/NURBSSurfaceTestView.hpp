// The content of the "NURBS Surface Test" window: the title, a segmented choice of the three
// demonstration surfaces and the 3D preview of the chosen one (or a red failure text when its
// maker throws). The preview draws through the project's own viewer: a viewer widget whose scene
// is a SurfacePreviewScene. Each choice starts a new preview scene, so its camera starts afresh at
// (0, 0, 5).
#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "app/TestWindows/Logic/NURBSSurfaceController.hpp"
#include "app/Viewer/CADViewerHost.hpp"

class QAbstractButton;
class QButtonGroup;
class QLabel;

namespace zintrel {

class SurfacePreviewScene;

// One surface in the viewer. A viewer starts when it is first shown with a size; until then the
// scene waits in its controller.
class NURBSSurfacePreviewView : public QWidget {
public:
    NURBSSurfacePreviewView(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount,
                            bool showWireframe, QWidget* parent = nullptr);
    ~NURBSSurfacePreviewView() override;

    // The same preview with new values: rebuilt only when the surface's signature or a sample count
    // changed (SurfacePreviewScene::showSurface).
    void showSurface(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount, bool showWireframe);
    // A new preview in the same viewer: a new scene with a new camera.
    void startAfresh(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount, bool showWireframe);

    CADViewerWidget* viewer() const { return coordinator_.cadView.data(); }
    const std::shared_ptr<SurfacePreviewScene>& scene() const { return scene_; }

private:
    CADViewerHost::Coordinator coordinator_;
    std::shared_ptr<SurfacePreviewScene> scene_;
};

class NURBSSurfaceTestView : public QWidget {
public:
    explicit NURBSSurfaceTestView(DemonstrationSurfaceMakers makers = {}, QWidget* parent = nullptr);

    SurfaceType selectedSurfaceType() const { return selectedSurfaceType_; }
    // Chooses a surface as a click on its segment does.
    void select(SurfaceType type);

    // The preview (hidden while the failure text shows) and the failure text.
    NURBSSurfacePreviewView* preview() const { return preview_; }
    QLabel* failureLabel() const { return failureLabel_; }
    QAbstractButton* segment(SurfaceType type) const;
    // The identity of the preview shown ("Hemisphere-30-30"), empty while the failure text shows.
    const std::string& previewIdentity() const { return previewIdentity_; }

private:
    void showSelection();

    DemonstrationSurfaceMakers makers_;
    SurfaceType selectedSurfaceType_ = NURBSSurfaceController::initialSurfaceType;
    QButtonGroup* segments_ = nullptr;
    NURBSSurfacePreviewView* preview_ = nullptr;
    QLabel* failureLabel_ = nullptr;
    std::string previewIdentity_;
};

}  // namespace zintrel
