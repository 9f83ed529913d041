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

}  // namespace knownfailures

const std::vector<KnownFailureEntry>& knownFailures() {
    using namespace knownfailures;
    static const std::vector<KnownFailureEntry> entries{};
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
