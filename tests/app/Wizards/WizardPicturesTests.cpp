/*
 * Draws the wizard panels offscreen and checks a few of them by their pixels. Each test builds a
 * view on the shared fixture's hub or on plain arguments, drives it by clicks or controller calls,
 * then hands it to one helper that sizes, shows and grabs it. Widget positions are read after that
 * grab, because the helper's resize can move the children.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <QCheckBox>

#include "app/Wizards/ExportWizardView.hpp"
#include "app/Wizards/FeatureWizardView.hpp"
#include "app/Wizards/MateCreationView.hpp"
#include "app/Wizards/PartPropertiesWizardView.hpp"
#include "app/Wizards/SketchCreationWizardView.hpp"
#include "WizardTestSupport.hpp"

namespace zintrel {
namespace {

using namespace wizardtest;

// The panels as a person sees them, drawn offscreen at the overlay's width. With
// ZINTREL_WIZARD_PICTURES set to a folder the pictures are written there to be looked at.
class WizardPicturesTest : public WizardFixture {
protected:
    static QImage picture(QWidget& panel, const char* file) {
        // Wrapped prose needs the height for the overlay's width.
        panel.resize(280, panel.hasHeightForWidth() ? panel.heightForWidth(280) : panel.sizeHint().height());
        panel.show();
        // Pending show and layout events must run first, or the grab could catch children at their
        // old places.
        QApplication::processEvents();
        const QImage image = panel.grab().toImage();
        // Saving is a side effect only: the checks use the returned image, so they run the same
        // with the variable unset.
        if (const char* folder = std::getenv("ZINTREL_WIZARD_PICTURES")) {
            std::filesystem::create_directories(folder);
            image.save(QString::fromStdString((std::filesystem::path(folder) / file).string()));
        }
        return image;
    }
    // The share of pixels in the rectangle whose colour is blue-ish (the selection tint and outline).
    static double blueShare(const QImage& image, QRect area) {
        int blue = 0;
        int all = 0;
        // QRect's bottom and right are the last row and column inside it, hence the inclusive
        // bounds.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ++all;
                // Blue must lead red by more than 8 but green by only 1: (200, 220, 255) counts, a
                // grey (240, 240, 240) does not.
                if (c.blue() > c.red() + 8 && c.blue() > c.green()) ++blue;
            }
        }
        return all == 0 ? 0 : static_cast<double>(blue) / all;
    }
};

TEST_F(WizardPicturesTest, TheSketchPanelShowsItsChosenPlane) {
    SketchCreationArguments arguments;
    arguments.hub = hubRef;
    arguments.isPresented = isPresented;
    SketchCreationWizardView view(std::move(arguments));
    view.show();
    QTest::mouseClick(view.findChild<PlaneButton*>(QStringLiteral("wizard.sketch.planeXZ")), Qt::LeftButton);
    const QImage image = picture(view, "sketch-panel.png");
    const auto* xy = view.findChild<PlaneButton*>(QStringLiteral("wizard.sketch.planeXY"));
    const auto* xz = view.findChild<PlaneButton*>(QStringLiteral("wizard.sketch.planeXZ"));
    // Starts 2 pixels in and drops 4 from each dimension, which trims 2 pixels from every side.
    // Widget coordinates serve as image pixels, so this relies on a device pixel ratio of 1.
    const QRect xyArea(xy->mapTo(&view, QPoint(2, 2)), xy->size() - QSize(4, 4));
    const QRect xzArea(xz->mapTo(&view, QPoint(2, 2)), xz->size() - QSize(4, 4));
    EXPECT_GT(blueShare(image, xzArea), 0.5);
    EXPECT_LT(blueShare(image, xyArea), 0.05);
}

TEST_F(WizardPicturesTest, TheExtrudePanelShowsBothPages) {
    // Declared before the view, so it is destroyed after it and the locale holds for the view's
    // whole life.
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    FeatureWizardView view(featureWizardArguments(FeatureWizardMode::extrude));
    view.show();
    pickRing();
    picture(view, "extrude-regions.png");
    view.findChild<QPushButton*>(QStringLiteral("wizard.extrude.next"))->click();
    const QImage parameters = picture(view, "extrude-parameters.png");
    // Neither page's look is asserted; the pictures are there for a person to judge.
    EXPECT_FALSE(parameters.isNull());
}

TEST_F(WizardPicturesTest, TheExportPropertiesAndMatePanels) {
    {
        ExportWizardArguments arguments;
        arguments.hub = this->hub();  // no part: the inline error shows
        arguments.isPresented = isPresented;
        ExportWizardView view(std::move(arguments));
        // Run before the grab so that the error is already there when the panel's height is worked
        // out.
        view.controller().performExport();
        const QImage image = picture(view, "export-panel.png");
        const QWidget* error = view.findChild<QWidget*>(QStringLiteral("wizard.export.error"));
        // isVisible needs shown ancestors too, so it can hold only once the helper has shown the
        // panel.
        ASSERT_TRUE(error->isVisible());
        // The error text is drawn in red.
        const QRect area(error->mapTo(&view, QPoint(0, 0)), error->size());
        int red = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 or 0: (200, 60, 60) counts, a paler edge pixel such as
                // (255, 150, 150) does not.
                red += c.red() > 180 && c.green() < 140 && c.blue() < 140;
            }
        EXPECT_GT(red, 10);
    }
    {
        PartPropertiesArguments arguments;
        arguments.properties = {"metal.titanium.brushed", Vec4f{0.2f, 0.4f, 1, 0.5f}};
        PartPropertiesWizardView view(std::move(arguments));
        picture(view, "part-properties-panel.png");
    }
    {
        MateCreationArguments arguments;
        arguments.hub = hubRef;
        arguments.isPresented = isPresented;
        MateCreationView view(std::move(arguments));
        // The reference goes straight to the controller with random ids, so no face has to be
        // clicked in a scene.
        view.controller().referenceAChanged(DOdi::GeometricReference(UUID::random(), UUID::random(), DOdi::FaceSelector::extrudeTop()));
        picture(view, "mate-panel.png");
    }
}

}  // namespace
}  // namespace zintrel
