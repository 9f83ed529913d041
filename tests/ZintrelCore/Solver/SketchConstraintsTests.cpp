// The constraint catalogue: every type's residuals in their exact grouping, the entities each one
// names, and what the squared, unnormalised forms settle on degenerate geometry.
#include <cmath>
#include <numbers>

#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Support/SolverTestSupport.hpp"

namespace zintrel::sketchconstraintstests {
namespace {

using E = ConstraintExpression;

// Points A (P1, P2), B (P3, P4), C (P5, P6), D (P7, P8); lines AB (E5) and CD (E6); a circle about
// Q (P9, P10) with radius P11 (E8).
struct Fixture {
    // Members initialise in declaration order, so s must stay first, and the order of the point
    // and circle calls fixes the raw parameter numbers. Adding a point ahead of another would
    // shift every p(n) used in the shape table.
    solvertest::SketchBuilder s;
    EntityID a = s.point(0, 0), b = s.point(3, 4), c = s.point(1, 1), d = s.point(2, 5);
    EntityID ab = s.line(a, b), cd = s.line(c, d);
    EntityID q = s.point(6, 0);
    EntityID circle = s.circle(q, 2);
    const EntityStore& store() const { return s.system.entities; }
    double at(const E& e) const { return e.evaluate(s.system.params.values); }
    // Changes parameter values only. Equations are generated from the entity store and refer to
    // parameters, so a move shows up when at() evaluates them.
    void move(EntityID point, double x, double y) {
        s.system.params.set(s.x(point), x);
        s.system.params.set(s.y(point), y);
    }
};

E p(std::uint32_t raw) { return E::parameter(ParamID{raw}); }
E k(double v) { return E::constant(v); }

// One row of the catalogue. Both vectors are compared in order: residuals as the constraint emits
// them, entities as its constructor takes them.
struct ShapeCase {
    const char* name;
    std::shared_ptr<const SketchConstraintType> constraint;
    std::vector<E> residuals;
    std::vector<EntityID> entities;
};

// The expected trees are built here from fresh parameter nodes, so equality rests on shape and
// constants. Node sharing is checked by a separate test.
TEST(SketchConstraints, ResidualsHaveTheirExactShapes) {
    const Fixture f;
    const ConstraintID id{1};
    const E ax = p(1), ay = p(2), bx = p(3), by = p(4), cx = p(5), cy = p(6), dx = p(7), dy = p(8);
    const E qx = p(9), qy = p(10), r = p(11);
    // These run from start to end, bx - ax, while the distance rows subtract the other way, ax -
    // bx. The value of a square is the same either way, but the tree is not, so the operands
    // cannot be swapped.
    const E abx = bx - ax, aby = by - ay, cdx = dx - cx, cdy = dy - cy;
    const auto sq = [](const E& e) { return e * e; };
    // Sine and cosine enter the angle residual as constants, so the row must compute them from
    // this same double to match exactly.
    const double theta = 0.3;
    // Targets are squared before they become constants: the vertical distance -4 appears as 16.
    // Point-line distance and tangency compare a squared cross product with the squared distance
    // times |AB|², which avoids both a root and a division. Equal radius takes raw parameters,
    // here the circle's radius and B's x, so it names no entities.
    const ShapeCase cases[] = {
        {"Coincident", std::make_shared<CoincidentConstraint>(id, f.a, f.c), {ax - cx, ay - cy}, {f.a, f.c}},
        {"PointPointDistance", std::make_shared<PointPointDistanceConstraint>(id, f.a, f.b, 5.0),
         {(sq(ax - bx) + sq(ay - by)) - k(25)}, {f.a, f.b}},
        {"HorizontalDistance", std::make_shared<HorizontalDistanceConstraint>(id, f.a, f.b, 3.0),
         {sq(ax - bx) - k(9)}, {f.a, f.b}},
        {"VerticalDistance", std::make_shared<VerticalDistanceConstraint>(id, f.a, f.b, -4.0),
         {sq(ay - by) - k(16)}, {f.a, f.b}},
        {"PointLineDistance", std::make_shared<PointLineDistanceConstraint>(id, f.c, f.ab, 2.0),
         {sq((cx - ax) * aby - (cy - ay) * abx) - k(4) * (abx * abx + aby * aby)}, {f.c, f.ab}},
        {"Horizontal", std::make_shared<HorizontalConstraint>(id, f.ab), {ay - by}, {f.ab}},
        {"Vertical", std::make_shared<VerticalConstraint>(id, f.ab), {ax - bx}, {f.ab}},
        {"FixedPoint", std::make_shared<FixedPointConstraint>(id, f.c, 7.0, -2.0), {cx - k(7), cy - k(-2)}, {f.c}},
        {"Parallel", std::make_shared<ParallelConstraint>(id, f.ab, f.cd), {abx * cdy - aby * cdx}, {f.ab, f.cd}},
        {"Perpendicular", std::make_shared<PerpendicularConstraint>(id, f.ab, f.cd), {abx * cdx + aby * cdy},
         {f.ab, f.cd}},
        {"Angle", std::make_shared<AngleConstraint>(id, f.ab, f.cd, theta),
         {(abx * cdy - aby * cdx) * k(std::cos(theta)) - (abx * cdx + aby * cdy) * k(std::sin(theta))}, {f.ab, f.cd}},
        {"EqualLength", std::make_shared<EqualLengthConstraint>(id, f.ab, f.cd),
         {(abx * abx + aby * aby) - (cdx * cdx + cdy * cdy)}, {f.ab, f.cd}},
        {"EqualRadius", std::make_shared<EqualRadiusConstraint>(id, ParamID{11}, ParamID{3}), {r - bx}, {}},
        {"PointOnLine", std::make_shared<PointOnLineConstraint>(id, f.c, f.ab), {(cx - ax) * aby - (cy - ay) * abx},
         {f.c, f.ab}},
        {"PointOnCircle", std::make_shared<PointOnCircleConstraint>(id, f.c, f.circle),
         {(sq(cx - qx) + sq(cy - qy)) - r * r}, {f.c, f.circle}},
        {"TangentLineCircle", std::make_shared<TangentLineCircleConstraint>(id, f.ab, f.circle),
         {sq((qx - ax) * aby - (qy - ay) * abx) - (r * r) * (abx * abx + aby * aby)}, {f.ab, f.circle}},
        {"Symmetric", std::make_shared<SymmetricConstraint>(id, f.c, f.d, f.ab),
         {((cx + dx) * k(0.5) - ax) * aby - ((cy + dy) * k(0.5) - ay) * abx, (dx - cx) * abx + (dy - cy) * aby},
         {f.c, f.d, f.ab}},
        {"Midpoint", std::make_shared<MidpointConstraint>(id, f.c, f.ab),
         {cx - (ax + bx) * k(0.5), cy - (ay + by) * k(0.5)}, {f.c, f.ab}},
    };
    for (const ShapeCase& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.constraint->id(), id);
        EXPECT_EQ(t.constraint->generateEquations(f.store()), t.residuals);
        // Only the entities handed to the constructor are listed. A line's end points and a
        // circle's centre are left out, even though their parameters occur in the residuals.
        EXPECT_EQ(t.constraint->referencedEntities(), t.entities);
    }
}

TEST(SketchConstraints, SquaresMultiplyOneSharedSubtree) {
    const Fixture f;
    const E residual = PointPointDistanceConstraint(ConstraintID{1}, f.a, f.b, 5).generateEquations(f.store())[0];
    // The residual is (dx² + dy²) - 25, so the first left() reaches the sum and the second reaches
    // dx².
    const E& dxSquared = residual.left().left();
    // An assertion that stops the test, because the operands are only worth comparing if this node
    // is a product.
    ASSERT_EQ(dxSquared.kind(), ExpressionKind::multiply);
    EXPECT_TRUE(dxSquared.left().isSameNode(dxSquared.right()));
}

// A line whose ends coincide has no direction: every residual built from it alone vanishes.
TEST(SketchConstraints, ACollapsedLineSatisfiesWhatItsDirectionCarries) {
    Fixture f;
    f.move(f.b, 0, 0);  // AB collapses onto A
    const ConstraintID id{1};
    // AB is passed second to the perpendicular constraint, so a collapse is covered in either
    // position. The distance of 7 also holds although C is √2 from A: the cross product is 0, and
    // 49 is multiplied by a squared length of 0.
    const std::shared_ptr<const SketchConstraintType> vanishing[] = {
        std::make_shared<ParallelConstraint>(id, f.ab, f.cd),
        std::make_shared<PerpendicularConstraint>(id, f.cd, f.ab),
        std::make_shared<AngleConstraint>(id, f.ab, f.cd, 1.0),
        std::make_shared<PointOnLineConstraint>(id, f.c, f.ab),
        std::make_shared<PointLineDistanceConstraint>(id, f.c, f.ab, 7.0),
        std::make_shared<TangentLineCircleConstraint>(id, f.ab, f.circle),
        std::make_shared<SymmetricConstraint>(id, f.c, f.d, f.ab),
    };
    // Exact comparison is fine here, since every term has a factor that is exactly zero.
    for (const auto& constraint : vanishing) {
        for (const E& e : constraint->generateEquations(f.store())) EXPECT_EQ(f.at(e), 0.0) << text(e);
    }
    // In equal length its side counts 0: the residual is −|CD|².
    EXPECT_EQ(f.at(EqualLengthConstraint(id, f.ab, f.cd).generateEquations(f.store())[0]), -17.0);
}

TEST(SketchConstraints, SquaredFormsCannotTellSigns) {
    const Fixture f;
    const ConstraintID id{1};
    // The two equations are equal as trees, not merely in value, because -5 and 5 both leave the
    // constant 25.
    EXPECT_EQ(PointPointDistanceConstraint(id, f.a, f.b, -5).generateEquations(f.store()),
              PointPointDistanceConstraint(id, f.a, f.b, 5).generateEquations(f.store()));
    EXPECT_EQ(f.at(PointPointDistanceConstraint(id, f.a, f.b, 5).generateEquations(f.store())[0]), 0.0);
    // Horizontal distance 3 holds with B on either side of A.
    Fixture mirrored;
    mirrored.move(mirrored.b, -3, 4);
    EXPECT_EQ(mirrored.at(HorizontalDistanceConstraint(id, mirrored.a, mirrored.b, 3).generateEquations(mirrored.store())[0]), 0.0);
    // The circle (radius 2 about (6, 0)) touches y = 2 and y = −2 alike.
    for (const double y : {2.0, -2.0}) {
        Fixture t;
        // For y = 2 the cross product is 6·0 - (0 - 2)·10 = 20, and its square 400 equals r²·|AB|²
        // = 4·100. For y = -2 it is -20, with the same square.
        t.move(t.a, 0, y);
        t.move(t.b, 10, y);
        EXPECT_EQ(t.at(TangentLineCircleConstraint(id, t.ab, t.circle).generateEquations(t.store())[0]), 0.0) << y;
    }
}

TEST(SketchConstraints, PointOnCircleAndFixedPointReadAsStated) {
    Fixture f;
    const ConstraintID id{1};
    f.move(f.c, 6, 2);
    EXPECT_EQ(f.at(PointOnCircleConstraint(id, f.c, f.circle).generateEquations(f.store())[0]), 0.0);
    // At the centre both differences are 0, which leaves -r² = -4. Points inside the circle give a
    // negative residual.
    f.move(f.c, 6, 0);
    EXPECT_EQ(f.at(PointOnCircleConstraint(id, f.c, f.circle).generateEquations(f.store())[0]), -4.0);
    const FixedPointConstraint fixed(id, f.c, 1.5, -2.5);
    EXPECT_EQ(fixed.targetX, 1.5);
    EXPECT_EQ(fixed.targetY, -2.5);
    const auto residuals = fixed.generateEquations(f.store());
    EXPECT_EQ(f.at(residuals[0]), 4.5) << "coordinate minus target";
    EXPECT_EQ(f.at(residuals[1]), 2.5);
}

// θ = 0 gives the parallel residual's zero set; θ = π/2 the negated perpendicular one, up to the
// rounding of cos(π/2).
TEST(SketchConstraints, AngleResidualMeasuresFromLineAToLineB) {
    Fixture f;
    const ConstraintID id{1};
    // Each call generates and evaluates the equation again through a reference to f, so the moves
    // further down affect later calls.
    const auto angle = [&](double theta) {
        return f.at(AngleConstraint(id, f.ab, f.cd, theta).generateEquations(f.store())[0]);
    };
    const auto parallel = [&] { return f.at(ParallelConstraint(id, f.ab, f.cd).generateEquations(f.store())[0]); };
    const auto perpendicular = [&] {
        return f.at(PerpendicularConstraint(id, f.ab, f.cd).generateEquations(f.store())[0]);
    };
    // With AB = (3, 4) and CD = (1, 4) the cross product is 8 and the dot product 19. The residual
    // is therefore 8 at angle 0 and about -19 at π/2.
    EXPECT_EQ(angle(0), parallel());
    EXPECT_NEAR(angle(std::numbers::pi / 2), -perpendicular(), 1e-14);
    // CD turned 30° counter-clockwise from AB: zero at 30° and at 210°.
    f.move(f.c, 0, 0);
    // The arctangent is AB's own direction, and C now sits at the origin, so D's coordinates are
    // the vector CD itself.
    const double turn = std::atan2(4.0, 3.0) + std::numbers::pi / 6;
    f.move(f.d, 2 * std::cos(turn), 2 * std::sin(turn));
    EXPECT_NEAR(angle(std::numbers::pi / 6), 0.0, 1e-14);
    EXPECT_NEAR(angle(std::numbers::pi / 6 + std::numbers::pi), 0.0, 1e-14);
    // With lengths 5 and 2 the residual equals 10·sin(30° - θ). At θ = -30° that is about 8.66, so
    // a turn the wrong way is told apart, unlike in the squared forms.
    EXPECT_GT(std::abs(angle(-std::numbers::pi / 6)), 1.0);
}

// Covers an id of the wrong kind, one beyond the fixture's eight entities, and 0. The error may
// come from construction or from generating the equations, as both sit inside the macro.
TEST(SketchConstraints, NamingAMissingEntityIsAnError) {
    const Fixture f;
    const ConstraintID id{1};
    EXPECT_THROW((void)HorizontalConstraint(id, f.a).generateEquations(f.store()), SolverError) << "a point, not a line";
    EXPECT_THROW((void)PointOnCircleConstraint(id, f.c, EntityID{99}).generateEquations(f.store()), SolverError);
    // The line is valid here, so the point id alone has to cause the error.
    EXPECT_THROW((void)MidpointConstraint(id, EntityID{0}, f.ab).generateEquations(f.store()), SolverError);
}

}  // namespace
}  // namespace zintrel::sketchconstraintstests
