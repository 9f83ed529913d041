#include "Support/BenchmarkRun.hpp"

#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zintrel::bench {

namespace {

// Google Benchmark parses (and consumes) its flags from argv; each pass gets its own copy.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> values) : values_(std::move(values)) {
        for (std::string& value : values_) pointers_.push_back(value.data());
        pointers_.push_back(nullptr);
        count_ = static_cast<int>(values_.size());
    }
    int* count() { return &count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> values_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

// Receives the listing of the benchmarks' names (which goes to the reporter's output stream) and
// runs nothing.
class SilentReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return false; }
    void ReportRuns(const std::vector<Run>&) override {}
};

// The names of the cases that the command line's flags and filter select, in registration order.
std::vector<std::string> listedCases(std::vector<std::string> arguments) {
    arguments.emplace_back("--benchmark_list_tests=true");
    Arguments listing(std::move(arguments));
    benchmark::Initialize(listing.count(), listing.values());
    std::ostringstream names;
    SilentReporter reporter;
    reporter.SetOutputStream(&names);
    reporter.SetErrorStream(&names);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::string> cases;
    std::istringstream lines(names.str());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) cases.push_back(line);
    return cases;
}

// The parts of a case's name that Google Benchmark adds for the way it runs, not for what it runs.
bool isRunOption(std::string_view part) {
    for (std::string_view prefix : {"iterations:", "repeats:", "threads:", "min_time:", "min_warmup_time:"})
        if (part.substr(0, prefix.size()) == prefix) return true;
    return part == "real_time" || part == "manual_time" || part == "process_time";
}

// A numeric argument of a case ("100", or "boolean:1" when the arguments are named).
std::optional<long long> argumentOf(std::string_view part) {
    if (const auto colon = part.rfind(':'); colon != std::string_view::npos) part = part.substr(colon + 1);
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{} || end != part.data() + part.size() || part.empty()) return std::nullopt;
    return value;
}

// A benchmark and one of its cases: the name without its numeric arguments and run options (named
// variants, "ReadDocument/Cached" say, stay benchmarks of their own), and the arguments.
struct Case {
    std::string benchmark;
    std::vector<long long> arguments;
};

Case caseOf(std::string_view name) {
    Case parsed;
    bool first = true;
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
        if (!first && isRunOption(part)) continue;
        if (const auto argument = argumentOf(part); !first && argument) {
            parsed.arguments.push_back(*argument);
            continue;
        }
        if (!first) parsed.benchmark += '/';
        parsed.benchmark += part;
        first = false;
    }
    return parsed;
}

std::string escaped(std::string_view name) {
    std::string text;
    for (const char c : name) {
        if (std::string_view(".[]{}()*+?|^$\\").find(c) != std::string_view::npos) text += '\\';
        text += c;
    }
    return text;
}

// A filter that selects, of each benchmark among `cases`, the case of the smallest arguments
// (compared in order; the first listed among equals). Empty when there are no cases.
std::string smallestCasesFilter(const std::vector<std::string>& cases) {
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::vector<long long>, std::string>> smallest;
    for (const std::string& name : cases) {
        Case parsed = caseOf(name);
        const auto found = smallest.find(parsed.benchmark);
        if (found == smallest.end()) {
            order.push_back(parsed.benchmark);
            smallest.emplace(parsed.benchmark, std::make_pair(std::move(parsed.arguments), name));
        } else if (parsed.arguments < found->second.first) {
            found->second = {std::move(parsed.arguments), name};
        }
    }
    if (order.empty()) return {};
    std::string filter = "^(";
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) filter += '|';
        filter += escaped(smallest.at(order[i]).second);
    }
    return filter + ")$";
}

}  // namespace

bool smokeRun() {
    const char* value = std::getenv("ZINTREL_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

benchmark::IterationCount iterations(benchmark::IterationCount count) {
    return smokeRun() ? 1 : count;
}

int runBenchmarks(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    std::string filter;
    if (smokeRun()) {
        filter = smallestCasesFilter(listedCases(arguments));
        // One iteration of a benchmark that fixes no count of its own: any iteration takes longer
        // than the least time a result needs. A later flag of the command line still wins.
        const auto options = arguments.begin() + (arguments.empty() ? 0 : 1);
        arguments.insert(options, {"--benchmark_min_time=1e-9", "--benchmark_list_tests=false"});
    }
    Arguments run(std::move(arguments));
    benchmark::Initialize(run.count(), run.values());
    if (benchmark::ReportUnrecognizedArguments(*run.count(), run.values())) return 1;
    if (filter.empty())
        benchmark::RunSpecifiedBenchmarks();
    else
        benchmark::RunSpecifiedBenchmarks(filter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace zintrel::bench
