// The zoo's parts written as a designer writes them in the part-description language, with the
// plane regions they draw measured by closed formulas: a path of lines and arcs gives its text and,
// by Green's theorem segment by segment, its area and first moments (so a revolve's volume follows
// from Pappus' theorem and an extrude's from the area).
#pragma once

#include <cmath>
#include <numbers>
#include <optional>
#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"

namespace zintrel::zootest {

inline constexpr double pi = std::numbers::pi;

// Numbers as the application prints them (ten decimals at most, never an exponent).
inline std::string num(double v) { return DSLPRepStringFormatter::formatNumber(v); }
// Appended piece by piece: "(" + a string inlined into GCC's string insert, which its optimiser
// then warns of as a copy past any object's size.
inline std::string pair(double x, double y) {
    std::string text = "(";
    text.append(num(x)).append(", ").append(num(y)).append(")");
    return text;
}
// The value the text holds for v: what a part is made of, so the formulas use it too.
inline double snap(double v) {
    const std::string text = num(v);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}
inline std::string triple(Vec3d v) {
    std::string text = "(";
    text.append(num(v.x)).append(", ").append(num(v.y)).append(", ").append(num(v.z)).append(")");
    return text;
}

// ---- Planes -------------------------------------------------------------------------------------
inline std::string xy() { return ".xy"; }
inline std::string xz() { return ".xz"; }
inline std::string yz() { return ".yz"; }
inline std::string xyAt(double by) { return ".xy.offset(by: " + num(by) + ")"; }
inline std::string xzAt(double by) { return ".xz.offset(by: " + num(by) + ")"; }
inline std::string yzAt(double by) { return ".yz.offset(by: " + num(by) + ")"; }
inline std::string customPlane(Vec3d origin, Vec3d normal, Vec3d xAxis) {
    return "(origin: " + triple(origin) + ", normal: " + triple(normal) + ", xAxis: " + triple(xAxis) + ")";
}

// ---- Regions ------------------------------------------------------------------------------------

// Area and first moments of a plane region: A = ∬ dA, mx = ∬ x dA, my = ∬ y dA. Regions add and
// subtract.
struct Moments {
    double area = 0;
    double mx = 0;
    double my = 0;

    Moments operator+(const Moments& o) const { return {area + o.area, mx + o.mx, my + o.my}; }
    Moments operator-(const Moments& o) const { return {area - o.area, mx - o.mx, my - o.my}; }
    Moments operator*(double k) const { return {area * k, mx * k, my * k}; }
    // The volume a turn by `angle` about the sketch's y axis (x = 0) sweeps, the region on x ≥ 0.
    double revolved(double angle = 2 * pi) const { return angle * mx; }
};

inline Moments rectangleMoments(double cx, double cy, double w, double h) { return {w * h, cx * w * h, cy * w * h}; }
inline Moments circleMoments(double cx, double cy, double r) {
    const double a = pi * r * r;
    return {a, cx * a, cy * a};
}
// A rectangle whose four corners are rounded by r: the corner squares less their quarter discs.
inline Moments roundedRectangleMoments(double cx, double cy, double w, double h, double r) {
    const double a = w * h - (4 - pi) * r * r;
    return {a, cx * a, cy * a};
}

// A closed path of lines and arcs as the language draws it: an arc to a point with a radius and a
// direction is the shorter arc (its centre on the chord's bisector, left of the chord for a
// counterclockwise arc), at most half a circle.
class Path {
public:
    // Every coordinate and radius is taken as the text holds it.
    Path(double x, double y) : start_{snap(x), snap(y)}, at_{start_} { text_ = "Point(x: " + num(x) + ", y: " + num(y) + ")\n"; }

    Path& lineTo(double x, double y) {
        const Vec2d to{snap(x), snap(y)};
        addLine(at_, to);
        text_ += "Line(to: " + pair(x, y) + ")\n";
        at_ = to;
        return *this;
    }
    Path& arcTo(double x, double y, double radius, bool clockwise) {
        const Vec2d to{snap(x), snap(y)};
        addArc(at_, to, snap(radius), clockwise);
        text_ += "Arc(to: " + pair(x, y) + ", radius: " + num(radius) + ", direction: ." +
                 (clockwise ? "clockwise" : "counterclockwise") + ")\n";
        at_ = to;
        return *this;
    }
    // Back to the start with a line (none when already there).
    Path& close() {
        if (at_.x != start_.x || at_.y != start_.y) addLine(at_, start_);
        text_ += "Close()\n";
        at_ = start_;
        return *this;
    }

