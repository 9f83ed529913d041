#include "ZintrelCore/Tessellation/internal/ExactPredicates.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <vector>

namespace zintrel::Triangulation::exact {

namespace {

// Half a unit in the last place of 1, and the splitter 2^27 + 1 that cuts a double into two
// halves of 26 bits each.
constexpr double epsilon = 0x1p-53;
constexpr double splitter = 134217729.0;
// Bounds on the rounding error of the plain evaluations, relative to their permanents.
constexpr double orientBound = (3.0 + 16.0 * epsilon) * epsilon;
constexpr double inCircleBound = (10.0 + 96.0 * epsilon) * epsilon;

int signOf(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// ---- error-free transformations ---------------------------------------------------------------

// x + y = a + b exactly, x the rounded sum.
inline void twoSum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bVirtual = x - a;
    const double aVirtual = x - bVirtual;
    y = (a - aVirtual) + (b - bVirtual);
}

// As twoSum, for |a| ≥ |b|.
inline void fastTwoSum(double a, double b, double& x, double& y) {
    x = a + b;
    y = b - (x - a);
}

// x + y = a − b exactly.
inline void twoDiff(double a, double b, double& x, double& y) {
    x = a - b;
    const double bVirtual = a - x;
    const double aVirtual = x + bVirtual;
    y = (a - aVirtual) + (bVirtual - b);
}

inline void split(double a, double& high, double& low) {
    const double c = splitter * a;
    const double big = c - a;
    high = c - big;
    low = a - high;
}

// x + y = a · b exactly, with b already split.
inline void twoProductPresplit(double a, double b, double bHigh, double bLow, double& x, double& y) {
    x = a * b;
    double aHigh, aLow;
    split(a, aHigh, aLow);
    const double err1 = x - aHigh * bHigh;
    const double err2 = err1 - aLow * bHigh;
    const double err3 = err2 - aHigh * bLow;
    y = aLow * bLow - err3;
}

inline void twoProduct(double a, double b, double& x, double& y) {
    double bHigh, bLow;
    split(b, bHigh, bLow);
    twoProductPresplit(a, b, bHigh, bLow, x, y);
}

// ---- expansions: non-overlapping components in increasing magnitude, at least one -------------

// h = e + f without zero components (h holds e.size + f.size). Returns h's length.
int sumExpansions(int eLength, const double* e, int fLength, const double* f, double* h) {
    int ei = 0, fi = 0, hi = 0;
    double q;
    const auto takeE = [&] { return fi >= fLength || (ei < eLength && (f[fi] > e[ei]) == (f[fi] > -e[ei])); };
    if (takeE()) {
        q = e[ei++];
    } else {
        q = f[fi++];
    }
    if (ei < eLength && fi < fLength) {
        double qNew, hh;
        if (takeE()) {
            fastTwoSum(e[ei++], q, qNew, hh);
        } else {
            fastTwoSum(f[fi++], q, qNew, hh);
        }
        q = qNew;
        if (hh != 0) h[hi++] = hh;
    }
    while (ei < eLength || fi < fLength) {
        double qNew, hh;
        if (takeE()) {
            twoSum(q, e[ei++], qNew, hh);
        } else {
            twoSum(q, f[fi++], qNew, hh);
        }
        q = qNew;
        if (hh != 0) h[hi++] = hh;
    }
    if (q != 0 || hi == 0) h[hi++] = q;
    return hi;
}

// h = e · b without zero components (h holds 2 e.size). Returns h's length.
int scaleExpansion(int eLength, const double* e, double b, double* h) {
    double bHigh, bLow;
    split(b, bHigh, bLow);
    double q, hh;
    twoProductPresplit(e[0], b, bHigh, bLow, q, hh);
    int hi = 0;
    if (hh != 0) h[hi++] = hh;
    for (int i = 1; i < eLength; ++i) {
        double product1, product0, sum;
        twoProductPresplit(e[i], b, bHigh, bLow, product1, product0);
        twoSum(q, product0, sum, hh);
        if (hh != 0) h[hi++] = hh;
        fastTwoSum(product1, sum, q, hh);
        if (hh != 0) h[hi++] = hh;
    }
    if (q != 0 || hi == 0) h[hi++] = q;
    return hi;
}

// An expansion of any length, for the rare evaluations whose inputs are themselves inexact
// differences. Short ones (nearly all) stay in place; longer ones go to the heap.
class Expansion {
public:
    Expansion() { data()[0] = 0; }
    Expansion(const Expansion& other) { assign(other.data(), other.size_); }
    Expansion& operator=(const Expansion& other) {
        if (this != &other) assign(other.data(), other.size_);
        return *this;
    }

