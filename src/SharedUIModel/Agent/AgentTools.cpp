/*
 * Builds the list of tools in the order they are added, each with a description, a schema of its
 * parameters and the names of those required. Small helpers supply the path parameter in two
 * forms, one for tools that may read either file and one for tools that change the workspace.
 * Names, parameter keys and required lists form a contract with AgentToolHandler, which compares
 * the same texts, so a change on one side needs the same change on the other.
 */
#include "SharedUIModel/Agent/AgentTools.hpp"

#include <string>

namespace zintrel {

namespace {

// These have to equal the paths AgentWorkspace accepts, which compares them exactly.
std::vector<std::string> bothFiles() { return {"document.dsl", "workspace.dsl"}; }

// For the tools that only read. The description varies with the tool, while the listed values stay
// the same.
ToolParameterNode pathOfEitherFile(std::string description) {
    return ToolParameter::string(std::move(description), bothFiles());
}

// The schema only advises the model. A call that names document.dsl anyway is refused by the
// workspace itself with its read-only error.
ToolParameterNode workspaceOnly() {
    return ToolParameter::string("Must be \"workspace.dsl\"", std::vector<std::string>{"workspace.dsl"});
}

}  // namespace

std::vector<Tool> createAgentTools() {
    std::vector<Tool> tools;
    tools.emplace_back(
        "read_file",
        "Read a virtual file. Returns the file content with line numbers.\nValid paths: document.dsl (the user's "
        "live CAD document, read-only) and workspace.dsl (your scratch space, read-write).",
        ToolParameterMap{{"path", pathOfEitherFile("Virtual file path: \"document.dsl\" or \"workspace.dsl\"")}},
        std::vector<std::string>{"path"});
    // Both parameters are required because the handler fetches both, and an omitted content is an
    // error rather than an empty file.
    tools.emplace_back(
        "write_file",
        "Write full content to workspace.dsl (overwrites any existing content). Returns the written content with "
        "line numbers. Only workspace.dsl is writable \u2014 document.dsl is read-only.",
        ToolParameterMap{{"path", workspaceOnly()},
                         {"content", ToolParameter::string("The complete DSL content to write")}},
        std::vector<std::string>{"path", "content"});
    // "Exactly once" is the rule editFile enforces: no match and several matches are both errors
    // and leave the file as it was.
    tools.emplace_back(
        "edit_file",
        "Perform a targeted string replacement on workspace.dsl. The old_string must appear exactly once. Returns "
        "the full file with line numbers after editing. Only workspace.dsl is editable \u2014 document.dsl is "
        "read-only.",
        ToolParameterMap{
            {"path", workspaceOnly()},
            {"old_string", ToolParameter::string("The exact string to find and replace (must be unique in the file)")},
            {"new_string", ToolParameter::string("The replacement string")}},
        std::vector<std::string>{"path", "old_string", "new_string"});
    // A pattern without a match gives an ordinary text, not an error.
    tools.emplace_back(
        "search_file",
        "Search a virtual file for a text pattern. Returns matching lines with line numbers and surrounding "
        "context. Case-insensitive.",
        ToolParameterMap{{"path", pathOfEitherFile("Virtual file path: \"document.dsl\" or \"workspace.dsl\"")},
                         {"pattern", ToolParameter::string("The text pattern to search for")}},
        std::vector<std::string>{"path", "pattern"});
    // Takes either file, so the open document can be checked without copying it to the workspace
    // first.
    tools.emplace_back(
        "validate",
        "Validate DSL content from a virtual file. Runs parse and, if 3D operations are present, BRep evaluation. "
        "Returns compiler-style diagnostics with line numbers, or a success message.",
        ToolParameterMap{
            {"path", pathOfEitherFile("Virtual file path to validate: \"document.dsl\" or \"workspace.dsl\"")}},
        std::vector<std::string>{"path"});
    // Has no parameters, and so no required list: the handler takes the text from workspace.dsl.
    tools.emplace_back(
        "apply",
        "Apply workspace.dsl to the live document. Validates first \u2014 if validation fails, returns diagnostics "
        "without applying. In auto-accept mode, applies immediately. In manual mode, shows an accept/reject prompt "
        "to the user and returns \"pending approval\".",
        ToolParameterMap{}, std::nullopt);
    tools.emplace_back(
        "get_context",
        "Get the current UI context: what feature is selected, whether in sketch or document view, sketch "
        "selection and editor mode (if in sketch mode), and assembly selection (if applicable).",
        ToolParameterMap{}, std::nullopt);
    // Which of the two behaviours applies is decided when the call runs, by whether the hub is
    // then showing a sketch.
    tools.emplace_back(
        "focus_camera",
        "Focus the camera on the current content. In document view, focuses on the selected assembly entry or fits "
        "all content. In sketch view, resets the camera to fit the sketch.",
        ToolParameterMap{}, std::nullopt);
    return tools;
}

}  // namespace zintrel
