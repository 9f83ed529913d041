// The eight tools as the model drives them: the exact tool table, argument parsing, every result
// text, the main road from an empty window to an applied part (validated by the real language and
// evaluated by the real kernel), parts parked for approval, and applies that would land nowhere.
#include <gtest/gtest.h>

#include "SharedUIModel/Agent/AgentToolHandler.hpp"
#include "SharedUIModel/Agent/AgentTools.hpp"
#include "SharedUIModel/Agent/AgentWorkspace.hpp"
#include "SharedUIModel/Agent/PendingAgentParts.hpp"
#include "Support/AgentTestSupport.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Files/FileLock.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"
#include "ZintrelCore/Language/Validation.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;
using namespace agenttest;

// Evaluates the part with the kernel and adds up its bodies' signed volumes, so a part that yields
// no body measures 0. Tests compare it with a tolerance, since the sum is floating point.
double solidVolume(const DOdi::PartV1_0& part) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
    double volume = 0;
    for (const ShapeID& body : evaluated.bodies) volume += solidtest::signedVolume(*evaluated.store, body);
    return volume;
}

// The table is checked by index, so reordering the tools fails here even when nothing else about
// them changes. The later checks rely on the same positions: 0 to 4 take parameters, 5 to 7 take
// none.
TEST(AgentTools, TheTableIsExact) {
    const std::vector<Tool> tools = createAgentTools();
    ASSERT_EQ(tools.size(), 8u);
    const char* const names[] = {"read_file", "write_file",  "edit_file",   "search_file",
                                 "validate",  "apply",       "get_context", "focus_camera"};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(tools[i].name, names[i]);
    EXPECT_EQ(tools[0].description,
              "Read a virtual file. Returns the file content with line numbers.\nValid paths: document.dsl (the user's "
              "live CAD document, read-only) and workspace.dsl (your scratch space, read-write).");
    // The bytes E2 80 94 are the UTF-8 form of the em dash, spelled out so that the comparison
    // does not depend on the source file's encoding.
    EXPECT_EQ(tools[5].description,
              "Apply workspace.dsl to the live document. Validates first \xE2\x80\x94 if validation fails, returns "
              "diagnostics without applying. In auto-accept mode, applies immediately. In manual mode, shows an "
              "accept/reject prompt to the user and returns \"pending approval\".");
    // Counts em dashes over all descriptions, resuming one byte past each hit. One of the three is
    // in the apply text above, so the other two guard descriptions that are not compared word for
    // word here.
    int dashes = 0;
    for (const Tool& tool : tools) {
        for (std::size_t at = tool.description.find("\xE2\x80\x94"); at != std::string::npos;
             at = tool.description.find("\xE2\x80\x94", at + 1))
            ++dashes;
        EXPECT_EQ(tool.inputSchema.type, "object");
    }
    EXPECT_EQ(dashes, 3);

    using Required = std::optional<std::vector<std::string>>;
    EXPECT_EQ(tools[0].inputSchema.required, Required({"path"}));
    EXPECT_EQ(tools[1].inputSchema.required, Required({"path", "content"}));
    EXPECT_EQ(tools[2].inputSchema.required, Required({"path", "old_string", "new_string"}));
    EXPECT_EQ(tools[3].inputSchema.required, Required({"path", "pattern"}));
    EXPECT_EQ(tools[4].inputSchema.required, Required({"path"}));
    // A tool without parameters leaves `required` absent; an empty list would be a different value
    // and fail.
    for (std::size_t i = 5; i < 8; ++i) {
        EXPECT_TRUE(tools[i].inputSchema.properties.empty());
        EXPECT_EQ(tools[i].inputSchema.required, std::nullopt);
    }
    // The enum tells the model which paths a tool takes: validate lists both files, while
    // write_file lists only the scratch file.
    const ToolParameter& validatePath = *tools[4].inputSchema.properties.at("path");
    EXPECT_EQ(validatePath.type(), "string");
    EXPECT_EQ(validatePath.description(), "Virtual file path to validate: \"document.dsl\" or \"workspace.dsl\"");
    EXPECT_EQ(validatePath.enumValues(), Required({"document.dsl", "workspace.dsl"}));
    const ToolParameter& writePath = *tools[1].inputSchema.properties.at("path");
    EXPECT_EQ(writePath.description(), "Must be \"workspace.dsl\"");
    EXPECT_EQ(writePath.enumValues(), Required({"workspace.dsl"}));
    const ToolParameter& oldString = *tools[2].inputSchema.properties.at("old_string");
    EXPECT_EQ(oldString.description(), "The exact string to find and replace (must be unique in the file)");
    // A free text parameter has neither choices nor nested schema, and each of these is absent,
    // not empty.
    EXPECT_EQ(oldString.enumValues(), std::nullopt);
    EXPECT_EQ(oldString.items(), nullptr);
    EXPECT_EQ(oldString.properties(), std::nullopt);
    EXPECT_EQ(tools[3].inputSchema.properties.at("pattern")->description(), "The text pattern to search for");
    // A second call gives an equal table, compared by value, so the table carries nothing that
    // differs from call to call.
    EXPECT_EQ(createAgentTools(), tools);
}

