// The document window's content until the CAD workspace takes its place: the 3D viewer with the
// window's scenes set up once the viewer is ready (the text test scene instead when the hub asks for
// it), the scene the hub makes active attached, and the window's error text as a banner along the
// top with a button that dismisses it.
#pragma once

#include <memory>

#include <QWidget>

#include "Viewer/CADViewerHost.hpp"
#include "WindowViewArguments.hpp"

class QLabel;

namespace zintrel {

class ViewBinding;

class StandInContentView final : public QWidget {
public:
    StandInContentView(CADContentViewArguments arguments, CADViewerWidget::Options viewerOptions, QWidget* parent);
    ~StandInContentView() override;

    CADViewerWidget* viewer() const { return coordinator_.cadView.data(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupScenes();
    void attach(const std::shared_ptr<Scene>& scene, const char* failurePrefix);
    void placeBanner();

    CADContentViewArguments arguments_;
    CADViewerHost host_;
    CADViewerHost::Coordinator coordinator_;
    CADViewerHost::SetSceneFunction setScene_;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
