// The application's start as a user meets it: the real `zintrel` started under a virtual X server
// (fresh XDG folders, nothing to restore) until its first window's viewer has painted its first
// frame. Counters give the breakdown that the program's own console lines mark, each in seconds
// since the process was started: "main" (the toolkit up, start-up begins), "window" (the first
// window is being shown with its new part), "vulkan" (the viewer's device and scene are ready),
// "frame" (the first frame painted, seen through the automation socket, polled every 2 ms), and
// "cpu" (the CPU time the process had used by then). Skipped without Xvfb.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Support/ApplicationProcess.hpp"
#include "Support/BuildPaths.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Milestones {
    std::mutex mutex;
    std::map<std::string, Clock::time_point> seen;

    void note(const std::string& name) {
        const std::lock_guard lock(mutex);
        seen.emplace(name, Clock::now());
    }
    std::optional<Clock::time_point> at(const std::string& name) {
        const std::lock_guard lock(mutex);
        const auto found = seen.find(name);
        return found == seen.end() ? std::nullopt : std::optional(found->second);
    }
};

void StartToFirstFrame(benchmark::State& state) {
    const fs::path scratch = fs::temp_directory_path() / ("zintrel-start-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::unique_ptr<process::VirtualDisplay> display = process::VirtualDisplay::start(scratch / "xvfb.log");
    if (!display) {
        state.SkipWithError("no virtual X server (Xvfb)");
        return;
    }
    std::map<std::string, double> totals;
    int runs = 0;
    for (auto _ : state) {
        const fs::path run = scratch / ("run-" + std::to_string(runs));
        for (const char* folder : {"data", "config", "runtime"}) fs::create_directories(run / folder);
        fs::permissions(run / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        const fs::path socketPath = run / "automation.sock";
        std::vector<std::string> environment{
            "DISPLAY=" + display->name(),
            "QT_QPA_PLATFORM=xcb",
            "HOME=" + run.string(),
            "XDG_DATA_HOME=" + (run / "data").string(),
            "XDG_CONFIG_HOME=" + (run / "config").string(),
            "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
            "LC_ALL=C.UTF-8",
        };
        const char* driver = std::getenv("VK_DRIVER_FILES");
        environment.push_back(std::string("VK_DRIVER_FILES=") +
                              (driver ? driver : "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"));
        Milestones milestones;
        const Clock::time_point started = Clock::now();
        process::ChildProcess app({buildpaths::application, "--automation-socket=" + socketPath.string()}, environment,
                                  [&milestones](const std::string& line) {
                                      if (line.starts_with("[ZintrelApp] init() starting")) milestones.note("main");
                                      if (line.starts_with("[StateRestore] initializeTestDocument")) milestones.note("window");
                                      if (line.find("Vulkan initialized successfully") != std::string::npos) {
                                          milestones.note("vulkan");
                                      }
                                  });
        process::AutomationClient client;
        if (!client.connect(socketPath, std::chrono::seconds(30), std::chrono::milliseconds(2))) {
            state.SkipWithError("the application did not listen");
            break;
        }
        std::chrono::duration<double> cpu{};
        for (;;) {
            const nlohmann::json reply = client.call({{"command", "find"}, {"name", "content.cadViewer"}});
            if (reply.is_null()) break;
            if (reply.value("result", nlohmann::json::object()).value("paintedFrames", 0) > 0) {
                milestones.note("frame");
                cpu = app.cpuTime();
                break;
            }
            if (Clock::now() - started > std::chrono::seconds(30)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::optional<Clock::time_point> frame = milestones.at("frame");
        if (!frame) {
            state.SkipWithError("no frame was painted");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*frame - started).count());
        for (const char* name : {"main", "window", "vulkan", "frame"}) {
            if (const auto at = milestones.at(name)) totals[name] += std::chrono::duration<double>(*at - started).count();
        }
        totals["cpu"] += cpu.count();
        ++runs;
        client.call({{"command", "quit"}}, std::chrono::seconds(5));
        app.waitForExit(std::chrono::seconds(10));
    }
    for (const auto& [name, total] : totals) state.counters[name] = runs > 0 ? total / runs : 0;
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}
BENCHMARK(StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

}  // namespace