// Parsing is all or nothing: one value that is not a text empties the whole result.
// `{"path":"a","n":true}` therefore loses its good path too, and the caller sees a missing
// parameter instead of a type error.
TEST(AgentToolArguments, OnlyAnObjectOfTextsCounts) {
    using Args = AgentToolHandler::Arguments;
    EXPECT_EQ(AgentToolHandler::parseArgs(R"({"path":"a","extra":"b"})"), (Args{{"path", "a"}, {"extra", "b"}}));
    EXPECT_EQ(AgentToolHandler::parseArgs(R"({"path":""})"), (Args{{"path", ""}}));
    // An escaped NUL stays inside the value. The expected text needs its explicit length 3, as a
    // string built from the bare literal would end after "a".
    EXPECT_EQ(AgentToolHandler::parseArgs(R"({"p":"a\u0000b"})"), (Args{{"p", std::string("a\0b", 3)}}));
    // Covers values of the wrong type, top-level JSON that is no object, empty input, a byte that
    // is not valid UTF-8, and brackets nested 100,000 deep, which a parser recursing without a
    // limit could not survive.
    for (const std::string& bad : std::vector<std::string>{R"({"path":3})", "not json", "[]", "", R"({"path":null})", R"({"path":["a"]})",
                                  R"({"path":"a","n":true})", std::string("{\"path\":\"\xFF\"}"), R"("text")",
                                  std::string(100'000, '[') + std::string(100'000, ']')}) {
        // The nested case is 200,000 characters long, so only the first 40 go into a failure
        // message.
        SCOPED_TRACE(bad.substr(0, 40));
        EXPECT_TRUE(AgentToolHandler::parseArgs(bad).empty());
    }
}

// Each test gets a fresh hub with no document open, and a handler that applies at once unless the
// test switches the mode. Members are initialised in declaration order before the constructor body
// runs, so the hub, the mode and the parked parts exist by the time `attach` wires the handler to
// them.
class AgentToolHandlerTest : public HubFixture {
protected:
    std::shared_ptr<AgentWorkspace> workspace;
    // Shared with the handler, so a test changes the mode of a handler already built by writing
    // here.
    std::shared_ptr<AutoAcceptModeRef> autoAccept = std::make_shared<AutoAcceptModeRef>(true);
    // Outlives a change of hub: `attach` hands the same parked parts to the next handler.
    std::shared_ptr<PendingAgentParts> parked = std::make_shared<PendingAgentParts>();
    std::shared_ptr<EditorHub> h = hub();
    // Optional because it can only be built once the workspace exists, and because `attach` builds
    // it anew for another hub.
    std::optional<AgentToolHandler> handler;

    AgentToolHandlerTest() { attach(h); }

    // A workspace and handler on the hub, the workspace following the window's document as the
    // chat has it do.
    void attach(const std::shared_ptr<EditorHub>& target) {
        // The workspace comes first, as the handler is given it. Attaching again starts with a
        // new, empty buffer, so a test must write its text after the switch.
        workspace = std::make_shared<AgentWorkspace>(target);
        AgentWorkspace::followWindowDocument(workspace);
        handler.emplace(workspace, target, autoAccept, parked);
    }
    // Runs one tool call and returns its text. The id matters when an apply parks its part,
    // because parts are kept by call id: two applies under the default id would replace each
    // other, so tests that park several pass their own.
    std::string call(std::string_view name, std::string_view arguments = "{}", std::string_view id = "call_1") {
        return handler->handleToolCall(id, name, arguments);
    }
};

// Checks the name reported for each missing parameter. Arguments that fail to parse count as no
// arguments at all, so `{"path":3}` is answered as a missing path although the key is there.
TEST_F(AgentToolHandlerTest, EveryMissingParameterAndUnknownTool) {
    struct Case {
        const char* tool;
        const char* arguments;
        const char* missing;
    };
    const Case cases[] = {
        {"read_file", R"({"path":3})", "path"},
        {"read_file", "not json", "path"},
        {"search_file", "[]", "path"},
        {"validate", R"({"path":null})", "path"},
        {"write_file", R"({"path":"workspace.dsl"})", "content"},
        {"write_file", R"({"content":"x"})", "path"},
        {"edit_file", R"({"path":"workspace.dsl","new_string":"x"})", "old_string"},
        {"edit_file", R"({"path":"workspace.dsl","old_string":"x"})", "new_string"},
        {"search_file", R"({"path":"workspace.dsl"})", "pattern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        EXPECT_EQ(call(c.tool, c.arguments), "Error: Missing required parameter: " + std::string(c.missing));
    }
    // Tool names are matched exactly, case included.
    EXPECT_EQ(call("x"), "Error: Unknown tool: x");
    EXPECT_EQ(call("Read_File", R"({"path":"workspace.dsl"})"), "Error: Unknown tool: Read_File");
    // The three tools without parameters ignore whatever comes.
    EXPECT_EQ(call("apply", "not json"), "Error: workspace.dsl is empty. Write content before applying.");
    // Compared with the answer to a plain call, so the test holds whatever the context text says.
    EXPECT_EQ(call("get_context", "[1]"), call("get_context"));
    // No document is open and no scene has been set up, so the camera has nothing to move; the
    // ill-typed path plays no part in the answer.
    EXPECT_EQ(call("focus_camera", "{\"path\":1}"), "Error: Document scene not available.");
}

// The calls build on one another: the buffer starts empty, is written once, edited once and then
// searched and validated. Moving a line changes what the later ones see.
TEST_F(AgentToolHandlerTest, FileToolsAnswerWithTheWorkspaceTexts) {
    EXPECT_EQ(call("read_file", R"({"path":"workspace.dsl"})"),
              "Error: workspace.dsl is empty. Use write_file to create content first.");
    EXPECT_EQ(call("read_file", R"({"path":"notes.txt"})"),
              "Error: Invalid path: \"notes.txt\". Valid paths are: document.dsl, workspace.dsl");
    // validate does not single out an unknown path: with no document open it gives the same answer
    // as for document.dsl, unlike read_file above.
    EXPECT_EQ(call("validate", R"({"path":"notes.txt"})"), "Error: No document is currently open.");
    EXPECT_EQ(call("validate", R"({"path":"document.dsl"})"), "Error: No document is currently open.");
    EXPECT_EQ(call("validate", R"({"path":"workspace.dsl"})"),
              "Error: workspace.dsl is empty. Use write_file to create content first.");
    EXPECT_EQ(call("write_file", R"({"path":"document.dsl","content":"x"})"),
              "Error: document.dsl is read-only. Use workspace.dsl for editing.");
    EXPECT_EQ(call("write_file", R"({"path":"workspace.dsl","content":"a = 1\na = 1"})"), "1 | a = 1\n2 | a = 1");
    // An edit needs exactly one match. Here "a = 1" stands on both lines, so nothing is replaced,
    // and the next edits still find the original two lines.
    EXPECT_EQ(call("edit_file", R"({"path":"workspace.dsl","old_string":"a = 1","new_string":"b"})"),
              "Error: String appears 2 times in workspace. Provide more context to make the match unique: \"a = 1\"");
    // An empty search text counts as not found; it does not match at every position.
    EXPECT_EQ(call("edit_file", R"({"path":"workspace.dsl","old_string":"","new_string":"b"})"),
              "Error: String not found in workspace: \"\"");
    EXPECT_EQ(call("edit_file", R"({"path":"workspace.dsl","old_string":"1\na","new_string":"2\nb"})"), "1 | a = 2\n2 | b = 1");
    // Searching ignores case, so "B =" finds "b = 1". The hit is marked with ">", and the line
    // before it comes along as context, indented by two spaces.
    EXPECT_EQ(call("search_file", R"({"path":"workspace.dsl","pattern":"B ="})"), "  1 | a = 2\n> 2 | b = 1");
    EXPECT_EQ(call("search_file", R"({"path":"workspace.dsl","pattern":"zz"})"), "No matches found for \"zz\"");
    // A text that does not validate is answered with its report as it comes.
    const std::string report = call("validate", R"({"path":"workspace.dsl"})");
    EXPECT_EQ(report, validateDSL("a = 2\nb = 1").formattedOutput);
    // `rfind` with position 0 can only match at the very start, so this asks whether the report
    // begins with "error".
    EXPECT_EQ(report.rfind("error", 0), 0u);
    // No document is open here either, yet the validation report is what comes back: apply
    // validates the text before it looks for somewhere to put the part.
    EXPECT_EQ(call("apply"), "Cannot apply \xE2\x80\x94 validation failed:\n\n" + report);
}

// Follows one part from the written text into the document and back out as text. The undo stack
// must then hold a single step, whose snapshot is the part as it was before the apply.
TEST_F(AgentToolHandlerTest, TheMainRoadAppliesAPartAsOneUndoStep) {
    const DOdi::PartV1_0 before = part("Before");
    const auto session = partSession(before);
    h->documentSessions().setPrimarySession(session);
    // The session has to start clean, or the unsaved changes found after the apply would prove
    // nothing.
    ASSERT_FALSE(session->hasUnsavedChanges());

    EXPECT_EQ(call("get_context"), "View: Document mode\nDocument type: Part\nSelected feature: none");
    EXPECT_EQ(call("write_file", writeArgs(plate)), AgentWorkspace::addLineNumbers(plate));
    EXPECT_EQ(call("validate", R"({"path":"workspace.dsl"})"), "Validation passed. No errors found.");
    // document.dsl is the open part printed by the encoder, so before the apply it still shows the
    // old part, not the buffer.
    EXPECT_EQ(call("read_file", R"({"path":"document.dsl"})"), AgentWorkspace::addLineNumbers(DSLPRepEncoder::encode(before)));
    EXPECT_EQ(call("apply"), "Document applied successfully.");

    // Asserted, not just expected, because `back()` on an empty stack is undefined.
    ASSERT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_EQ(
        std::get<DocumentUndoManager::PartSnapshot>(h->undoCheckpoints().undoManager().undoStack().back())
            .part->value(),
        before);
    EXPECT_TRUE(session->hasUnsavedChanges());
    ASSERT_TRUE(h->currentPart());
    EXPECT_EQ(h->currentPart()->name, "Plate");
    EXPECT_EQ(h->currentPart()->features.size(), 2u);
    EXPECT_EQ(workspace->rawContent("workspace.dsl"), plate);  // applying leaves the buffer

    // The document now prints the applied part, and that text validates to the same solid.
    const std::optional<std::string> printed = workspace->rawContent("document.dsl");
    // The printed text need not equal what was written, so the round trip is judged by the solid
    // and not by the characters.
    ASSERT_TRUE(printed);
    EXPECT_EQ(*printed, DSLPRepEncoder::encode(*h->currentPart()));
    EXPECT_EQ(call("validate", R"({"path":"document.dsl"})"), "Validation passed. No errors found.");
    const ValidationResult reread = validateDSL(*printed);
    ASSERT_TRUE(reread.document);
    // The plate is 10 high and measures 4000, which makes its base 400. The manual-mode test
    // relies on the same figures when it doubles the height.
    EXPECT_NEAR(solidVolume(*reread.document), 4000, 1e-6);
    // In auto-accept mode the part goes straight in and never passes through the parked parts.
    EXPECT_TRUE(parked->pendingDocuments().empty());
}

// Two applies are parked side by side, then one is accepted and the other rejected. Until a
// decision falls, the document, the undo stack and the unsaved mark must stay as they were.
TEST_F(AgentToolHandlerTest, ManualModeParksEachApplyUntilAcceptedOrRejected) {
    const DOdi::PartV1_0 before = part("Before");
    const auto session = partSession(before);
    h->documentSessions().setPrimarySession(session);
    autoAccept->setWrappedValue(false);

    call("write_file", writeArgs(plate));
    EXPECT_EQ(call("apply", "{}", "call_a"), "Document validated. Awaiting user approval.");
    // Changes the buffer between the two applies, so call_a holds the plate at height 10 and
    // call_b at height 20. Each parked part is the one validated at its own apply, not whatever
    // the buffer holds later.
    call("edit_file", R"({"path":"workspace.dsl","old_string":"height: 10","new_string":"height: 20"})");
    EXPECT_EQ(call("apply", "{}", "call_b"), "Document validated. Awaiting user approval.");
    EXPECT_EQ(h->currentPart(), before);
    EXPECT_TRUE(h->undoCheckpoints().undoManager().undoStack().empty());
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_TRUE(parked->hasPendingDocument("call_a"));
    EXPECT_TRUE(parked->hasPendingDocument("call_b"));

    // The result is an error text, so nullopt means that nothing went wrong.
    EXPECT_EQ(parked->acceptPendingDocument("call_b", *h), std::nullopt);
    EXPECT_FALSE(parked->hasPendingDocument("call_b"));
    ASSERT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_TRUE(session->hasUnsavedChanges());
    // 400 times 20 gives 8000, which shows that call_b's part went in and not call_a's 4000.
    EXPECT_NEAR(solidVolume(*h->currentPart()), 8000, 1e-6);
    const DOdi::PartV1_0 accepted = *h->currentPart();

    // Rejecting only drops the parked part: the accepted document stays, and no undo step is
    // added.
    parked->rejectPendingDocument("call_a");
    EXPECT_TRUE(parked->pendingDocuments().empty());
    EXPECT_EQ(h->currentPart(), accepted);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    // Unknown ids change nothing.
    EXPECT_EQ(parked->acceptPendingDocument("call_a", *h), std::nullopt);
    parked->rejectPendingDocument("nothing");
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    // What became of each part stays told (a second decision on a gone part changes nothing).
    EXPECT_EQ(parked->decisionFor("call_b"), PendingPartDecision::accepted);
    // Still rejected after the attempt above to accept it. That attempt returned nullopt just as a
    // success does, so only the recorded decision tells the two apart.
    EXPECT_EQ(parked->decisionFor("call_a"), PendingPartDecision::rejected);
    EXPECT_EQ(parked->decisionFor("nothing"), std::nullopt);

    // The box is read at every apply: switching it back applies at once.
    autoAccept->setWrappedValue(true);
    EXPECT_EQ(call("apply", "{}", "call_c"), "Document applied successfully.");
    // The two steps come from accepting call_b and from this apply; the rejected part left none.
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 2u);
}

// Uses a parts object of its own, without the tools, to check when observers are told, how a
// reused id behaves and what an accept does to a document edited in the meantime.
TEST_F(AgentToolHandlerTest, ParkingAndAcceptingFollowThePartsMap) {
    PendingAgentParts parts;
    // The closure reads the map, so the counter follows changes of the parked parts.
    NotificationCounter counter([&] { parts.pendingDocuments(); });
    parts.setPendingDocument(part("One"), "x");
    EXPECT_EQ(parts.decisionFor("x"), std::nullopt);  // waiting
    parts.setPendingDocument(part("Two"), "x");  // the second replaces the first
    EXPECT_EQ(parts.pendingDocuments().size(), 1u);
    EXPECT_EQ(parts.pendingDocuments().at("x").name, "Two");
    // Both calls count, although the map held one entry after each: replacing "One" by "Two" is a
    // change as well.
    EXPECT_EQ(counter.count(), 2);
    parts.setPendingDocuments(parts.pendingDocuments());  // an equal map notifies nobody
    parts.rejectPendingDocument("unknown");
    EXPECT_EQ(counter.count(), 2);

    // Accepting after the user changed the document puts the parked part in as it was validated.
    const auto session = partSession(part("Original"));
    h->documentSessions().setPrimarySession(session);
    // An edit made this way adds no undo step, which is why the stack at the end holds only the
    // one from the accept.
    ASSERT_TRUE(
        h->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Edited by the user"; }));
    EXPECT_EQ(parts.acceptPendingDocument("x", *h), std::nullopt);
    // The parked part replaces the document whole; it is not merged with the user's edit. That
    // edit is not lost, since the undo snapshot checked below holds it.
    EXPECT_EQ(h->currentPart()->name, "Two");
    EXPECT_EQ(parts.decisionFor("x"), PendingPartDecision::accepted);
    // Parked again under the id, the part waits once more.
    parts.setPendingDocument(part("Three"), "x");
    // Parking under a decided id clears the old decision, so "accepted" is not carried over to the
    // new part.
    EXPECT_EQ(parts.decisionFor("x"), std::nullopt);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_EQ(
        std::get<DocumentUndoManager::PartSnapshot>(h->undoCheckpoints().undoManager().undoStack().back())
            .part->name(),
        "Edited by the user");
}

// An assembly with no part selected has no place for the part; the hub's write would do nothing
// while the tool reported success.
TEST_F(AgentToolHandlerTest, AnApplyThatWouldLandNowhereIsRefused) {
    // The window starts with no feature selected, so there is no part for an apply to go into.
    const AssemblyWindow w = assemblyWindow();
    attach(w.hub);
    // `attach` made a new workspace, so the text is written after it. Without it apply would
    // complain of an empty buffer and never reach the check meant here.
    call("write_file", writeArgs(plate));
    const DOdi::DocumentV1_0 document = *w.primary->document();
    const std::string noPart = "Error: No part is selected. Select a part of the assembly before applying.";
    // Both modes must refuse. Manual mode in particular may not park the part and answer that it
    // awaits approval when there is no place for it.
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "auto" : "manual");
        autoAccept->setWrappedValue(automatic);
        EXPECT_EQ(call("apply"), noPart);
        EXPECT_TRUE(w.hub->undoCheckpoints().undoManager().undoStack().empty());
        EXPECT_FALSE(w.primary->hasUnsavedChanges());
        EXPECT_EQ(*w.primary->document(), document);
        EXPECT_TRUE(parked->pendingDocuments().empty());
    }

    // A part parked while a part was selected stays parked when the selection is gone.
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(w.tree.p));
    autoAccept->setWrappedValue(false);
    EXPECT_EQ(call("apply", "{}", "call_p"), "Document validated. Awaiting user approval.");
    w.hub->documentSessions().setSelectedFeatureID(std::nullopt);
    // The text comes back without the "Error: " prefix that the tool's own answer carries.
    EXPECT_EQ(parked->acceptPendingDocument("call_p", *w.hub),
              "No part is selected. Select a part of the assembly before applying.");
    // A failed accept keeps the part, so the user can select a part and try again, as the last
    // step does.
    EXPECT_TRUE(parked->hasPendingDocument("call_p"));
    EXPECT_TRUE(w.hub->undoCheckpoints().undoManager().undoStack().empty());
    EXPECT_EQ(*w.primary->document(), document);
    // Selected again, it goes into the selected inline part.
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(w.tree.p));
    EXPECT_EQ(parked->acceptPendingDocument("call_p", *w.hub), std::nullopt);
    // The plate lands inside the assembly's first entry. `std::get` throws if that entry is no
    // longer an inline part, so a change of its kind fails the test too.
    EXPECT_EQ(std::get<DOdi::InlinePart>(assemblyIn(*w.primary).entries[0].kind).part.name, "Plate");
}

