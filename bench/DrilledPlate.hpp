// The part the regeneration benchmarks edit: a 10 mm plate cut by n holes of radius 2 on a 10 mm
// grid, each drilled by its own sketch and subtraction as a user drills them, made from the part
// language; and the part with one extrude's height changed, as a drag of its slider changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel::benchmarks {

inline DOdi::PartV1_0 drilledPlate(int holes) {
    const int perRow = 10;
    const int rows = (holes + perRow - 1) / perRow;
    std::string text = "Document(\"Holes\") {\n  Sketch(\"Plate\", plane: .xy) {\n    Rectangle(center: (" +
                       formatDouble(5.0 * perRow) + ", " + formatDouble(5.0 * rows) + "), width: " +
                       formatDouble(10.0 * perRow) + ", height: " + formatDouble(10.0 * rows) +
                       ")\n  }\n  .extrude(\"Plate\", height: 10)\n";
    for (int i = 0; i < holes; ++i) {
        const std::string name = "Hole " + std::to_string(i + 1);
        text += "  Sketch(\"" + name + "\", plane: .xy.offset(by: 10)) {\n    Circle(center: (" +
                formatDouble(10.0 * (i % perRow) + 5) + ", " + formatDouble(10.0 * (i / perRow) + 5) +
                "), radius: 2)\n  }\n  .extrude(\"" + name + "\", height: -10, operation: .subtract)\n";
    }
    return DSLPRepParser::parseDocument(text + "}");
}

// The part with the height of its `index`-th extrude (counting from 0, the plate) set.
inline DOdi::PartV1_0 withExtrudeHeight(DOdi::PartV1_0 part, std::size_t index, double height) {
    std::size_t seen = 0;
    for (DOdi::Feature& feature : part.features) {
        if (DOdi::Extrude* extrude = feature.extrude(); extrude != nullptr && seen++ == index) {
            extrude->height = height;
            break;
        }
    }
    return part;
}

// A hole's depth between 4 and 9 mm that differs at every step, so that nothing kept is served.
inline double depthAt(std::int64_t step) { return 4 + static_cast<double>(step % 5000) * 1e-3; }

}  // namespace zintrel::benchmarks
