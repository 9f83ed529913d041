// Kernel-internal: intersection branches of a swept quadric (a cylinder or cone whose generator
// lines turn about its axis by θ) with another quadric, where each generator meets the other surface
// at the roots of a quadratic in the line parameter t. Shared by the quadric pair routines and their
// tests.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"

namespace zintrel::ssi {

// One sample of a branch: the sweep angle, the generator parameter and the point there.
struct SweepPoint {
    double theta = 0;
    double t = 0;
    Vec3d point3D;
};
using Branch = std::vector<SweepPoint>;
// (a, b, c) of a·t² + b·t + c = 0 on the generator at θ.
using SolveAt = std::function<std::array<double, 3>(double theta)>;
using PointAt = std::function<Vec3d(double theta, double t)>;

// The root of a·t² + b·t + c nearest `near` (linear below |a| < 1e-14); nothing without a root.
std::optional<double> solveQuadraticNearest(double a, double b, double c, double near);

// Branches of roots followed over θ samples (thetaSteps + 1 evenly spaced, plus the mandatory
// angles), roots matched to branches nearest first. A run of samples with roots shorter than 20
// samples (a small intersection, only a few degrees of sweep) is sampled again thetaSteps times
// over its own span, so it is traced rather than dropped. Branches of fewer than 10 samples go.
std::vector<Branch> traceQuadricBranches(int thetaSteps, ClosedRange thetaRange, ClosedRange tRange,
                                         const std::vector<double>& mandatoryThetas, const SolveAt& solveAt,
                                         const PointAt& pointAt);

// The heights (p − origin)·axis a face of a cylinder or cone reaches along its unit axis: its
// generators are straight, so a 5 × 5 grid of its points holds both ends.
ClosedRange faceHeights(Vec3d origin, Vec3d axis, const NURBSSurface& surface);

// The runs of the branches whose points lie within a face: where `margin` (model units, positive
// inside, negative outside) is at least −tol, each cut where it leaves or enters on the true
// intersection (halving in θ until the margin is within a tenth of tol). A face's pcurve cannot
// follow a curve past the face's own parameter range, so every traced curve is cut to both faces.
// A closed branch (its last sample the same point as its first) held by the face at its first
// sample keeps its last run and its first as one run across that sample: where the trace started
// is no end of the curve.
std::vector<Branch> clipBranches(const std::vector<Branch>& branches,
                                 const std::function<double(Vec3d)>& margin, const SolveAt& solveAt,
                                 const PointAt& pointAt, double tol);

// clipBranches to a cylinder's or cone's height range along its axis (the height of p is
// (p − origin)·axis; the margin is the distance to the nearer end of [lower, upper]).
std::vector<Branch> clipBranchesToHeights(const std::vector<Branch>& branches, Vec3d origin, Vec3d axis,
                                          ClosedRange heights, const SolveAt& solveAt, const PointAt& pointAt,
                                          double tol);

// How far (model units, round the axis at the point's distance from it) a point lies within the
// angle a partially swept face turns through (an arc's extrusion, a revolution short of a whole
// turn), negative beyond it; nothing for a face that is no partial sweep about an axis.
std::optional<std::function<double(Vec3d)>> partialSweepMargin(SSIFace face);

// clipBranches to the turn of each face that is a partial sweep: the trace runs the whole way round
// the swept axis, and the other surface's curve runs on past such a face's first and last columns,
// where neither pcurve can follow it (a slot's round end meets a shaft in a whole loop, half of it
// on the end's face).
std::vector<Branch> clipBranchesToSweeps(const std::vector<Branch>& branches, SSIFace faceA, SSIFace faceB,
                                         const SolveAt& solveAt, const PointAt& pointAt, double tol);

// The branch cut where it crosses the seam of either surface (not of a partial sweep); consecutive
// pieces share the crossing point. Without callbacks crossings are interpolated between samples.
std::vector<Branch> splitBranchAtSeam(const Branch& branch, SSIFace faceA, SSIFace faceB, const SolveAt* solveAt,
                                      const PointAt* pointAt);

}  // namespace zintrel::ssi