// Tells two states apart: a window with no document, and a window that is gone while the handler
// lives on.
TEST_F(AgentToolHandlerTest, WithoutAWindowOrADocumentNothingApplies) {
    call("write_file", writeArgs(plate));
    EXPECT_EQ(call("apply"), "Error: No document is currently open.");
    // An id that is not parked is no error, even with no document open.
    EXPECT_EQ(parked->acceptPendingDocument("none", *h), std::nullopt);

    auto gone = hub();
    attach(gone);
    call("write_file", writeArgs(plate));
    // Drops the test's reference to the hub. The answers below show that neither the handler nor
    // the workspace keeps it alive.
    gone.reset();
    EXPECT_EQ(call("apply"), "Error: Document context unavailable.");
    EXPECT_EQ(call("get_context"), "Error: Document context unavailable.");
    EXPECT_EQ(call("focus_camera"), "Error: Document context unavailable.");
    // Still, the buffer and the validation need no window.
    EXPECT_EQ(call("validate", R"({"path":"workspace.dsl"})"), "Validation passed. No errors found.");
}

// The selected feature decides the view: a sketch gives sketch mode, with the editor's lines in
// the context and the sketch's camera, and an extrude gives document mode. The steps run in that
// order on one hub.
TEST_F(AgentToolHandlerTest, ContextAndCameraFollowWhatTheUserSees) {
    const DOdi::Sketch sketch = square("Outline");
    const DOdi::Extrude extrude = extrusion("Pad", sketch.id());
    const DOdi::PartV1_0 body(UUID::random(), "Body", {sketch, extrude}, {}, DOdi::UnitSystem::mmgs, {});
    h->documentSessions().setPrimarySession(partSession(body));

    // Scenes are not set up yet. The error names the scene that the current view would need, so it
    // changes once the sketch is selected.
    EXPECT_EQ(call("focus_camera"), "Error: Document scene not available.");
    h->documentSessions().setSelectedFeatureID(sketch.id());
    EXPECT_EQ(call("focus_camera"), "Error: Sketch scene not available.");
    EXPECT_EQ(call("get_context"),
              "View: Sketch mode\nDocument type: Part\nSelected feature: Outline (sketch)\nEditor mode: select\n"
              "Selected elements: none");

    h->setupScenes();
    // Taking the log empties it, so the entries from setting up the scenes do not mix with the
    // camera call checked next.
    factory->log->take();
    EXPECT_EQ(call("focus_camera"), "Camera reset to fit sketch.");
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"sketch.resetCamera()"});
    const auto scene = factory->sketchScene();
    scene->sketchEditor = std::make_unique<SketchEditor>(sketch, std::weak_ptr<const SketchEditorSceneProvider>());
    // Given in an order the answer does not keep, because the descriptions are listed sorted as
    // text. Endpoints come before segments, "end" before "start", and "segment 10" before "segment
    // 2", since the character 1 sorts before 2.
    scene->sketchEditor->selection = {SketchSelection::segment(2), SketchSelection::segment(10),
                                      SketchSelection::endpoint(DOdi::EndpointRef::start(3)),
                                      SketchSelection::endpoint(DOdi::EndpointRef::end(3))};
    // Pairs each editor mode with the word the context uses for it. Fillet and chamfer are one
    // mode whose sub-mode picks the word, and the number passed to the sub-mode does not appear in
    // the text.
    const struct {
        SketchEditorMode mode;
        const char* name;
    } modes[] = {{SketchEditorMode::select(), "select"},
                 {SketchEditorMode::drawLine(), "line"},
                 {SketchEditorMode::drawRectangle(), "rectangle"},
                 {SketchEditorMode::drawCircle(), "circle"},
                 {SketchEditorMode::drawArc(), "arc"},
                 {SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(1)), "fillet"},
                 {SketchEditorMode::filletChamfer(FilletChamferSubMode::chamfer(1)), "chamfer"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        h->sceneSwitching().setCurrentEditorMode(m.mode);
        EXPECT_EQ(call("get_context"),
                  "View: Sketch mode\nDocument type: Part\nSelected feature: Outline (sketch)\nEditor mode: " +
                      std::string(m.name) +
                      "\nSelected elements: endpoint (segment 3, end), endpoint (segment 3, start), segment 10, "
                      "segment 2 (line)");
    }

    // Leaving the sketch takes the editor mode and the selected elements out of the context,
    // although the sketch editor still has its selection.
    h->documentSessions().setSelectedFeatureID(extrude.id());
    EXPECT_EQ(call("get_context"), "View: Document mode\nDocument type: Part\nSelected feature: Pad (extrude)");
    // Throws away what the change of selection may have logged, leaving only the camera call.
    factory->log->take();
    EXPECT_EQ(call("focus_camera"), "Camera focused on content.");
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.focusOnSelection()"});
}

