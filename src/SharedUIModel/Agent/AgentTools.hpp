// The eight CAD tools every request of the assistant offers to the language model: names,
// descriptions and argument schemas, which with the instruction documents are the whole of what
// the model is told about them, so their texts are exact. AgentToolHandler runs the calls.
#pragma once

#include <vector>

#include "ZintrelChat/Tool.hpp"

namespace zintrel {

// "read_file", "write_file", "edit_file", "search_file", "validate", "apply", "get_context" and
// "focus_camera", in that order; a fresh list with the same content at every call.
std::vector<Tool> createAgentTools();

}  // namespace zintrel
