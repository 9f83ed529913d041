// Extrusion of the profiles part evaluation meets: a plate with four round holes, straight, and a
// 64-sided polygon with drafted walls. Each is timed as the whole extrude call (checks, faces,
// solid), and once more stage by stage: face generation, then the builder's own stage timings.
// Three series show how the cost grows with the profile: regular n-gons (n = 16 … 1024, and 1024 …
// 4096 on their own) and plates with 1 … 64 holes, each reporting its members' times and the
// exponent fitted to cost against the number of profile curves (1 is linear). The first large
// extrusion in a fresh process is timed against the ones after it, in a child process started for
// each iteration, on the process's first thread and on a thread started for the builds, as the
// application's part evaluation runs on its worker pool.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Support/CPUTime.hpp"
#include "Support/ResidentMemory.hpp"
#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"

namespace zintrel {
namespace {

constexpr double tolerance = 1e-9;

struct Profile {
    std::vector<NURBSCurve> boundary;
    std::vector<std::vector<NURBSCurve>> holes;
    double height;
    Angle draft;
};

std::vector<NURBSCurve> polygon(const std::vector<Vec3d>& corners) {
    std::vector<NURBSCurve> sides;
    for (std::size_t i = 0; i < corners.size(); ++i)
        sides.push_back(NURBSCurve::line(corners[i], corners[(i + 1) % corners.size()], tolerance));
    return sides;
}

// A 20 × 8 plate with four holes of radius 1.5 along its middle, extruded by 2.
Profile plateWithFourHoles() {
    Profile profile{polygon({{0, 0, 0}, {20, 0, 0}, {20, 8, 0}, {0, 8, 0}}), {}, 2, Angle::zero()};
    for (int i = 0; i < 4; ++i) {
        const Vec3d centre{2.5 + 5 * i, 4, 0};
        profile.holes.push_back({NURBSCurve::circle(1.5, Plane{{0, 0, 1}, centre}, tolerance).reversed()});
    }
    return profile;
}

// A regular n-gon of radius 10 extruded by 3 with walls leaning out at tan θ = tanDraft.
Profile regularPolygon(int n, double tanDraft) {
    std::vector<Vec3d> corners;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        corners.push_back({10 * std::cos(angle), 10 * std::sin(angle), 0});
    }
    return {polygon(corners), {}, 3, Angle::rad(std::atan(tanDraft))};
}

Profile draftedPolygon() {
    return regularPolygon(64, 0.05);
}

// A plate with the given number of holes of radius 1.5 on a grid of 5 × 5 cells, eight to a row,
// extruded by 2.
Profile plateWithHoles(int holeCount) {
    const int columns = std::min(holeCount, 8);
    const int rows = (holeCount + columns - 1) / columns;
    const double width = 5.0 * columns;
    const double depth = 5.0 * rows;
    Profile profile{polygon({{0, 0, 0}, {width, 0, 0}, {width, depth, 0}, {0, depth, 0}}), {}, 2, Angle::zero()};
    for (int i = 0; i < holeCount; ++i) {
        const Vec3d centre{2.5 + 5 * (i % columns), 2.5 + 5 * (i / columns), 0};
        profile.holes.push_back({NURBSCurve::circle(1.5, Plane{{0, 0, 1}, centre}, tolerance).reversed()});
    }
    return profile;
}

std::size_t curveCount(const Profile& profile) {
    std::size_t count = profile.boundary.size();
    for (const auto& hole : profile.holes) count += hole.size();
    return count;
}

const Plane sketchPlane{{0, 0, 1}, {0, 0, 0}};

void extrudeWhole(benchmark::State& state, const Profile& profile) {
    for (auto _ : state) {
        BRepDocument store(tolerance);
        benchmark::DoNotOptimize(
            extrude(store, profile.boundary, profile.holes, sketchPlane, profile.height, profile.draft));
    }
}

// Face generation timed here, the builder's four stages by the builder; each counter is the mean
// per extrusion in milliseconds.
void extrudeByStages(benchmark::State& state, const Profile& profile) {
    double generateMs = 0, validateMs = 0, verticesMs = 0, matchMs = 0, createMs = 0;
    int64_t faceCount = 0;
    for (auto _ : state) {
        BRepDocument store(tolerance);
        const auto start = std::chrono::steady_clock::now();
        std::vector<TrimmedFace> faces = generateTrimmedFaces(
            profile.boundary, profile.holes, sketchPlane, profile.height, profile.draft, {}, {}, tolerance);
        generateMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Handed over as the extrude entry point hands them.
        const TimedSolid built = buildSolidWithTiming(store, std::move(faces), tolerance);
        validateMs += built.timing.validateMs;
        verticesMs += built.timing.verticesMs;
        matchMs += built.timing.matchMs;
        createMs += built.timing.createMs;
        faceCount = built.timing.faceCount;
    }
    const auto mean = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["generateMs"] = mean(generateMs);
    state.counters["validateMs"] = mean(validateMs);
    state.counters["verticesMs"] = mean(verticesMs);
    state.counters["matchMs"] = mean(matchMs);
    state.counters["createMs"] = mean(createMs);
    state.counters["faces"] = static_cast<double>(faceCount);
}

// The slope of the least-squares line through (log n, log cost): cost grows as n to this power.
double fittedExponent(const std::vector<double>& n, const std::vector<double>& cost) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double m = static_cast<double>(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) {
        const double x = std::log(n[i]);
        const double y = std::log(cost[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

// Each iteration extrudes every profile of the series once, each timed on its own (in thread time)
// into a fresh store. Counters: each member's mean time in microseconds (named by `label` and its
// size), the exponent fitted to cost against the number of profile curves, and the largest member's
// cost over the smallest's.
void extrudeSeries(benchmark::State& state, const std::vector<Profile>& series, const std::vector<int>& sizes,
                   const std::string& label) {
    std::vector<double> totalMs(series.size(), 0);
    for (auto _ : state) {
        for (std::size_t k = 0; k < series.size(); ++k) {
            const Profile& profile = series[k];
            BRepDocument store(tolerance);
            const double start = bench::threadCPUSeconds();
            benchmark::DoNotOptimize(
                extrude(store, profile.boundary, profile.holes, sketchPlane, profile.height, profile.draft));
            totalMs[k] += 1e3 * (bench::threadCPUSeconds() - start);
        }
    }
    std::vector<double> curves;
    for (std::size_t k = 0; k < series.size(); ++k) {
        state.counters[label + std::to_string(sizes[k]) + "us"] =
            benchmark::Counter(totalMs[k] * 1000, benchmark::Counter::kAvgIterations);
        curves.push_back(static_cast<double>(curveCount(series[k])));
    }
    state.counters["exponent"] = fittedExponent(curves, totalMs);
    state.counters["largestOverSmallest"] = totalMs.back() / totalMs.front();
}

void extrudeNGonSeries(benchmark::State& state, const std::vector<int>& sizes) {
    std::vector<Profile> series;
    for (const int n : sizes) series.push_back(regularPolygon(n, 0));
    extrudeSeries(state, series, sizes, "gon");
}

void BM_ExtrudeNGonSeries(benchmark::State& state) {
    extrudeNGonSeries(state, {16, 64, 256, 1024});
}

// The large end alone, where the builds' memory outgrows the caches: its exponent is the growth of
// the time per side from 1024 to 4096 sides, plus one.
void BM_ExtrudeLargeNGonSeries(benchmark::State& state) {
    extrudeNGonSeries(state, {1024, 2048, 4096});
}

void BM_ExtrudePlateHoleSeries(benchmark::State& state) {
    const std::vector<int> sizes{1, 4, 16, 64};
    std::vector<Profile> series;
    for (const int holes : sizes) series.push_back(plateWithHoles(holes));
    extrudeSeries(state, series, sizes, "holes");
}

void BM_ExtrudePlateWithFourHoles(benchmark::State& state) {
    extrudeWhole(state, plateWithFourHoles());
}
void BM_ExtrudePlateWithFourHolesByStages(benchmark::State& state) {
    extrudeByStages(state, plateWithFourHoles());
}
void BM_ExtrudeDrafted64Gon(benchmark::State& state) {
    extrudeWhole(state, draftedPolygon());
}
void BM_ExtrudeDrafted64GonByStages(benchmark::State& state) {
    extrudeByStages(state, draftedPolygon());
}

// The first large extrusion in a process meets a heap that has never held anything: every page it
// touches is fresh, and each costs a page fault, while the builds after it find the pages the first
// one freed. The child (this program again, with firstBuildVariable naming the number of sides,
// running only the benchmark registered below) extrudes the n-gon four times into fresh stores, on
// its first thread or, when firstBuildThreadVariable is 1, on a thread started for them (whose heap
// is its own, as a worker's of the pool that evaluates parts); then it writes to descriptor 3, for
// the first build and for the median of the three after it, the process CPU milliseconds and the
// page faults, the first build's peak resident memory over what the process held before it, and
// what it still holds after the four stores are gone (what the allocator keeps for the next build).
constexpr const char* firstBuildVariable = "ZINTREL_BENCH_FIRST_EXTRUSION_SIDES";
constexpr const char* firstBuildThreadVariable = "ZINTREL_BENCH_FIRST_EXTRUSION_ON_WORKER";
constexpr const char* firstBuildChild = "ExtrudeFirstInProcessChild";
constexpr int firstBuildAnswer = 3;
bool firstBuildOnWorker = false;

long pageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void extrudeFirstInProcessChild(benchmark::State& state, int sides) {
    const Profile profile = regularPolygon(sides, 0);
    std::array<double, 4> ms{};
    std::array<long, 4> faults{};
    double firstPeakMiB = 0;
    double residentAfterMiB = 0;
    const auto buildFourTimes = [&] {
        const long residentBeforeKB = bench::residentStatusKB("VmRSS");
        bench::resetPeakResident();
        for (std::size_t k = 0; k < ms.size(); ++k) {
            const double start = bench::processCPUSeconds();
            const long faultsBefore = pageFaults();
            {
                BRepDocument store(tolerance);
                benchmark::DoNotOptimize(extrude(store, profile.boundary, profile.holes, sketchPlane,
                                                 profile.height, profile.draft));
            }
            ms[k] = 1e3 * (bench::processCPUSeconds() - start);
            faults[k] = pageFaults() - faultsBefore;
            if (k == 0)
                firstPeakMiB = static_cast<double>(bench::residentStatusKB("VmHWM") - residentBeforeKB) / 1024;
        }
        residentAfterMiB = static_cast<double>(bench::residentStatusKB("VmRSS") - residentBeforeKB) / 1024;
    };
    for (auto _ : state) {
        if (firstBuildOnWorker) {
            std::thread(buildFourTimes).join();
        } else {
            buildFourTimes();
        }
    }
    std::sort(ms.begin() + 1, ms.end());
    std::sort(faults.begin() + 1, faults.end());
    const std::string answer = std::to_string(ms[0]) + " " + std::to_string(ms[2]) + " " +
                               std::to_string(faults[0]) + " " + std::to_string(faults[2]) + " " +
                               std::to_string(firstPeakMiB) + " " + std::to_string(residentAfterMiB) + "\n";
    if (::write(firstBuildAnswer, answer.data(), answer.size()) < 0) state.SkipWithError("no answer written");
}

// Registered only in the child: one iteration, before which nothing of the kernel has run.
[[maybe_unused]] const bool firstBuildChildRegistered = [] {
    const char* sides = std::getenv(firstBuildVariable);
    if (sides == nullptr) return false;
    const char* onWorker = std::getenv(firstBuildThreadVariable);
    firstBuildOnWorker = onWorker != nullptr && std::string(onWorker) == "1";
    benchmark::RegisterBenchmark(firstBuildChild, extrudeFirstInProcessChild, std::atoi(sides))->Iterations(1);
    return true;
}();

struct FirstBuild {
    double firstMs = 0, laterMs = 0;
    long firstFaults = 0, laterFaults = 0;
    double firstPeakMiB = 0;
    double residentAfterMiB = 0;
};

std::optional<FirstBuild> firstBuildInChild(int sides, bool onWorker) {
    std::array<int, 2> pipeEnds{};
    // Both ends close in the child; only the copy on descriptor 3 stays open there.
    if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], firstBuildAnswer);
    // The child's own report is not wanted.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "/proc/self/exe";
    std::string filter = std::string("--benchmark_filter=^") + firstBuildChild + "/";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    std::string setting = std::string(firstBuildVariable) + "=" + std::to_string(sides);
    std::string thread = std::string(firstBuildThreadVariable) + "=" + (onWorker ? "1" : "0");
    std::vector<char*> envp{setting.data(), thread.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string answer;
    std::array<char, 256> buffer{};
    for (ssize_t n; spawned == 0 && (n = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;)
        answer.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(child, &status, 0);
    FirstBuild result;
    if (std::sscanf(answer.c_str(), "%lf %lf %ld %ld %lf %lf", &result.firstMs, &result.laterMs,
                    &result.firstFaults, &result.laterFaults, &result.firstPeakMiB,
                    &result.residentAfterMiB) != 6)
        return std::nullopt;
    return result;
}

// Arguments: the sides, and where the builds run (0 the process's first thread, 1 a thread started
// for them). Manual time: the child's first build. Counters: the means of the first build's and the
// later builds' CPU milliseconds and page faults, of the first build's peak resident memory over the
// process's before it and of what the process holds over that after the builds (MiB), and the first
// build's time over the later ones'.
void BM_ExtrudeFirstInProcess(benchmark::State& state) {
    const int sides = static_cast<int>(state.range(0));
    const bool onWorker = state.range(1) != 0;
    FirstBuild total;
    for (auto _ : state) {
        const std::optional<FirstBuild> run = firstBuildInChild(sides, onWorker);
        if (!run) {
            state.SkipWithError("the child process gave no answer");
            return;
        }
        state.SetIterationTime(run->firstMs * 1e-3);
        total.firstMs += run->firstMs;
        total.laterMs += run->laterMs;
        total.firstFaults += run->firstFaults;
        total.laterFaults += run->laterFaults;
        total.firstPeakMiB += run->firstPeakMiB;
        total.residentAfterMiB += run->residentAfterMiB;
    }
    const auto mean = [](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
    state.counters["firstMs"] = mean(total.firstMs);
    state.counters["laterMs"] = mean(total.laterMs);
    state.counters["firstFaults"] = mean(static_cast<double>(total.firstFaults));
    state.counters["laterFaults"] = mean(static_cast<double>(total.laterFaults));
    state.counters["firstPeakMiB"] = mean(total.firstPeakMiB);
    state.counters["residentAfterMiB"] = mean(total.residentAfterMiB);
    state.counters["firstOverLater"] = total.firstMs / total.laterMs;
}

BENCHMARK(BM_ExtrudePlateWithFourHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudePlateWithFourHolesByStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeDrafted64Gon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeDrafted64GonByStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeNGonSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeLargeNGonSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudePlateHoleSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeFirstInProcess)
    ->ArgsProduct({{1024, 4096}, {0, 1}})
    ->ArgNames({"sides", "onWorker"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
