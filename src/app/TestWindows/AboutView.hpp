// The content of the About window: the name, the version line, the kernel's square and circle
// drawn with their numbered control points (200 × 200 each, or a red failure text), and the two
// buttons that open the NURBS maker and surface test windows. The view opens nothing itself: each
// press runs the action given once. At least 500 × 450.
#pragma once

#include <functional>

#include <QWidget>

#include "app/TestWindows/Logic/AboutController.hpp"

class QLabel;
class QPushButton;

namespace zintrel {

class NURBSPreviewView;

class AboutView : public QWidget {
public:
    static constexpr int leastWidth = 500;
    static constexpr int leastHeight = 450;
    static constexpr int previewSide = 200;

    AboutView(std::function<void()> onOpenNURBSMaker, std::function<void()> onOpenNURBSSurface,
              const ApplicationInfo& info = ApplicationInfo::ofThisBuild(),
              const AboutCurves& curves = AboutCurves::build(), QWidget* parent = nullptr);

    QLabel* versionLabel() const { return versionLabel_; }
    // Null where the curve could not be made; the failure label is there instead.
    NURBSPreviewView* squarePreview() const { return squarePreview_; }
    NURBSPreviewView* circlePreview() const { return circlePreview_; }
    QPushButton* makerButton() const { return makerButton_; }
    QPushButton* surfaceButton() const { return surfaceButton_; }

private:
    QLabel* versionLabel_ = nullptr;
    NURBSPreviewView* squarePreview_ = nullptr;
    NURBSPreviewView* circlePreview_ = nullptr;
    QPushButton* makerButton_ = nullptr;
    QPushButton* surfaceButton_ = nullptr;
};

}  // namespace zintrel
