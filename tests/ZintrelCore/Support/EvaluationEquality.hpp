// What two evaluations of one part are compared by when they must have made the same thing: the
// B-rep's stored form (its JSON, every record of every map in map order, every number to the last
// bit) with each identifier renamed by the order in which it first appears, since every evaluation
// draws identifiers of its own; and the identifiers derived from it, each face's feature and face
// selector, under the same renaming. Equal forms are the same B-rep, the same stored bytes but for
// the identifiers, and the same derived identifiers.
#pragma once

#include <cctype>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"

namespace zintrel::evaluationtest {

// Whether the 36 characters at `at` are a UUID's text (hexadecimal in groups of 8-4-4-4-12).
inline bool isUUIDText(std::string_view text, std::size_t at) {
    if (at + 36 > text.size()) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[at + i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The text with each UUID replaced by "#n", n counting the distinct UUIDs in order of first
// appearance; `names` keeps the renaming (and may hold one from an earlier text).
inline std::string renamed(std::string_view text, std::map<std::string, std::size_t>& names) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!isUUIDText(text, i)) {
            out += text[i++];
            continue;
        }
        const auto [entry, added] = names.emplace(std::string(text.substr(i, 36)), names.size());
        // Appended in two steps: gcc 12 takes "#" + a temporary for a copy of unbounded size.
        out += '#';
        out += std::to_string(entry->second);
        i += 36;
    }
    return out;
}

// The snapshot's stored form under the renaming, then one line per face in map order: its feature
// and face selector as the part names them (feature ids are the part's, the same for both).
inline std::string canonicalForm(const BRepSnapshot& snapshot, const DOdi::PartV1_0& part) {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    std::map<std::string, std::size_t> names;
    std::string form = renamed(encoder.encode(snapshot), names);
    const auto faceMap = HitTesting::buildFaceMap(snapshot, part);
    for (const auto& [id, face] : snapshot.faces()) {
        form += "\nface #" + std::to_string(names.at(id.uuid().uuidString())) + ": ";
        const auto found = faceMap.find(id.uuid());
        if (found == faceMap.end()) {
            form += "no feature";
            continue;
        }
        const DOdi::FaceSelector& selector = found->second.faceSelector;
        form += found->second.featureId.uuidString() + " " +
                std::string(DOdi::FaceSelector::caseNames[static_cast<std::size_t>(selector.kind())]) + " " +
                std::to_string(selector.index());
    }
    return form;
}

// Where two forms first differ, with some of each around it; empty when they are equal.
inline std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return {};
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "at " + std::to_string(at) + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
           ":\n  " + a.substr(from, 200) + "\n  " + b.substr(from, 200);
}

}  // namespace zintrel::evaluationtest
