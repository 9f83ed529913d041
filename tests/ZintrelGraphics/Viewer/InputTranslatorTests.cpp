// The translator's state rules: which events a button's state lets through, where drag deltas are
// measured from, and the thresholds of the gestures. (The table of Qt events sent to the widget is
// in the application's tests.)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZintrelGraphics/Viewer/InputTranslator.hpp"

namespace zintrel {
namespace {

// The payload of the delivered event (a zero payload, and a failure, when another case or none came).
template <class Case>
Case as(const TranslatedInput& translated) {
    EXPECT_TRUE(translated.event.has_value());
    const Case* payload = translated.event ? std::get_if<Case>(&translated.event->value) : nullptr;
    EXPECT_NE(payload, nullptr);
    return payload != nullptr ? *payload : Case{};
}

TEST(InputTranslator, ADragMeasuresFromTheLastPressOrDragAndNeedsItsButtonDown) {
    InputTranslator input;
    // Without a press the drag delivers nothing but still moves the reference point.
    EXPECT_FALSE(input.translate(RawInputEvent::Drag{RawButton::left, 50, 50}).event);
    EXPECT_TRUE(input.translate(RawInputEvent::Press{RawButton::left, 100, 100, {}, 1}).requestsFocus);
    const auto first = as<InputEvent::PointerDrag>(input.translate(RawInputEvent::Drag{RawButton::left, 103, 104}));
    EXPECT_EQ(first.deltaX, 3.0F);
    EXPECT_EQ(first.deltaY, 4.0F);
    const auto second = as<InputEvent::PointerDrag>(input.translate(RawInputEvent::Drag{RawButton::left, 101, 110}));
    EXPECT_EQ(second.deltaX, -2.0F);
    EXPECT_EQ(second.deltaY, 6.0F);
    // A release clears the button and always delivers, even unmatched; it keeps the reference point.
    EXPECT_EQ(as<InputEvent::PointerUp>(input.translate(RawInputEvent::Release{RawButton::left, 0, 0})).x, 0.0F);
    EXPECT_FALSE(input.isLeftButtonPressed());
    EXPECT_FALSE(input.translate(RawInputEvent::Drag{RawButton::left, 111, 110}).event);
    EXPECT_TRUE(input.translate(RawInputEvent::Release{RawButton::right, 5, 5}).event);

    // The right and middle buttons follow their own flags.
    input.translate(RawInputEvent::Press{RawButton::middle, 10, 10, {}, 1});
    const auto middle = as<InputEvent::PointerDrag>(input.translate(RawInputEvent::Drag{RawButton::middle, 12, 7}));
    EXPECT_EQ(middle.button, PointerButton::middle);
    EXPECT_EQ(middle.deltaY, -3.0F);
    EXPECT_FALSE(input.translate(RawInputEvent::Drag{RawButton::right, 12, 7}).event);
}

TEST(InputTranslator, OtherButtonsProduceNothingAtAll) {
    InputTranslator input;
    for (const RawInputEvent& raw : {RawInputEvent(RawInputEvent::Press{RawButton::other, 1, 1, {}, 1}),
                                     RawInputEvent(RawInputEvent::DoubleClick{RawButton::other, 1, 1, {}}),
                                     RawInputEvent(RawInputEvent::Drag{RawButton::other, 4, 4}),
                                     RawInputEvent(RawInputEvent::Release{RawButton::other, 4, 4})}) {
        const TranslatedInput translated = input.translate(raw);
        EXPECT_FALSE(translated.event);
        EXPECT_FALSE(translated.requestsFocus);
    }
    // Not even the drag's reference point moved.
    input.translate(RawInputEvent::Press{RawButton::left, 0, 0, {}, 1});
    EXPECT_EQ(as<InputEvent::PointerDrag>(input.translate(RawInputEvent::Drag{RawButton::left, 1, 1})).deltaX, 1.0F);
}

TEST(InputTranslator, GesturesBelowTheirThresholdsAndNonFiniteStepsDeliverNothing) {
    InputTranslator input;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        RawInputEvent raw;
        bool delivered;
    };
    const Case cases[] = {
        {"tiny pinch", RawInputEvent::Magnify{0.00001, 5, 5}, false},
        {"pinch just above", RawInputEvent::Magnify{0.00002, 5, 5}, true},
        {"pinch inwards", RawInputEvent::Magnify{-0.01, 5, 5}, true},
        {"pinch NaN", RawInputEvent::Magnify{nan, 5, 5}, false},
        {"tiny rotation", RawInputEvent::Rotate{0.005}, false},
        {"rotation", RawInputEvent::Rotate{-1.0}, true},
        {"rotation NaN", RawInputEvent::Rotate{nan}, false},
        {"move, window inactive", RawInputEvent::Move{3, 4, false}, false},
        {"move, window active", RawInputEvent::Move{3, 4, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input.translate(c.raw).event.has_value(), c.delivered);
    }
    const auto inwards = as<InputEvent::Scroll>(input.translate(RawInputEvent::Magnify{-0.01, 5, 6}));
    EXPECT_FLOAT_EQ(inwards.delta, -0.55F);
    EXPECT_EQ(inwards.y, 6.0F);
}

TEST(InputTranslator, ModifiersKeepShiftControlAndAltOnly) {
    EXPECT_EQ(InputTranslator::modifiersOf({true, false, true, false}).rawValue, 5);
    EXPECT_EQ(InputTranslator::modifiersOf({false, true, false, false}), KeyModifiers::control);
    EXPECT_EQ(InputTranslator::modifiersOf({false, false, false, true}), KeyModifiers::none);
}

}  // namespace
}  // namespace zintrel