// The entry selected in the document scene and the selected feature are reported independently,
// each on its own line.
TEST_F(AgentToolHandlerTest, AnAssemblysContextNamesTheSelectedEntry) {
    const AssemblyWindow w = assemblyWindow(true);
    attach(w.hub);
    EXPECT_EQ(call("get_context"),
              "View: Document mode\nDocument type: Assembly\nSelected feature: none\nSelected assembly entry: none");
    // Set on the scene directly, since the context takes the entry from there and not from the
    // sessions.
    factory->documentScene()->selectedEntry = w.tree.entryS.id();
    // Feature 1 of the part is its extrude, which keeps the window in document mode; the first
    // feature, chosen below, is the sketch and switches the view.
    w.hub->documentSessions().setSelectedFeatureID(w.tree.p.features[1].id());
    EXPECT_EQ(call("get_context"), "View: Document mode\nDocument type: Assembly\nSelected feature: P Extrude (extrude)\n"
                                   "Selected assembly entry: " + w.tree.entryS.id().uuidString());
    // In a sketch of the assembly the entry is not asked for.
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(w.tree.p));
    EXPECT_EQ(call("get_context"), "View: Sketch mode\nDocument type: Assembly\nSelected feature: P Sketch (sketch)\n"
                                   "Editor mode: select\nSelected elements: none");
}

