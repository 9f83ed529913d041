// Feeds arbitrary lines to the automation bridge's request reader, as a hostile or broken client
// would send them: a line is either a request whose arguments can be read (each read failing only
// with the protocol's typed error) or refused with that error, and every reply written about it is
// one line of valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/Automation/Logic/AutomationProtocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string reply;
    try {
        const AutomationRequest request = AutomationRequest::parse(line);
        for (const char* name : {"name", "text", "path", "sequence", "state", "showing"}) {
            try {
                (void)request.optionalText(name);
                (void)request.nullableText(name);
            } catch (const AutomationError&) {
            }
        }
        try {
            (void)request.integer("window", -1);
            (void)request.integer("timeoutMs", 10000);
        } catch (const AutomationError&) {
        }
        if (const auto value = request.arguments.find("value"); value != request.arguments.end()) {
            reply = automationReply(request.id, {{"value", automationValueText(*value)}});
        } else {
            reply = automationReply(request.id, request.arguments);
        }
    } catch (const AutomationError& error) {
        reply = automationFailure(0, error.what());
    }
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || reply.find('\n') != std::string::npos) std::abort();
    return 0;
}
