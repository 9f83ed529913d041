// What the sketch view tests share: a sketch view over the recording data source, attached to a
// renderer scene on lavapipe as the viewer controller attaches it (view 1000 × 500 points showing
// 100 units of height, so 5 points per unit about the camera's centre), input given in sketch
// units, the drawn lists read back from the renderer scene, and pictures drawn at 640 × 480.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/RecordingDataSource.hpp"
#include "Support/ValueFollower.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/SceneTestSupport.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel::sketchviewtest {

using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using DOdi::SketchConstraint;

// The theme the tests draw and compare colours in.
inline const SketchThemeColors& dark = SketchThemeColors::dark;

inline Sketch sketchOf(std::vector<ProfileSegment> segments, std::vector<SketchConstraint> constraints = {},
                       std::vector<DOdi::ReferenceElement> references = {}, DOdi::SketchPlane plane = DOdi::SketchPlane::xy) {
    return Sketch(UUID::random(), "Sketch", plane, std::move(segments), std::move(constraints), {},
                  std::move(references));
}

// A part of the given features, in millimetres unless told.
DOdi::PartV1_0 partOf(std::vector<DOdi::Feature> features, DOdi::Unit unit = DOdi::Unit::mm);

// The renderer scene the tests attach to (64 × 48, never drawn); one for the program.
std::shared_ptr<VulkanScene> sharedRenderer();

// A sketch view over a recording data source whose part holds the sketch (viewed), wired as the hub
// wires it: every sketch that lands calls the view's refreshFromDocument(). Console lines are kept.
struct ViewUnderTest {
    LogCapture log;
    std::shared_ptr<test::RecordingDataSource> source;
    std::shared_ptr<VulkanSketchScene> view;
    std::shared_ptr<VulkanScene> renderer;

    // `features` are the part's features; the sketch is appended when none of them is it.
    explicit ViewUnderTest(const Sketch& sketch, std::vector<DOdi::Feature> features = {}, bool attachNow = true);
    // The same in a part of the caller's (its cached profiles kept, so that it evaluates).
    ViewUnderTest(const Sketch& sketch, DOdi::PartV1_0 part, bool attachNow = true);

    // As the controller makes the view active: the renderer emptied, the size, the attach.
    void attach(float width = 1000, float height = 500);
    SketchEditor& editor() { return *view->editor(); }

    // View positions of sketch points under the camera as it is.
    float viewX(double x) const;
    float viewY(double y) const;
    void press(Vec2d p, PointerButton button = PointerButton::left, KeyModifiers modifiers = KeyModifiers::none);
    void release(Vec2d p, PointerButton button = PointerButton::left);
    // Movement in sketch units.
    void drag(Vec2d delta, PointerButton button = PointerButton::left);
    void move(Vec2d p);
    void click(Vec2d p, KeyModifiers modifiers = KeyModifiers::none);

    // Runs a frame's update() and reads back what the view handed the renderer scene.
    std::vector<VulkanLineSegment> lines();
    std::vector<VulkanCircle> circles();
    std::vector<VulkanPolygon> polygons();
};

// The lines of a list at the given z, in order.
std::vector<VulkanLineSegment> atZ(const std::vector<VulkanLineSegment>& lines, float z);
std::vector<VulkanCircle> atZ(const std::vector<VulkanCircle>& circles, float z);

// The view's frame step, its camera handed to the renderer scene, and one frame drawn.
std::shared_ptr<const ReadbackFrame> drawView(test::SceneUnderTest& renderer, VulkanSketchScene& view);

using test::describe;
using test::near;
using test::Pixel;
using test::pixelOf;

}  // namespace zintrel::sketchviewtest