// Another live process holds the file's lock: the window shows it read-only and follows the
// holder's saves, which would overwrite whatever the assistant put in.
TEST_F(AgentToolHandlerTest, AReadOnlyDocumentTakesNoPart) {
    // A fixed start for the test clock. The registry and the lock below both take their time from
    // it, so the lock's age does not depend on the day the test runs.
    const Date origin(800000000);
    FileRegistry registry({main, main->wallClock(origin)});
    const fs::path file = writePart(folder.path() / "held.zpart", "Held");
    const LockFile lock("OTHER-SESSION", livePeerProcess, *main->wallClock(origin)().iso8601Text());
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    const std::string lockText = encoder.encode(lock);
    // The lock file has to be there before the file is opened, because the session finds out on
    // opening that another process holds it.
    filestest::writeBytes(FileLockManager::lockFileURL(file),
                          std::span(reinterpret_cast<const std::uint8_t*>(lockText.data()), lockText.size()));
    std::shared_ptr<OpenFileSession> session;
    registry.open(file, [&](std::optional<std::shared_ptr<OpenFileSession>> opened, std::exception_ptr) {
        if (opened) session = *opened;
    });
    // Opening answers through a callback, so the test runs the executor until the session arrives
    // and gives up after 20 seconds.
    ASSERT_TRUE(main->runUntil([&] { return session != nullptr; }, 20s));
    ASSERT_TRUE(session->isReadOnly());
    h->documentSessions().setPrimarySession(session);
    const DOdi::PartV1_0 held = *h->currentPart();

    call("write_file", writeArgs(plate));
    // The refusal must come before the modes part ways: automatic mode may not write, and manual
    // mode may not park.
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "auto" : "manual");
        autoAccept->setWrappedValue(automatic);
        EXPECT_EQ(call("apply"), "Error: The document is read-only; changes cannot be applied.");
        EXPECT_EQ(h->currentPart(), held);
        EXPECT_TRUE(h->undoCheckpoints().undoManager().undoStack().empty());
        EXPECT_FALSE(session->hasUnsavedChanges());
        EXPECT_TRUE(parked->pendingDocuments().empty());
    }
    // Parked directly, since the tool has just refused to. Accepting makes its own read-only
    // check, which matters for a part whose document became read-only while it waited.
    parked->setPendingDocument(*validateDSL(plate).document, "call_r");
    EXPECT_EQ(parked->acceptPendingDocument("call_r", *h), "The document is read-only; changes cannot be applied.");
    EXPECT_TRUE(parked->hasPendingDocument("call_r"));
    EXPECT_EQ(h->currentPart(), held);

    // The hub lets go of the session before the registry removes its files, and the work still
    // queued then runs while the registry, a local of this test, exists.
    h->documentSessions().setPrimarySession(nullptr);
    registry.removeAll();
    main->runReady();
}