    static Expansion difference(double a, double b) {
        double x, y;
        twoDiff(a, b, x, y);
        Expansion e;
        e.reserve(2);
        double* c = e.data();
        int n = 0;
        if (y != 0) c[n++] = y;
        c[n++] = x;
        e.size_ = n;
        return e;
    }
    friend Expansion operator+(const Expansion& e, const Expansion& f) {
        Expansion h;
        h.reserve(e.size_ + f.size_);
        h.size_ = sumExpansions(e.size_, e.data(), f.size_, f.data(), h.data());
        return h;
    }
    Expansion operator-() const {
        Expansion h = *this;
        for (int i = 0; i < h.size_; ++i) h.data()[i] = -h.data()[i];
        return h;
    }
    friend Expansion operator-(const Expansion& e, const Expansion& f) { return e + (-f); }
    friend Expansion operator*(const Expansion& e, double b) {
        Expansion h;
        h.reserve(2 * e.size_);
        h.size_ = scaleExpansion(e.size_, e.data(), b, h.data());
        return h;
    }
    friend Expansion operator*(const Expansion& e, const Expansion& f) {
        Expansion sum;
        for (int i = 0; i < f.size_; ++i) sum = sum + e * f.data()[i];
        return sum;
    }
    int sign() const { return signOf(data()[size_ - 1]); }

private:
    static constexpr int inlineCapacity = 32;
    double* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
    const double* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    // Room for n components; the contents are not kept.
    void reserve(int n) {
        if (n > inlineCapacity) heap_.resize(static_cast<std::size_t>(n));
    }
    void assign(const double* c, int n) {
        heap_.clear();
        reserve(n);
        std::copy(c, c + n, data());
        size_ = n;
    }

