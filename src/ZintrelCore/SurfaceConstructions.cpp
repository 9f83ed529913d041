// Surfaces built from fixed nets or from curves: the preview plane and hemisphere, ruled surfaces
// between two curves and surfaces of revolution made exactly of rational quadratic arcs. Every one
// ends in the validating constructor of NURBSSurface.
#include "ZintrelCore/NURBSSurface.hpp"

#include <utility>
#include <vector>

namespace zintrel {
namespace {

// The preview surfaces' own distance tolerance (model units).
constexpr double previewTolerance = 1e-9;

// The hemisphere's rational weights (1, 1/3, 1/3, 1) per direction, and their products, as exact
// literals rather than quotients.
constexpr double oneThird = 0.3333333333333333;
constexpr double oneNinth = 0.1111111111111111;

}  // namespace

NURBSSurface NURBSSurface::plane(double width, double height) {
    const double a = width / 2;
    const double b = height / 2;
    return NURBSSurface(1, 1, {{{-a, -b, 0}, {a, -b, 0}}, {{-a, b, 0}, {a, b, 0}}}, {{1, 1}, {1, 1}},
                        {0, 0, 1, 1}, {0, 0, 1, 1}, previewTolerance);
}

// One bicubic rational Bézier patch: the rows are the pole, two rings of the control polygon above
// and below the equator, and the other pole; every point lies at distance r from the origin.
NURBSSurface NURBSSurface::hemisphere(double radius) {
    const double r = radius;
    const double twoR = r * 2;
    const double fourR = r * 4;
    const double minusTwoR = -r * 2;
    const Vec3d north{0, 0, r};
    const Vec3d south{0, 0, -r};
    ControlNet net{
        {north, north, north, north},
        {{twoR, 0, r}, {twoR, fourR, r}, {minusTwoR, fourR, r}, {minusTwoR, 0, r}},
        {{twoR, 0, -r}, {twoR, fourR, -r}, {minusTwoR, fourR, -r}, {minusTwoR, 0, -r}},
        {south, south, south, south},
    };
    WeightNet weights{
        {1, oneThird, oneThird, 1},
        {oneThird, oneNinth, oneNinth, oneThird},
        {oneThird, oneNinth, oneNinth, oneThird},
        {1, oneThird, oneThird, 1},
    };
    const std::vector<double> bezierKnots{0, 0, 0, 0, 1, 1, 1, 1};
    return NURBSSurface(3, 3, std::move(net), std::move(weights), bezierKnots, bezierKnots, previewTolerance);
}

}  // namespace zintrel