    const std::string& text() const { return text_; }
    // The moments of the region the closed path bounds, whichever way it runs.
    Moments moments() const {
        const double sign = signed_.area < 0 ? -1 : 1;
        return signed_ * sign;
    }

private:
    // Green's theorem: A = ½∮(x dy − y dx), mx = ½∮x² dy, my = −½∮y² dx.
    void addLine(Vec2d a, Vec2d b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        signed_.area += (a.x * b.y - b.x * a.y) / 2;
        // ∫ x² dy along x = a.x + t dx: dy (a.x² + a.x dx + dx²/3).
        signed_.mx += dy * (a.x * a.x + a.x * dx + dx * dx / 3) / 2;
        signed_.my -= dx * (a.y * a.y + a.y * dy + dy * dy / 3) / 2;
    }
    void addArc(Vec2d a, Vec2d b, double r, bool clockwise) {
        const Vec2d chord = b - a;
        const double h = std::sqrt(chord.x * chord.x + chord.y * chord.y);
        // As the language places the centre: a chord a hair short of the diameter (a half circle
        // whose ends the text rounds) moves it by the square root of that hair, as in the part.
        const double offset = std::sqrt(std::max(r * r - h * h / 4, 0.0));
        const Vec2d left{-chord.y / h, chord.x / h};
        const Vec2d middle = (a + b) * 0.5;
        const Vec2d c = clockwise ? middle - left * offset : middle + left * offset;
        const double t0 = std::atan2(a.y - c.y, a.x - c.x);
        double sweep = std::atan2(b.y - c.y, b.x - c.x) - t0;
        if (clockwise && sweep >= 0) sweep -= 2 * pi;
        if (!clockwise && sweep <= 0) sweep += 2 * pi;
        const double t1 = t0 + sweep;
        // x = cx + r cos t, y = cy + r sin t.
        const auto area = [&](double t) { return (c.x * r * std::sin(t) - c.y * r * std::cos(t) + r * r * t) / 2; };
        // ∫ x² dy = ∫ (cx + r cos t)² r cos t dt.
        const auto mx = [&](double t) {
            const double s = std::sin(t);
            return (c.x * c.x * r * s + 2 * c.x * r * r * (t / 2 + std::sin(2 * t) / 4) + r * r * r * (s - s * s * s / 3)) / 2;
        };
        // −∫ y² dx = ∫ (cy + r sin t)² r sin t dt.
        const auto my = [&](double t) {
            const double co = std::cos(t);
            return (-c.y * c.y * r * co + 2 * c.y * r * r * (t / 2 - std::sin(2 * t) / 4) + r * r * r * (-co + co * co * co / 3)) / 2;
        };
        signed_.area += area(t1) - area(t0);
        signed_.mx += mx(t1) - mx(t0);
        signed_.my += my(t1) - my(t0);
    }

