// The runs of a path that share a corner treatment.
#include "ZintrelCore/Language/DSLPathAnalyzer.hpp"

namespace zintrel {

namespace {

using PathModel::EndCap;

// Walks a path once and cuts it into runs, looking at the corner after each element to decide
// whether the run goes on. The collector holds the open run and the finished segments; analyze
// holds the run's treatment and passes it in when closing. With three elements and fillet 2 at
// both corners, the result is one segment of three that should group.
class RunCollector {
public:
    void append(const PathModel::PathElement& element) { run_.push_back(element); }
    void close(const std::optional<EndCap>& modifier) {
        // Must be computed before the move on the next line empties run_.
        const bool group = run_.size() >= 2 && modifier.has_value();
        segments_.push_back({std::move(run_), modifier, group});
        // A moved-from vector has an unspecified content, so clear() is what makes it reusable.
        run_.clear();
    }
    bool empty() const { return run_.empty(); }
    std::vector<PathSegment> segments() && { return std::move(segments_); }

private:
    std::vector<PathModel::PathElement> run_;
    std::vector<PathSegment> segments_;
};

}  // namespace

PathAnalysis DSLPathAnalyzer::analyze(const PathModel::Path& path) {
    PathAnalysis analysis;
    const auto& elements = path.elements;
    if (elements.empty()) return analysis;
    analysis.startPoint = PathModel::startPoint(elements.front());
    analysis.isClosed = PathModel::PathBuilder::coincide(*analysis.startPoint, PathModel::endPoint(elements.back()));

    RunCollector runs;
    std::optional<EndCap> current;  // the treatment of the run being collected
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const EndCap& e = PathModel::endCap(elements[i]);
        const bool hasNext = i + 1 < elements.size();
        // The last element has no next one, so its corner counts as open; the corner back to the
        // first element isn't compared, even in a closed path.
        const EndCap s = hasNext ? PathModel::startCap(elements[i + 1]) : EndCap::none();
        const bool treated = hasNext && e.isExplicit() && s.isExplicit();
        if (treated && e == s) {
            if (!current) {
                // Untreated elements collected so far become their own segment before the treated
                // run starts.
                if (!runs.empty()) runs.close(std::nullopt);
                runs.append(elements[i]);
                current = e;
            } else if (*current == e) {
                runs.append(elements[i]);
            } else {
                runs.append(elements[i]);
                runs.close(current);
                current.reset();
            }
        } else if (treated) {
            runs.append(elements[i]);
            runs.close(current ? current : std::optional<EndCap>(e));
            current = s;
        } else {
            runs.append(elements[i]);
            if (current) {
                runs.close(current);
                current.reset();
            }
        }
    }
    // The last element takes the open branch, which closes a treated run, so anything left here is
    // untreated.
    if (!runs.empty()) runs.close(current);
    analysis.segments = std::move(runs).segments();
    return analysis;
}

}  // namespace zintrel
