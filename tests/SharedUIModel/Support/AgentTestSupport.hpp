// What the assistant's tests share: the part the model writes on the main road, and tool arguments
// as the model sends them.
#pragma once

#include <map>
#include <string>

#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel::agenttest {

// A 20 mm square extruded by 10: 4000 mm³.
inline const std::string plate =
    "Document(\"Plate\") {\n"
    "  Sketch(\"Base\", plane: .xy) {\n"
    "    Rectangle(center: (0, 0), width: 20, height: 20)\n"
    "  }\n"
    "  .extrude(\"Body\", height: 10)\n"
    "}";

// A JSON object of texts.
inline std::string arguments(const std::map<std::string, std::string>& values) { return JSONEncoder().encode(values); }

// The arguments of "write_file" to the workspace.
inline std::string writeArgs(const std::string& content) {
    return arguments({{"path", "workspace.dsl"}, {"content", content}});
}

}  // namespace zintrel::agenttest