    std::array<double, inlineCapacity> inline_;
    std::vector<double> heap_;
    int size_ = 1;
};

// ---- exact evaluations ------------------------------------------------------------------------

// (ax·by − ay·bx) for exact doubles, as at most 4 components in h.
int crossExpansion(double ax, double by, double ay, double bx, double* h) {
    double p1, p0, q1, q0;
    twoProduct(ax, by, p1, p0);
    twoProduct(ay, bx, q1, q0);
    const std::array<double, 2> p{p0, p1};
    const std::array<double, 2> q{-q0, -q1};
    return sumExpansions(2, p.data(), 2, q.data(), h);
}

int orientExact(Vec2d a, Vec2d b, Vec2d c) {
    double acx, acxTail, bcx, bcxTail, acy, acyTail, bcy, bcyTail;
    twoDiff(a.x, c.x, acx, acxTail);
    twoDiff(b.x, c.x, bcx, bcxTail);
    twoDiff(a.y, c.y, acy, acyTail);
    twoDiff(b.y, c.y, bcy, bcyTail);
    if (acxTail == 0 && bcxTail == 0 && acyTail == 0 && bcyTail == 0) {
        std::array<double, 4> h{};
        const int length = crossExpansion(acx, bcy, acy, bcx, h.data());
        return signOf(h[static_cast<std::size_t>(length - 1)]);
    }
    const Expansion det = Expansion::difference(a.x, c.x) * Expansion::difference(b.y, c.y) -
                          Expansion::difference(a.y, c.y) * Expansion::difference(b.x, c.x);
    return det.sign();
}

// lift(a) · cross(b, c) for the in-circle determinant with exact differences: at most 32 components.
int liftedTerm(double ax, double ay, const double* cross, int crossLength, double* h) {
    std::array<double, 8> x1{}, y1{};
    std::array<double, 16> x2{}, y2{};
    const int lx1 = scaleExpansion(crossLength, cross, ax, x1.data());
    const int lx2 = scaleExpansion(lx1, x1.data(), ax, x2.data());
    const int ly1 = scaleExpansion(crossLength, cross, ay, y1.data());
    const int ly2 = scaleExpansion(ly1, y1.data(), ay, y2.data());
    return sumExpansions(lx2, x2.data(), ly2, y2.data(), h);
}

int inCircleExact(Vec2d a, Vec2d b, Vec2d c, Vec2d d) {
    double adx, adxTail, bdx, bdxTail, cdx, cdxTail, ady, adyTail, bdy, bdyTail, cdy, cdyTail;
    twoDiff(a.x, d.x, adx, adxTail);
    twoDiff(b.x, d.x, bdx, bdxTail);
    twoDiff(c.x, d.x, cdx, cdxTail);
    twoDiff(a.y, d.y, ady, adyTail);
    twoDiff(b.y, d.y, bdy, bdyTail);
    twoDiff(c.y, d.y, cdy, cdyTail);
    if (adxTail == 0 && bdxTail == 0 && cdxTail == 0 && adyTail == 0 && bdyTail == 0 && cdyTail == 0) {
        std::array<double, 4> bc{}, ca{}, ab{};
        const int lbc = crossExpansion(bdx, cdy, bdy, cdx, bc.data());
        const int lca = crossExpansion(cdx, ady, cdy, adx, ca.data());
        const int lab = crossExpansion(adx, bdy, ady, bdx, ab.data());
        std::array<double, 32> aTerm{}, bTerm{}, cTerm{};
        const int la = liftedTerm(adx, ady, bc.data(), lbc, aTerm.data());
        const int lb = liftedTerm(bdx, bdy, ca.data(), lca, bTerm.data());
        const int lc = liftedTerm(cdx, cdy, ab.data(), lab, cTerm.data());
        std::array<double, 64> abSum{};
        std::array<double, 96> total{};
        const int lab2 = sumExpansions(la, aTerm.data(), lb, bTerm.data(), abSum.data());
        const int length = sumExpansions(lab2, abSum.data(), lc, cTerm.data(), total.data());
        return signOf(total[static_cast<std::size_t>(length - 1)]);
    }
    const Expansion ax = Expansion::difference(a.x, d.x), ay = Expansion::difference(a.y, d.y);
    const Expansion bx = Expansion::difference(b.x, d.x), by = Expansion::difference(b.y, d.y);
    const Expansion cx = Expansion::difference(c.x, d.x), cy = Expansion::difference(c.y, d.y);
    const Expansion det = (ax * ax + ay * ay) * (bx * cy - by * cx) + (bx * bx + by * by) * (cx * ay - cy * ax) +
                          (cx * cx + cy * cy) * (ax * by - ay * bx);
    return det.sign();
}

// Whether p, q, r take exactly two values and s one of them.
bool twoValuesHoldingTheFourth(double p, double q, double r, double s) {
    return int(p == q) + int(q == r) + int(p == r) == 1 && (s == p || s == q || s == r);
}

// Whether d lies on the circle through a, b and c by construction, so that the in-circle answer is
// exactly 0 without evaluating it: d is one of a, b and c (a point inserted again, which the
// triangulation asks about every triangle round its first copy), or the four lie on corners of one
// rectangle with sides along the axes (samples along two parallel sides of a face's parameter box),
// every corner of which lies on the circle through any three others (two equal rows, where a is b,
// make the determinant 0 too). The exact evaluation is the costly way to find these zeros: with
// coordinates of mixed magnitudes (a point a hair off an axis beside points metres from it) their
// differences round, and it multiplies expansions of many components.
bool onTheCircleByConstruction(Vec2d a, Vec2d b, Vec2d c, Vec2d d) {
    if (d == a || d == b || d == c) return true;
    return twoValuesHoldingTheFourth(a.x, b.x, c.x, d.x) && twoValuesHoldingTheFourth(a.y, b.y, c.y, d.y);
}

}  // namespace

int orient(Vec2d a, Vec2d b, Vec2d c) {
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    double permanent;
    if (left > 0) {
        if (right <= 0) return signOf(det);
        permanent = left + right;
    } else if (left < 0) {
        if (right >= 0) return signOf(det);
        permanent = -left - right;
    } else {
        return signOf(det);
    }
    const double bound = orientBound * permanent;
    if (det >= bound || -det >= bound) return signOf(det);
    return orientExact(a, b, c);
}

int inCircle(Vec2d a, Vec2d b, Vec2d c, Vec2d d) {
    const double adx = a.x - d.x, bdx = b.x - d.x, cdx = c.x - d.x;
    const double ady = a.y - d.y, bdy = b.y - d.y, cdy = c.y - d.y;
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double aLift = adx * adx + ady * ady;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double bLift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double cLift = cdx * cdx + cdy * cdy;
    const double det = aLift * (bdxcdy - cdxbdy) + bLift * (cdxady - adxcdy) + cLift * (adxbdy - bdxady);
    const double permanent = (std::abs(bdxcdy) + std::abs(cdxbdy)) * aLift +
                             (std::abs(cdxady) + std::abs(adxcdy)) * bLift +
                             (std::abs(adxbdy) + std::abs(bdxady)) * cLift;
    const double bound = inCircleBound * permanent;
    if (det > bound || -det > bound) return signOf(det);
    if (onTheCircleByConstruction(a, b, c, d)) return 0;
    return inCircleExact(a, b, c, d);
}

int crossSign(Vec2d u, Vec2d a, Vec2d b) {
    const double left = u.x * (b.y - a.y);
    const double right = u.y * (b.x - a.x);
    const double det = left - right;
    const double bound = orientBound * (std::abs(left) + std::abs(right));
    if (det > bound || -det > bound) return signOf(det);
    const Expansion exactDet =
        Expansion::difference(b.y, a.y) * u.x - Expansion::difference(b.x, a.x) * u.y;
    return exactDet.sign();
}

int dotSign(Vec2d p, Vec2d a, Vec2d b) {
    const double first = (p.x - a.x) * (p.x - b.x);
    const double second = (p.y - a.y) * (p.y - b.y);
    const double det = first + second;
    const double bound = orientBound * (std::abs(first) + std::abs(second));
    if (det > bound || -det > bound) return signOf(det);
    const Expansion exactDet = Expansion::difference(p.x, a.x) * Expansion::difference(p.x, b.x) +
                               Expansion::difference(p.y, a.y) * Expansion::difference(p.y, b.y);
    return exactDet.sign();
}

int powerSign(Vec2d p, Vec2d a, Vec2d m, Vec2d k, Vec2d w) {
    const Expansion px = Expansion::difference(p.x, m.x), py = Expansion::difference(p.y, m.y);
    const Expansion ax = Expansion::difference(a.x, m.x), ay = Expansion::difference(a.y, m.y);
    const Expansion dx = Expansion::difference(p.x, a.x), dy = Expansion::difference(p.y, a.y);
    const Expansion power = (px * px + py * py) - (ax * ax + ay * ay) + (ax * k.x + ay * k.y) * (dx * w.x + dy * w.y);
    return power.sign();
}

}  // namespace zintrel::Triangulation::exact