// Hostile calls answer with a text in bounded time: ten megabytes of content, arguments nested a
// hundred thousand deep, invalid UTF-8, NUL and null, a pattern of a megabyte of repeats against a
// buffer of a hundred thousand lines of the same repeats.
TEST_F(AgentToolHandlerTest, HostileArgumentsGetAText) {
    // About ten million characters, with a newline at index 100 and after every 100 further x's,
    // so the lines are 100 long.
    std::string big(10 << 20, 'x');
    for (std::size_t i = 100; i < big.size(); i += 101) big[i] = '\n';
    const std::string numbered = call("write_file", writeArgs(big));
    // Numbering may lengthen lines but must not add or lose any, so only the counts are compared.
    EXPECT_EQ(AgentWorkspace::splitLines(numbered).size(), AgentWorkspace::splitLines(big).size());
    EXPECT_EQ(call("read_file", std::string(100'000, '[') + std::string(100'000, ']')),
              "Error: Missing required parameter: path");
    EXPECT_EQ(call("read_file", "{\"path\":\"workspace.dsl\xFF\"}"), "Error: Missing required parameter: path");
    // The NUL is part of the path and makes it unequal to document.dsl; a comparison that stopped
    // at the NUL would have read the document. The answer repeats the path with the NUL in it.
    EXPECT_EQ(call("read_file", R"({"path":"document.dsl\u0000"})"),
              "Error: Invalid path: \"document.dsl" + std::string(1, '\0') +
                  "\". Valid paths are: document.dsl, workspace.dsl");
    // The null content voids the good path too, so the first parameter looked for is the one
    // reported missing.
    EXPECT_EQ(call("write_file", R"({"path":"workspace.dsl","content":null})"), "Error: Missing required parameter: path");

    std::string repeats;
    for (int i = 0; i < 100'000; ++i) repeats += "aaaaaaaaaa\n";
    call("write_file", writeArgs(repeats));
    // As search ignores case, the A's agree with the buffer's a's, but no line has more than ten
    // in a row. Each starting point looks promising and then fails, which is the slow case for a
    // search that backtracks.
    const std::string pattern = std::string(1 << 20, 'A') + "b";
    JSONEncoder encoder;
    const std::string search =
        encoder.encode(std::map<std::string, std::string>{{"path", "workspace.dsl"}, {"pattern", pattern}});
    EXPECT_EQ(call("search_file", search), "No matches found for \"" + pattern + "\"");
    const std::string edit = encoder.encode(std::map<std::string, std::string>{
        {"path", "workspace.dsl"}, {"old_string", std::string(500'000, 'a') + "b"}, {"new_string", ""}});
    // The first 38 characters are the fixed part of the message, up to where the text sought would
    // follow.
    EXPECT_EQ(call("edit_file", edit).substr(0, 38), "Error: String not found in workspace: ");
    EXPECT_EQ(workspace->rawContent("workspace.dsl"), repeats);
    // Search goes line by line, so a pattern with a newline finds nothing, although the buffer
    // read as one text contains it in any case. edit_file differs: its match may cross lines.
    EXPECT_EQ(call("search_file", R"({"path":"workspace.dsl","pattern":"AAAAAAAAAA\n"})"),
              "No matches found for \"AAAAAAAAAA\n\"");
}

}  // namespace
}  // namespace zintrel
