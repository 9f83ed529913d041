/*
 * Dispatches a tool call by its name and turns whatever happens into one text. File calls take
 * their parameters from the decoded argument map and pass them to the workspace; a parameter that
 * is absent and an error of the workspace travel as exceptions up to handleToolCall, which words
 * them. The apply, context and camera calls instead lock the hub themselves and return their own
 * error texts. Apply reads the same workspace buffer that the write and edit calls fill, so a part
 * has to be written there before it can be applied.
 */
#include "SharedUIModel/Agent/AgentToolHandler.hpp"

#include <algorithm>
#include <vector>

#include "SharedUIModel/Agent/AgentWorkspace.hpp"
#include "SharedUIModel/Agent/PendingAgentParts.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Language/Validation.hpp"

namespace zintrel {

namespace {

// Returned as it stands wherever editorHub_ no longer locks. It already carries the "Error: "
// prefix that other texts get added at their return.
constexpr std::string_view contextUnavailable = "Error: Document context unavailable.";

// A required parameter the call lacks; ends the call with the text naming it.
struct MissingParameter {
    // A view, not a copy: the handlers pass string literals, which outlive the unwinding up to
    // handleToolCall.
    std::string_view name;
};

// The reference points into the argument map and is good only as long as that map lives. Only the
// key is tested, so a parameter given as an empty text counts as present.
const std::string& parameter(const AgentToolHandler::Arguments& args, std::string_view name) {
    const auto found = args.find(name);
    if (found == args.end()) throw MissingParameter{name};
    return found->second;
}

// Whatever is neither a sketch nor an extrude is called "revolve", so a further kind of feature
// needs its own test before the last line.
std::string_view featureKind(const DOdi::Feature& feature) {
    if (feature.isSketch()) return "sketch";
    if (feature.isExtrude()) return "extrude";
    return "revolve";
}

// The fillet and chamfer tools share one mode and are told apart by its sub-mode, so six kinds
// give seven names.
std::string_view editorModeName(const SketchEditorMode& mode) {
    switch (mode.kind) {
        case SketchEditorMode::Kind::select: return "select";
        case SketchEditorMode::Kind::drawLine: return "line";
        case SketchEditorMode::Kind::drawRectangle: return "rectangle";
        case SketchEditorMode::Kind::drawCircle: return "circle";
        case SketchEditorMode::Kind::drawArc: return "arc";
        case SketchEditorMode::Kind::filletChamfer:
            return mode.subMode.kind == FilletChamferSubMode::Kind::fillet ? "fillet" : "chamfer";
    }
    // Reached only if kind holds a value outside the cases above. The switch has no default, which
    // lets a compiler warn when a new kind is not handled.
    return "select";
}

// The selected elements of the sketch editor as texts, endpoints first, then segments; each group
// by its index compared as decimal text (1, 10, 12, 2), two ends of one segment "end" first.
std::vector<std::string> selectedElementTexts(const std::set<SketchSelection>& selection,
                                              const std::optional<DOdi::Sketch>& sketch) {
    struct Element {
        // Group letter, decimal index, NUL, then the end's name for endpoints. "e" sorts below
        // "s", which puts endpoints ahead of segments.
        std::string key;
        std::string text;
    };
    std::vector<Element> elements;
    elements.reserve(selection.size());
    for (const SketchSelection& item : selection) {
        if (item.kind == SketchSelection::Kind::endpoint) {
            const std::string index = std::to_string(item.endpointRef.segmentIndex);
            const std::string_view end = endpointText(item.endpointRef.endpoint);
            // The NUL ends the index below every digit, so "1" sorts before "10".
            elements.push_back({"e" + index + '\0' + std::string(end),
                                "endpoint (segment " + index + ", " + std::string(end) + ")"});
        } else {
            const std::string index = std::to_string(item.index);
            std::string text = "segment " + index;
            // The selection can name an index the sketch does not have. Such an item, or one
            // without a sketch, keeps the plain "segment 7", and segments() is not read out of
            // range.
            if (sketch && item.index >= 0 && static_cast<std::size_t>(item.index) < sketch->segments().size()) {
                // The kind's numeric value is the index into caseNames, so the order of the names
                // has to follow the order of the enumerators.
                const auto kind = static_cast<std::size_t>(sketch->segments()[static_cast<std::size_t>(item.index)].kind());
                text += " (" + std::string(DOdi::ProfileSegment::caseNames[kind]) + ")";
            }
            elements.push_back({"s" + index + '\0', std::move(text)});
        }
    }
    // Sorting by key is needed because the set's own order follows SketchSelection's comparison,
    // not the decimal text wanted here.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const Element& a, const Element& b) { return a.key < b.key; });
    std::vector<std::string> texts;
    texts.reserve(elements.size());
    for (Element& element : elements) texts.push_back(std::move(element.text));
    return texts;
}

// The separator goes between lines only: no lines give an empty text, and a single line comes back
// unchanged.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

}  // namespace

AgentToolHandler::AgentToolHandler(std::shared_ptr<AgentWorkspace> workspace, std::weak_ptr<EditorHub> editorHub,
                                   std::shared_ptr<AutoAcceptModeRef> autoAcceptMode,
                                   std::weak_ptr<PendingPartParking> chatViewModel)
    : workspace_(std::move(workspace)),
      editorHub_(std::move(editorHub)),
      autoAcceptMode_(std::move(autoAcceptMode)),
      chatViewModel_(std::move(chatViewModel)) {}

// Decoding is all or nothing. With {"path": "workspace.dsl", "n": 3} the number spoils the whole
// map, and the call then reports "path" as missing.
AgentToolHandler::Arguments AgentToolHandler::parseArgs(std::string_view json) {
    try {
        return JSONDecoder().decode<Arguments>(json);
    } catch (const std::exception&) {
        // Not JSON, not an object, or a value that is not a text: no arguments at all.
        return {};
    }
}

// Names are compared exactly. Apply, get_context and focus_camera do not parse their arguments, so
// malformed JSON does not matter to them; the call id is used by apply alone.
std::string AgentToolHandler::handleToolCall(std::string_view toolCallId, std::string_view name,
                                             std::string_view arguments) {
    try {
        if (name == "read_file") return handleReadFile(parseArgs(arguments));
        if (name == "write_file") return handleWriteFile(parseArgs(arguments));
        if (name == "edit_file") return handleEditFile(parseArgs(arguments));
        if (name == "search_file") return handleSearchFile(parseArgs(arguments));
        if (name == "validate") return handleValidate(parseArgs(arguments));
        if (name == "apply") return handleApply(toolCallId);
        if (name == "get_context") return handleGetContext();
        if (name == "focus_camera") return handleFocusCamera();
        return "Error: Unknown tool: " + std::string(name);
    } catch (const MissingParameter& missing) {
        return "Error: Missing required parameter: " + std::string(missing.name);
    } catch (const AgentWorkspaceError& error) {
        return "Error: " + error.description();
    }
}

std::string AgentToolHandler::handleReadFile(const Arguments& args) { return workspace_->readFile(parameter(args, "path")); }

// Parameters are fetched one by one before the workspace is touched, so the first one absent is
// the one reported: with neither given, the answer names "path" and nothing is written.
std::string AgentToolHandler::handleWriteFile(const Arguments& args) {
    const std::string& path = parameter(args, "path");
    const std::string& content = parameter(args, "content");
    return workspace_->writeFile(path, content);
}

// All three texts are required before the edit starts. An empty new_string is still present and
// deletes the match.
std::string AgentToolHandler::handleEditFile(const Arguments& args) {
    const std::string& path = parameter(args, "path");
    const std::string& oldString = parameter(args, "old_string");
    const std::string& newString = parameter(args, "new_string");
    return workspace_->editFile(path, oldString, newString);
}

std::string AgentToolHandler::handleSearchFile(const Arguments& args) {
    const std::string& path = parameter(args, "path");
    const std::string& pattern = parameter(args, "pattern");
    return workspace_->searchFile(path, pattern);
}

// Works on the raw text, without the line numbers that reading a file adds, because those would
// not parse. Absence arrives as an empty optional here rather than as an exception, so the
// messages are chosen below.
std::string AgentToolHandler::handleValidate(const Arguments& args) {
    const std::string& path = parameter(args, "path");
    const std::optional<std::string> text = workspace_->rawContent(path);
    if (!text) {
        if (path == AgentWorkspace::workspacePath) {
            return "Error: workspace.dsl is empty. Use write_file to create content first.";
        }
        // Also for a path that names no file: there is nothing to validate under it.
        return "Error: No document is currently open.";
    }
    const ValidationResult result = validateDSL(*text);
    return result.success ? "Validation passed. No errors found." : result.formattedOutput;
}

// The steps run from the text to the window: buffer, validation, hub, refusal, and only then the
// change or the parking. Mistakes in the text are therefore reported even when the window is gone.
std::string AgentToolHandler::handleApply(std::string_view toolCallId) {
    const std::optional<std::string> buffer = workspace_->rawContent(AgentWorkspace::workspacePath);
    if (!buffer) return "Error: workspace.dsl is empty. Write content before applying.";
    ValidationResult result = validateDSL(*buffer);
    // Both are tested because the document is dereferenced further down, in either mode.
    if (!result.success || !result.document) {
        return "Cannot apply \u2014 validation failed:\n\n" + result.formattedOutput;
    }
    const std::shared_ptr<EditorHub> hub = editorHub_.lock();
    if (!hub) return std::string(contextUnavailable);
    // Asked ahead of the mode, so a part the hub refuses is neither applied nor parked.
    if (std::optional<std::string> refusal = partApplyRefusal(*hub)) return "Error: " + *refusal;
    // Read at this moment, so the setting as it is after validation decides.
    if (autoAcceptMode_->wrappedValue()) {
        // The document is moved out of the result, which must not be used for it again. This step
        // can still refuse, and its reason then replaces the success text.
        if (std::optional<std::string> refusal = applyPartToDocument(*hub, std::move(*result.document))) {
            return "Error: " + *refusal;
        }
        return "Document applied successfully.";
    }
    if (const std::shared_ptr<PendingPartParking> parking = chatViewModel_.lock()) {
        // The id goes along as an owned copy, since the view need not outlive this call.
        parking->setPendingDocument(std::move(*result.document), std::string(toolCallId));
    }
    return "Document validated. Awaiting user approval.";
}

std::string AgentToolHandler::handleGetContext() {
    const std::shared_ptr<EditorHub> hub = editorHub_.lock();
    if (!hub) return std::string(contextUnavailable);
    // One answer from the hub decides both the mode line and which lines follow, and its segments
    // name the kinds of the selected elements below.
    const std::optional<DOdi::Sketch> sketch = hub->currentlyViewingSketch();
    const bool assembly = hub->isAssemblyDocument();
    std::vector<std::string> lines;
    lines.emplace_back(sketch ? "View: Sketch mode" : "View: Document mode");
    lines.emplace_back(assembly ? "Document type: Assembly" : "Document type: Part");
    if (const std::optional<DOdi::Feature> feature = hub->documentSessions().selectedFeature()) {
        lines.push_back("Selected feature: " + feature->name() + " (" + std::string(featureKind(*feature)) + ")");
    } else {
        lines.emplace_back("Selected feature: none");
    }
    // A document view ends here with three lines, or four for an assembly. A sketch view leaves
    // the assembly entry out and has five.
    if (!sketch) {
        if (assembly) {
            std::optional<UUID> entry;
            if (const auto& scene = hub->sceneSwitching().documentScene())
                entry = scene->selectedAssemblyEntryId();
            // "none" covers both a scene that does not exist and one with nothing selected.
            lines.push_back("Selected assembly entry: " + (entry ? entry->uuidString() : std::string("none")));
        }
        return joined(lines, "\n");
    }
    lines.push_back("Editor mode: " + std::string(editorModeName(hub->sceneSwitching().currentEditorMode())));
    std::vector<std::string> elements;
    if (const auto& scene = hub->sceneSwitching().sketchScene()) {
        // The scene is viewed as const because the report only reads. Without a scene or an editor
        // the list stays empty and is reported as "none".
        if (const SketchEditor* editor = std::as_const(*scene).editor()) elements = selectedElementTexts(editor->selection, sketch);
    }
    lines.push_back("Selected elements: " + (elements.empty() ? std::string("none") : joined(elements, ", ")));
    return joined(lines, "\n");
}

std::string AgentToolHandler::handleFocusCamera() {
    const std::shared_ptr<EditorHub> hub = editorHub_.lock();
    if (!hub) return std::string(contextUnavailable);
    if (hub->currentlyViewingSketch()) {
        // Kept as an own shared pointer, so the scene stays alive while its camera moves.
        const std::shared_ptr<SketchSceneControl> scene = hub->sceneSwitching().sketchScene();
        if (!scene) return "Error: Sketch scene not available.";
        scene->resetCamera();
        return "Camera reset to fit sketch.";
    }
    const std::shared_ptr<DocumentSceneControl> scene = hub->sceneSwitching().documentScene();
    if (!scene) return "Error: Document scene not available.";
    scene->focusOnSelection();
    return "Camera focused on content.";
}

}  // namespace zintrel
