// The checks every part of the zoo goes through, end to end as the application runs it: the text
// validated as the assistant's tools validate it, the built part evaluated into bodies, each body a
// closed valid solid of the volume and genus its design gives, meshed at every quality the views
// and the export dialog offer and exported to binary STL that admesh finds nothing to mend in, each
// step within a time budget; and the same part placed elsewhere making the same bodies.
#pragma once

#include <string>
#include <vector>

#include "ZintrelCore/Support/PartTextPlacement.hpp"
#include "ZintrelCore/Zoo/ZooPart.hpp"

namespace zintrel::zootest {

// The placements every part is also made in: turned by a small and by large angles about slanted
// axes, and moved far from the origin.
const std::vector<placementtest::Placement>& placements();

// The sizes every part is also made at: each length of its text multiplied by the factor (angles,
// counts and directions as they were).
struct Scale {
    const char* name;
    const char* tag;  // in file names and noted times
    double factor;
};
const std::vector<Scale>& scales();

// What a run does with a part's scaled copies: leaves them out, checks their bodies, meshes the
// smaller one too (its meshes are few triangles at the application's settings), or meshes both.
enum class ScaledCopies { none, bodies, smallerMeshed, meshed };

// How long an ordinary part's evaluation, and its export at the dialog's initial quality, may take
// in this build: a second optimised, more under the sanitizers or without optimisation, times
// ZINTREL_ZOO_TIME_SCALE when set. A budget catches an explosion, not a slow machine.
double timeBudgetSeconds();

// Runs every check of the part, reporting each failure with the part's name, the check and its
// figures. A part (or a scaled copy of it) on the list of known failures is run the same way, but
// its failures are reported as a skipped test (still failing as recorded, or failing otherwise now)
// and one that passes says so: none of it fails the run.
void checkZooPart(const ZooPart& part, ScaledCopies scaledCopies);

// The part's checks, failures reported as they arise, except those of its scaled copies on the list
// of known failures: what the run says of each that still fails is returned.
std::vector<std::string> runChecks(const ZooPart& part, ScaledCopies scaledCopies);

}  // namespace zintrel::zootest
