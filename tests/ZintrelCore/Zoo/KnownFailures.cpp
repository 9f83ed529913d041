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

// A drafted extrusion made larger or smaller.
const char* const draftFollowsNoSize =
    "A user makes a drafted boss or pad 100 times larger or smaller (every length of its text "
    "multiplied, the draft angle kept): it comes out another shape, not the part scaled. The draft "
    "scales the section about its centre by 1 + d tan a at a distance d along the extrusion, a length "
    "added to a number: a wall leans by the angle only where it stands one unit from the centre (the "
    "boss of radius 10 drafted 2 degrees leans by 19 degrees), so the part 100 times larger holds 318 "
    "times s^3 its volume, the pad tapering in closes before its height and is refused, and the smaller "
    "ones hold 0.72 and 1.56 times. A draft angle should lean every wall by that angle (each side offset "
    "by d tan a), the same part at every size; that changes every drafted solid made so far.";
// A section turned part of a turn made 100 times smaller, meshed at the application's settings,
// which are lengths of the document: coarser than the part's steps.
const char* const meshCoarserThanAWall =
    "A user makes a section turned part of a turn 100 times smaller and views or exports it: at the "
    "settings coarser than its steps (chordal error 0.01 to 0.1, the view's passes and the export's "
    "coarser end) the mesh of the closed solid is open or folded, the view shows holes and the export "
    "refuses it (\"The tessellation of a closed solid is open\"): edges used twice each way at 0.05 and "
    "0.1, and 624 collapsed triangles at 0.01. Curves of one face closer than their chords stray are "
    "sampled finer (which closed the full turns' steps and grooves); these faces fail otherwise. The "
    "mesh should stay closed at every setting.";

}  // namespace knownfailures

const std::vector<KnownFailureEntry>& knownFailures() {
    using namespace knownfailures;
    const char* const larger = "made 100 times larger";
    const char* const smaller = "made 100 times smaller";
    const char* const openMesh = "not closed and consistently wound";
    static const std::vector<KnownFailureEntry> entries{
        {"DraftedRoundBoss", "volume 1.38986409992e+12, designed 4366362549.96", draftFollowsNoSize, larger},
        {"DraftedRoundBoss", "volume 0.00315257610704, designed 0.00436636254996", draftFollowsNoSize,
         smaller},
        {"DraftedSquarePadTaperingIn", "draft angle closes the profile before the requested height",
         draftFollowsNoSize, larger},
        {"DraftedSquarePadTaperingIn", "volume 0.00477990353769, designed 0.00306879058926",
         draftFollowsNoSize, smaller},
        {"TurnedSection05", openMesh, meshCoarserThanAWall, smaller},
        {"TurnedSection10", openMesh, meshCoarserThanAWall, smaller},
        {"TurnedSection14", openMesh, meshCoarserThanAWall, smaller},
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
            for (const KnownFailureEntry& entry : knownFailures()) {
                if (part.name != entry.part) continue;
                if (entry.scale == nullptr) {
                    part.knownFailure = KnownFailure{entry.error, entry.note, ""};
                } else {
                    part.knownScaledFailures.push_back({entry.error, entry.note, entry.scale});
                }
            }
        return all;
    }();
    return parts;
}

}  // namespace zintrel::zootest
