/*
 * Supplies the About window's data: the version line and two sample curves. Empty build macros
 * become absent values, and a maker that throws becomes an absent curve, so callers test optionals
 * instead of handling errors.
 */
#include "app/TestWindows/Logic/AboutController.hpp"

#include "ZintrelCore/Base/Version.hpp"

// The build defines both for this file alone (see src/app/CMakeLists.txt).
#ifndef ZINTREL_APP_VERSION
#define ZINTREL_APP_VERSION ""
#endif
#ifndef ZINTREL_APP_BUILD_NUMBER
#define ZINTREL_APP_BUILD_NUMBER ""
#endif

namespace zintrel {

namespace {

constexpr double curveTolerance = 1e-9;

std::optional<std::string> unlessEmpty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Catches what derives from std::exception, which includes the std::bad_function_call of an empty
// maker; anything else passes through to the caller.
std::optional<NURBSCurve> made(const AboutCurves::Maker& maker) {
    try {
        return maker();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

ApplicationInfo ApplicationInfo::ofThisBuild() {
    return {unlessEmpty(ZINTREL_APP_VERSION), unlessEmpty(ZINTREL_APP_BUILD_NUMBER)};
}

NURBSCurve AboutCurves::makeSquare() {
    return NURBSCurve::square(4, curveTolerance);
}

NURBSCurve AboutCurves::makeCircle() {
    return NURBSCurve::circle(2, std::nullopt, curveTolerance);
}

AboutCurves AboutCurves::build(const Maker& square, const Maker& circle) {
    return {made(square), made(circle)};
}

std::string AboutController::versionString(const ApplicationInfo& info) {
    // Version "1.4" with build "57" gives "Version 1.4 (57)"; without a build number the brackets
    // are left out too.
    std::string line = "Version " + info.shortVersion.value_or(std::string(zintrelVersion));
    if (info.buildNumber) line += " (" + *info.buildNumber + ")";
    return line;
}

}  // namespace zintrel
