// Topological validation of the B-rep store: closed loops, mutual partners of opposite direction,
// manifold edges; and the findings' messages.
#include "ZintrelCore/BRep/BRepValidation.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "ZintrelCore/BRep/BRepDocument.hpp"

namespace zintrel {
namespace {

std::string text(int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// coedgeIndex + 1 as text, without overflowing for a finding made with the largest index.
std::string nextIndexText(int64_t index) {
    if (index == std::numeric_limits<int64_t>::max()) return "9223372036854775808";
    return text(index + 1);
}

std::string describe(const BRepValidationError::Case& c) {
    struct Describe {
        std::string operator()(const BRepValidationError::LoopNotConnected& e) const {
            return "Loop " + e.loopID.description() + ": coedge[" + text(e.coedgeIndex) + "] ends at " +
                   e.actualVertex.description() + " but coedge[" + nextIndexText(e.coedgeIndex) +
                   "] starts at " + e.expectedVertex.description() + " - not connected";
        }
        std::string operator()(const BRepValidationError::LoopNotClosed& e) const {
            return "Loop " + e.loopID.description() + ": last coedge ends at " + e.lastVertex.description() +
                   " but first coedge starts at " + e.firstVertex.description() + " - not closed";
        }
        std::string operator()(const BRepValidationError::PartnerMismatch& e) const {
            return "Coedge " + e.coedgeID.description() + " has partner " + e.partnerID.description() +
                   ", but partner doesn't reference back";
        }
        std::string operator()(const BRepValidationError::PartnerSameDirection& e) const {
            return "Coedges " + e.coedgeID.description() + " and " + e.partnerID.description() +
                   " are partners but both have isForward=" + (e.direction ? "true" : "false");
        }
        std::string operator()(const BRepValidationError::EdgeNotManifold& e) const {
            return "Edge " + e.edgeID.description() + " has " + text(e.coedgeCount) +
                   " coedges (expected 2 for manifold geometry)";
        }
    };
    return std::visit(Describe{}, c);
}

using Findings = std::vector<BRepValidationError>;

// Where a coedge starts and ends: its edge's start and end vertex, swapped when it runs backwards.
struct CoedgeEnds {
    VertexID start;
    VertexID end;
};

Findings validateLoop(const LoopID& loopID, const Loop& loop, const IDMap<CoedgeID, Coedge>& coedges,
                      const IDMap<EdgeID, Edge>& edges) {
    std::vector<CoedgeEnds> ends;
    ends.reserve(loop.coedges.size());
    for (const CoedgeID& coedgeID : loop.coedges) {
        const Coedge* coedge = coedges.find(coedgeID);
        if (!coedge) continue;
        const Edge* edge = edges.find(coedge->edge);
        if (!edge) continue;
        ends.push_back(coedge->isForward ? CoedgeEnds{edge->startVertex, edge->endVertex}
                                         : CoedgeEnds{edge->endVertex, edge->startVertex});
    }
    // A missing coedge or edge silences the whole loop; a single coedge is not tested for closure.
    if (ends.size() < loop.coedges.size() || ends.size() < 2) return {};

    Findings findings;
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        if (ends[i].end == ends[i + 1].start) continue;
        findings.emplace_back(BRepValidationError::LoopNotConnected{loopID, static_cast<int64_t>(i),
                                                                    ends[i + 1].start, ends[i].end});
    }
    if (!(ends.back().end == ends.front().start))
        findings.emplace_back(
            BRepValidationError::LoopNotClosed{loopID, ends.front().start, ends.back().end});
    return findings;
}

Findings validatePartners(const IDMap<CoedgeID, Coedge>& coedges) {
    Findings findings;
    for (const auto& [id, coedge] : coedges) {
        if (!coedge.partner) continue;
        const CoedgeID& partnerID = *coedge.partner;
        const Coedge* partner = coedges.find(partnerID);
        if (!partner) continue;
        if (!(partner->partner == std::optional<CoedgeID>(id)))
            findings.emplace_back(BRepValidationError::PartnerMismatch{id, partnerID});
        // A pair is reported once, from the coedge whose UUID text sorts first (the byte order of
        // UUIDs is the order of their upper-case texts); a coedge naming itself never reports.
        if (id.uuid() < partnerID.uuid() && coedge.isForward == partner->isForward)
            findings.emplace_back(BRepValidationError::PartnerSameDirection{id, partnerID, coedge.isForward});
    }
    return findings;
}

Findings validateManifoldEdges(const IDMap<CoedgeID, Coedge>& coedges) {
    // Counted per named edge, whether or not the edge exists; reported in order of first use.
    IDMap<EdgeID, int64_t> uses;
    for (const auto& [id, coedge] : coedges) {
        const int64_t* count = uses.find(coedge.edge);
        uses.insertOrAssign(coedge.edge, count ? *count + 1 : 1);
    }
    Findings findings;
    for (const auto& [edgeID, count] : uses)
        if (count != 2) findings.emplace_back(BRepValidationError::EdgeNotManifold{edgeID, count});
    return findings;
}

}  // namespace

BRepValidationError::BRepValidationError(Case c) : ZintrelError(describe(c)), value_(std::move(c)) {}

std::vector<BRepValidationError> BRepDocument::validate() const {
    Findings findings;
    const auto append = [&findings](Findings stage) {
        findings.insert(findings.end(), std::make_move_iterator(stage.begin()),
                        std::make_move_iterator(stage.end()));
    };
    for (const auto& [id, loop] : maps_.loops) append(validateLoop(id, loop, maps_.coedges, maps_.edges));
    append(validatePartners(maps_.coedges));
    append(validateManifoldEdges(maps_.coedges));
    return findings;
}

void BRepDocument::validateOrThrow() const {
    for (const auto& [id, loop] : maps_.loops) {
        const Findings findings = validateLoop(id, loop, maps_.coedges, maps_.edges);
        if (!findings.empty()) throw findings.front();
    }
    if (const Findings findings = validatePartners(maps_.coedges); !findings.empty()) throw findings.front();
    if (const Findings findings = validateManifoldEdges(maps_.coedges); !findings.empty())
        throw findings.front();
}

}  // namespace zintrel
