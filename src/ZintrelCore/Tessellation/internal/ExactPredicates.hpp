// Exact signs of the planar orientation and in-circle determinants. Each is first evaluated in plain
// double precision and trusted when it clears an error bound (almost always); otherwise it is
// evaluated again without rounding error in floating-point expansions (sums of non-overlapping
// doubles), after J. R. Shewchuk, "Adaptive Precision Floating-Point Arithmetic and Fast Robust
// Geometric Predicates" (1997). The answers are exact for finite coordinates whose products neither
// overflow nor underflow; beyond that they are still a sign, but may contradict each other, so
// callers must not rely on them for termination. Needs strict IEEE double arithmetic (the build
// forbids fused multiply-adds).
#pragma once

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel::Triangulation::exact {

// Sign of (b − a) × (c − a): +1 when a, b, c turn counter-clockwise, −1 clockwise, 0 in one line.
int orient(Vec2d a, Vec2d b, Vec2d c);

// For a, b, c counter-clockwise: +1 when d lies strictly inside their circle, −1 strictly outside,
// 0 on it. The sign flips for a clockwise a, b, c; 0 when a, b, c lie in one line and d with them.
int inCircle(Vec2d a, Vec2d b, Vec2d c, Vec2d d);

// Sign of u × (b − a) = u.x (b.y − a.y) − u.y (b.x − a.x).
int crossSign(Vec2d u, Vec2d a, Vec2d b);

// Sign of (p − a) · (p − b): negative when p lies strictly between a and b on their line (or, off
// the line, sees the segment under an obtuse angle), 0 at either end.
int dotSign(Vec2d p, Vec2d a, Vec2d b);

// Sign of |p − m|² − |a − m|² + (k · (a − m)) (w · (p − a)) for the small dyadic vectors k and w
// the enclosing vertices at infinity use.
int powerSign(Vec2d p, Vec2d a, Vec2d m, Vec2d k, Vec2d w);

}  // namespace zintrel::Triangulation::exact
