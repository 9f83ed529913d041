// Feeds arbitrary text as the arguments of every tool call, to a handler whose window shows a
// small part: parsing gives either nothing or an object of texts that writes back and reads to the
// same map, and every call answers with a text, never an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "SharedUIModel/Agent/AgentToolHandler.hpp"
#include "SharedUIModel/Agent/AgentWorkspace.hpp"
#include "SharedUIModel/Agent/PendingAgentParts.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel {
namespace {

struct Window {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EditorHub> hub =
        EditorHub::create(std::make_shared<EditorProcess>(FileRegistry::Configuration{main}));
    std::shared_ptr<AgentWorkspace> workspace = std::make_shared<AgentWorkspace>(hub);
    std::shared_ptr<PendingAgentParts> parked = std::make_shared<PendingAgentParts>();
    // Manual mode: an applied part is parked, so the window's part stays the small one.
    AgentToolHandler handler{workspace, hub, std::make_shared<AutoAcceptModeRef>(false), parked};

    Window() {
        SessionServices services;
        services.main = main;
        hub->documentSessions().setPrimarySession(OpenFileSession::create(
            DSLPRepParser::parseDocument(
                "Document(\"P\") {\n  Sketch(\"S\", plane: .xy) {\n    Rectangle(center: (0, 0), "
                "width: 2, height: 2)\n  }\n  .extrude(\"E\", height: 1)\n}"),
            std::nullopt, services));
    }
};

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    static Window window;
    const std::string_view arguments(reinterpret_cast<const char*>(data), size);

    const AgentToolHandler::Arguments parsed = AgentToolHandler::parseArgs(arguments);
    if (!parsed.empty()) {
        const std::map<std::string, std::string> plain(parsed.begin(), parsed.end());
        const std::string written = JSONEncoder().encode(plain);
        if (AgentToolHandler::parseArgs(written) != parsed) __builtin_trap();
    }
    for (const char* tool : {"read_file", "write_file", "edit_file", "search_file", "validate", "apply", "get_context",
                             "focus_camera", "unknown"}) {
        const std::string result = window.handler.handleToolCall("fuzz", tool, arguments);
        if (result.empty()) __builtin_trap();
    }
    window.parked->setPendingDocuments({});
    return 0;
}