    Vec2d start_;
    Vec2d at_;
    std::string text_;
    Moments signed_;
};

// A closed polygon through the corners.
inline Path polygon(const std::vector<Vec2d>& corners) {
    Path path(corners[0].x, corners[0].y);
    for (std::size_t i = 1; i < corners.size(); ++i) path.lineTo(corners[i].x, corners[i].y);
    path.close();
    return path;
}

// A slot of the given width from (x0, y0) to (x1, y1) (the centres of its round ends).
inline Path slot(double x0, double y0, double x1, double y1, double width) {
    const double r = width / 2;
    const double l = std::hypot(x1 - x0, y1 - y0);
    const double nx = -(y1 - y0) / l * r, ny = (x1 - x0) / l * r;  // left of the slot's direction
    Path path(x0 - nx, y0 - ny);
    path.lineTo(x1 - nx, y1 - ny).arcTo(x1 + nx, y1 + ny, r, false).lineTo(x0 + nx, y0 + ny).arcTo(x0 - nx, y0 - ny, r, false);
    path.close();
    return path;
}
inline double slotArea(double length, double width) { return length * width + pi * width * width / 4; }

// ---- Statements ---------------------------------------------------------------------------------
inline std::string rectangle(double cx, double cy, double w, double h) {
    return "Rectangle(center: " + pair(cx, cy) + ", width: " + num(w) + ", height: " + num(h) + ")\n";
}
inline std::string roundedRectangle(double cx, double cy, double w, double h, double r) {
    return "Rectangle(center: " + pair(cx, cy) + ", width: " + num(w) + ", height: " + num(h) + ").fillet(" + num(r) +
           ")\n";
}
inline std::string circle(double cx, double cy, double r) {
    return "Circle(center: " + pair(cx, cy) + ", radius: " + num(r) + ")\n";
}

// ---- Features -----------------------------------------------------------------------------------
inline std::string extrude(const std::string& name, double height, bool subtract = false,
                           std::optional<double> draftDegrees = std::nullopt) {
    std::string text = ".extrude(\"" + name + "\", height: " + num(height);
    if (draftDegrees) text += ", draftAngle: .deg(" + num(*draftDegrees) + ")";
    if (subtract) text += ", operation: .subtract";
    return text + ")";
}
inline std::string cut(const std::string& name, double height) { return extrude(name, height, true); }
inline std::string revolve(const std::string& name, Vec3d origin, Vec3d direction,
                           std::optional<double> degrees = std::nullopt, bool subtract = false) {
    std::string text = ".revolve(\"" + name + "\", axis: (" + triple(origin) + ", " + triple(direction) + ")";
    if (degrees) text += ", angle: .deg(" + num(*degrees) + ")";
    if (subtract) text += ", operation: .subtract";
    return text + ")";
}

struct Sketch {
    std::string name;
    std::string plane;
    std::vector<std::string> profiles;  // each the statements of one profile
    std::vector<std::string> holes;
    std::string operation;
};

inline std::string indented(const std::string& statements, const std::string& by) {
    std::string text;
    std::size_t from = 0;
    while (from < statements.size()) {
        std::size_t end = statements.find('\n', from);
        if (end == std::string::npos) end = statements.size();
        text += by + statements.substr(from, end - from) + "\n";
        from = end + 1;
    }
    return text;
}

inline std::string document(const std::string& name, const std::vector<Sketch>& sketches) {
    std::string text = "Document(\"" + name + "\") {\n";
    for (const Sketch& s : sketches) {
        text += "  Sketch(\"" + s.name + "\", plane: " + s.plane + ") {\n";
        for (std::size_t i = 0; i < s.profiles.size(); ++i) {
            if (i > 0) text += "    ---\n";
            text += indented(s.profiles[i], "    ");
        }
        text += "  }";
        if (!s.holes.empty()) {
            text += " holes: {\n";
            for (std::size_t i = 0; i < s.holes.size(); ++i) {
                if (i > 0) text += "    ---\n";
                text += indented(s.holes[i], "    ");
            }
            text += "  }";
        }
        text += "\n";
        if (!s.operation.empty()) text += "  " + s.operation + "\n";
    }
    return text + "}";
}

// ---- Solids met along the way -------------------------------------------------------------------

// ∫_a^b f by Gauss–Legendre on n equal pieces, 20 points each (exact to rounding for the smooth
// integrands below once the square-root ends are taken out by the substitution the callers make).
template <class F>
double quadrature(double a, double b, F&& f, int pieces = 64) {
    static constexpr double x[10] = {0.0765265211334973, 0.2277858511416451, 0.3737060887154195, 0.5108670019508271,
                                     0.6360536807265150, 0.7463319064601508, 0.8391169718222188, 0.9122344282513259,
                                     0.9639719272779138, 0.9931285991850949};
    static constexpr double w[10] = {0.1527533871307258, 0.1491729864726037, 0.1420961093183820, 0.1316886384491766,
                                     0.1181945319615184, 0.1019301198172404, 0.0832767415767048, 0.0626720483341091,
                                     0.0406014298003869, 0.0176140071391521};
    double sum = 0;
    const double step = (b - a) / pieces;
    for (int p = 0; p < pieces; ++p) {
        const double mid = a + (p + 0.5) * step, half = step / 2;
        for (int i = 0; i < 10; ++i) sum += w[i] * half * (f(mid + half * x[i]) + f(mid - half * x[i]));
    }
    return sum;
}

// The part of a disc of radius r beyond a chord at distance c from its centre (0 ≤ c ≤ r).
inline double circularSegment(double r, double c) { return r * r * std::acos(c / r) - c * std::sqrt(r * r - c * c); }

// ∫_{-b}^{b} √(r² − y²) dy for b ≤ r.
inline double halfDiscStrip(double r, double b) { return b * std::sqrt(r * r - b * b) + r * r * std::asin(b / r); }

// The common part of two solid rods whose axes cross at right angles, radii r ≤ R:
// 8 ∫_0^r √(r² − y²) √(R² − y²) dy, with y = r sin t so that the square-root end is smooth.
inline double crossedRods(double r, double R) {
    return 8 * quadrature(0, pi / 2, [&](double t) {
               const double y = r * std::sin(t);
               return r * std::cos(t) * std::sqrt(R * R - y * y) * r * std::cos(t);
           });
}

// What of that common part lies beyond a plane across the rod of radius R, parallel to the other's
// axis at a distance a from it (a rod's end a hole breaks through):
// ∫ 2√(R² − y²) (√(r² − y²) − a) dy over |y| ≤ √(r² − a²), nothing for a ≥ r.
inline double crossedRodsBeyond(double r, double R, double a) {
    if (!(a < r)) return 0;
    const double b = std::sqrt(r * r - a * a);
    return quadrature(-b, b, [&](double y) { return 2 * std::sqrt(R * R - y * y) * (std::sqrt(r * r - y * y) - a); });
}

// The material a radial hole of radius r removes from a tube wall between radii Ri < Ro (r ≤ Ri),
// on one side: ∫_{-r}^{r} 2√(r² − y²) (√(Ro² − y²) − √(Ri² − y²)) dy.
inline double radialHoleThroughWall(double r, double Ri, double Ro) {
    return quadrature(-pi / 2, pi / 2, [&](double t) {
        const double y = r * std::sin(t);
        return 2 * r * std::cos(t) * (std::sqrt(Ro * Ro - y * y) - std::sqrt(Ri * Ri - y * y)) * r * std::cos(t);
    });
}

// A keyway of width b cut from a plane at height R − t to the top of a rod of radius R, over a
// length: the cross-section ∫_{-b/2}^{b/2} (√(R² − y²) − (R − t)) dy (b/2 ≤ √(R² − (R − t)²)).
inline double keywaySection(double R, double b, double t) { return halfDiscStrip(R, b / 2) - b * (R - t); }

// ---- Cuts into a part turned less than a full turn ----------------------------------------------

// A part turned about the z axis from angle 0 to an angle `turn`, seen in the frame of a cut across
// the axis whose direction lies at `angle` round it (u along that direction, v a quarter turn on,
// the axis at the origin): it covers the wedge of polar angles from −angle to turn − angle.
struct Wedge {
    double from;
    double to;  // from ≤ to ≤ from + 2π
};

inline Wedge wedgeSeenFrom(double angle, double turn) { return {-angle, turn - angle}; }

inline bool wedgeHolds(const Wedge& w, double u, double v) {
    double a = std::atan2(v, u) - w.from;
    a -= 2 * pi * std::floor(a / (2 * pi));
    return a <= w.to - w.from;
}

// How much of the line across the axis at v, from u0 to u1, lies in the wedge. The polar angle runs
// one way along the line, so each edge of the wedge crosses it once at most, where v / sin of the
// edge's angle is positive.
inline double lengthInWedge(const Wedge& w, double v, double u0, double u1) {
    if (!(u1 > u0)) return 0;
    std::vector<double> at{u0, u1};
    for (const double edge : {w.from, w.to})
        if (const double s = std::sin(edge); s * v > 0) at.push_back(v * std::cos(edge) / s);
    if (v == 0) at.push_back(0);
    std::sort(at.begin(), at.end());
    double length = 0;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
        const double a = std::clamp(at[i], u0, u1), b = std::clamp(at[i + 1], u0, u1);
        if (b > a && wedgeHolds(w, (a + b) / 2, v)) length += b - a;
    }
    return length;
}

