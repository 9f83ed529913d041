// One part of the zoo: its text in the part-description language and what it must make, worked out
// beside it from the design (closed formulas, or a 1-D quadrature where a round hole meets a round
// wall), never from what the kernel answers.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zintrel::zootest {

struct ZooBody {
    double volume;
    std::int64_t genus;  // through holes
};

// A part the kernel cannot make today: a text its failure report holds (the kernel's error, or the
// check that fails with its figures) and what a user meets, as an issue would say it; of the part as
// written, or only of its copy at one scale (the scale's name, as `scales()` gives it).
struct KnownFailure {
    std::string error;
    std::string note;
    std::string scale;  // empty: the part as written, and with it every copy
};

struct ZooPart {
    std::string name;  // letters and digits only: the test's name
    std::string text;
    std::vector<ZooBody> bodies;  // in the order the features made them
    // In the ordinary run too, not only in the long run.
    bool inOrdinaryRun = false;
    // How many times an ordinary part's time its evaluation and export may take (a part of many
    // features or of a great many faces).
    double timeScale = 1;
    // Where the solid touches itself along a line, or two of its bodies meet along an edge: four faces
    // meet there, so its mesh uses those edges twice either way, and admesh pairs the four facets as
    // their order in the file has it (calling some backwards and turning them over, counting parts
    // joined or apart), so those counts are not checked.
    bool touching = false;
    // Its copies made 100 times larger and smaller in the ordinary run too (a few cheap parts).
    bool scaledInOrdinaryRun = false;
    // Set from the list of known failures (KnownFailures.cpp), never by the part itself.
    std::optional<KnownFailure> knownFailure;
    std::vector<KnownFailure> knownScaledFailures;
};

// A part in a test's name and messages reads as its name.
inline void PrintTo(const ZooPart& part, std::ostream* out) { *out << part.name; }

// The parts, in the files that write them.
std::vector<ZooPart> handWrittenParts();
std::vector<ZooPart> turnedParts();
std::vector<ZooPart> generatedParts();

// The known failures by part name (and scale, for a scaled copy's).
struct KnownFailureEntry {
    const char* part;
    const char* error;
    const char* note;
    const char* scale = nullptr;
};
const std::vector<KnownFailureEntry>& knownFailures();

// Every part, the known failures attached.
const std::vector<ZooPart>& allParts();

}  // namespace zintrel::zootest
