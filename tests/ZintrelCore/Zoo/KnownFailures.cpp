// The parts of the zoo the kernel cannot make today: each with a text its failure report holds and
// a note saying what a user does, what happens and what should. A part stays in the zoo, checked on
// every run against its designed answer; while it fails, the run reports it as skipped with its
// failures, and once it passes the run says so, so that its entry here can go.
#include "ZintrelCore/Zoo/ZooPart.hpp"

namespace zintrel::zootest {
namespace knownfailures {

// Placed elsewhere.
const char* const placedRefused =
    "A user draws the part on planes turned and moved away from the origin (custom planes, as a part placed in an "
    "assembly is drawn): a feature that the part at the origin makes is refused there (the error above). The part "
    "should make the same solid wherever it stands.";
const char* const placedFacesSplit =
    "A user draws the part on planes turned and moved away from the origin: it evaluates to a valid solid of the "
    "right volume, but with a face more or fewer than at the origin (a flute's or a bore's wall split, or not, "
    "where a seam lands). The part should have the same faces wherever it stands: later features pick them.";
// Turned parts.
const char* const placedFittedIntersectionVolume =
    "A user drills a hole across a rod that breaks through the rod's end, and draws the part turned 0.7 degrees and "
    "moved away from the origin: the solid is made, but its volume lies 1.07e-9 (relative) off the exact one, beyond "
    "the 1e-9 the zoo's other parts keep (at the origin it keeps it): the curves where the two cylinders meet are "
    "fitted, and the fit strays. The volume should stay within 1e-9 wherever the part stands.";
const char* const fittedIntersectionVolume =
    "A user drills a hole right across a rod: the solid is made, but its volume lies 2.4e-9 (relative) off the "
    "exact one, beyond the 1e-9 the zoo's other parts keep: the curves where the two cylinders meet are fitted, and "
    "the fit strays. The volume should stay within 1e-9.";

}  // namespace knownfailures

const std::vector<KnownFailureEntry>& knownFailures() {
    using namespace knownfailures;
    static const std::vector<KnownFailureEntry> entries{
        {"RodCrossHole07", "relative error", placedFittedIntersectionVolume},
        {"RodCrossHole05", "relative error", fittedIntersectionVolume},
    };
    return entries;
}

const std::vector<ZooPart>& allParts() {
    static const std::vector<ZooPart> parts = [] {
        std::vector<ZooPart> all = handWrittenParts();
        for (auto* more : {turnedParts, generatedParts}) {
            std::vector<ZooPart> some = more();
            all.insert(all.end(), some.begin(), some.end());
        }
        for (ZooPart& part : all)
            for (const KnownFailureEntry& entry : knownFailures())
                if (part.name == entry.part) part.knownFailure = KnownFailure{entry.error, entry.note};
        return all;
    }();
    return parts;
}

}  // namespace zintrel::zootest