// Where, across the lines at v, their lengths in the wedge kink (so that a quadrature over v splits
// there): at v = 0, and where an edge of the wedge meets an end of the lines: an arc of radius ρ
// about the axis (|v| = ρ |sin edge|) or a line u = c (v = c tan edge).
inline std::vector<double> wedgeKinks(const Wedge& w, std::initializer_list<double> arcs,
                                      std::initializer_list<double> lines) {
    std::vector<double> kinks{0};
    for (const double edge : {w.from, w.to}) {
        for (const double rho : arcs) kinks.insert(kinks.end(), {rho * std::sin(edge), -rho * std::sin(edge)});
        for (const double c : lines) kinks.push_back(c * std::tan(edge));
    }
    return kinks;
}

// ∫_a^b f split at the kinks that lie inside, each piece by the quadrature above.
template <class F>
double quadratureBetweenKinks(double a, double b, std::vector<double> kinks, F&& f) {
    kinks.erase(std::remove_if(kinks.begin(), kinks.end(), [&](double k) { return !(k > a && k < b); }), kinks.end());
    kinks.insert(kinks.end(), {a, b});
    std::sort(kinks.begin(), kinks.end());
    double sum = 0;
    for (std::size_t i = 0; i + 1 < kinks.size(); ++i)
        if (kinks[i + 1] > kinks[i]) sum += quadrature(kinks[i], kinks[i + 1], f, 16);
    return sum;
}

