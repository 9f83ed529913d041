// What the About window shows, without Qt: the version line and the two sample curves of the
// kernel (a square of side 4 and a circle of radius 2, both about the origin in z = 0), built once
// when the window is made. A maker that throws leaves its curve absent, and the window shows the
// red failure text in its place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace zintrel {

// What the application's build says about itself: its version ("1.4") and its build number
// ("57"), each absent when the build gives none.
struct ApplicationInfo {
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildNumber;

    // This build's: the project's version, and the build number set at configure time
    // (ZINTREL_APP_BUILD_NUMBER; empty gives none).
    static ApplicationInfo ofThisBuild();
};

struct AboutCurves {
    // Tolerance 1e-9 for both.
    using Maker = std::function<NURBSCurve()>;
    static NURBSCurve makeSquare();  // NURBSCurve::square(4)
    static NURBSCurve makeCircle();  // NURBSCurve::circle(2) in z = 0

    // Runs both makers; an error either throws is dropped and leaves its curve absent.
    static AboutCurves build(const Maker& square = makeSquare, const Maker& circle = makeCircle);

    std::optional<NURBSCurve> squareCurve;
    std::optional<NURBSCurve> circleCurve;
};

class AboutController {
public:
    static constexpr std::string_view title = "Zintrel";
    static constexpr std::string_view squareFailureText = "Failed to create square";
    static constexpr std::string_view circleFailureText = "Failed to create circle";
    // Samples along each preview curve.
    static constexpr std::int64_t previewPointCount = 100;

    // "Version " + the short version (the kernel's version text when the build gives none) +
    // " (" + build number + ")" when there is a build number.
    static std::string versionString(const ApplicationInfo& info);
};

}  // namespace zintrel
