// What the test overlay of a "--ui-testing" run publishes about a window's editor state, for
// automated UI tests to read by identifier: nine values, each with its label prefix and its
// identifier "test.…". Computed on every read from the hub (tracked reads, so a view built on them
// follows the document and the part's evaluation). Nothing evaluates on the calling thread: an
// evaluation not ready yet reads "pending" and is asked for on the pool. Evaluation errors become
// the "error:" status text; nothing throws.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zintrel {

class EditorHub;

struct TestStateValue {
    std::string_view identifier;  // "test.segmentCount"
    std::string_view prefix;      // "s:"
    std::string value;            // "3"

    // What the label shows: the prefix and the value ("s:3").
    std::string text() const { return std::string(prefix) + value; }
};

// In their published order: segments, constraints, regions of the viewed sketch; features of the
// current part; its evaluation status ("none", "pending", "ok:<shapes>" or "error:<description>"); entries and
// mates of the current assembly; entry positions ("x,y,z" with one decimal, ";" between entries);
// the processing flag ("1" or "0") as the caller read it.
std::array<TestStateValue, 9> testStateValues(const EditorHub& hub, bool isProcessing);

}  // namespace zintrel