// What a rod of radius a whose axis crosses the z axis at right angles removes from the wedge of a
// tube between radii Ri < Ro (Ri = 0: a shaft) about z, a ≤ Ro and a ≤ Ri where Ri > 0: each line
// along the rod at v, 2√(a² − v²) of them across it, within the tube over Ri ≤ |u| ≤ Ro; v = a sin t.
inline double rodThroughWedge(double a, double Ri, double Ro, const Wedge& w) {
    std::vector<double> kinks;
    for (const double v : wedgeKinks(w, {Ri, Ro}, {}))
        if (std::abs(v) < a) kinks.push_back(std::asin(v / a));
    return quadratureBetweenKinks(-pi / 2, pi / 2, kinks, [&](double t) {
        const double v = a * std::sin(t), c = a * std::cos(t);
        const double ho = std::sqrt(Ro * Ro - v * v), hi = Ri > 0 ? std::sqrt(Ri * Ri - v * v) : 0;
        const double inside = Ri > 0 ? lengthInWedge(w, v, -ho, -hi) + lengthInWedge(w, v, hi, ho)
                                     : lengthInWedge(w, v, -ho, ho);
        return 2 * c * inside * c;
    });
}

// The cross-section a cut from the plane u = at removes from the wedge of a rod of radius R about z,
// over |v| ≤ halfWidth (a flat: all the rod beyond the plane; a keyway: a strip of it).
inline double sectionBeyondInWedge(double R, double at, double halfWidth, const Wedge& w) {
    const double reach = std::min(halfWidth, std::sqrt(R * R - at * at));
    return quadratureBetweenKinks(-reach, reach, wedgeKinks(w, {R}, {at}), [&](double v) {
        return lengthInWedge(w, v, at, std::sqrt(R * R - v * v));
    });
}

// What a slot cut from the plane u = at removes from the wedge of a rod of radius R about z: its
// round ends of radius b about points `length` apart along the axis; across it at v the slot runs
// length + 2√(b² − v²) along; v = b sin t.
inline double slotBeyondInWedge(double R, double at, double b, double length, const Wedge& w) {
    std::vector<double> kinks;
    for (const double v : wedgeKinks(w, {R}, {at}))
        if (std::abs(v) < b) kinks.push_back(std::asin(v / b));
    return quadratureBetweenKinks(-pi / 2, pi / 2, kinks, [&](double t) {
        const double v = b * std::sin(t), c = b * std::cos(t);
        return (length + 2 * c) * lengthInWedge(w, v, at, std::sqrt(R * R - v * v)) * c;
    });
}

}  // namespace zintrel::zootest
