// Random sequences of workspace operations read from the input, checking after each one what must
// hold whatever the text: the numbered text has as many lines as the buffer, each "n | line" with
// the buffer's own line; a refused edit leaves the buffer byte for byte; an accepted one replaced
// exactly one place; a search answers only marked lines, context lines and separators.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SharedUIModel/Agent/AgentWorkspace.hpp"

namespace zintrel {
namespace {

// Reads the input as operations: one byte picks the operation, then length-prefixed texts.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return done() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
    std::string text() {
        // The length byte is read first: the room left is counted after it (the order in which a
        // call's arguments are evaluated is the compiler's choice).
        const std::uint8_t wanted = byte();
        const std::size_t length = std::min<std::size_t>(wanted, bytes_.size() - std::min(at_, bytes_.size()));
        std::string piece(bytes_.substr(at_, length));
        at_ += length;
        return piece;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void checkNumbered(const std::string& numbered, const std::string& buffer) {
    const std::vector<std::string_view> lines = AgentWorkspace::splitLines(buffer);
    const std::vector<std::string_view> shown = AgentWorkspace::splitLines(numbered);
    if (shown.size() != lines.size()) __builtin_trap();
    const std::size_t width = std::to_string(lines.size()).size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t bar = width + 3;  // the number padded to the width, then " | "
        if (shown[i].size() < bar || shown[i].substr(width, 3) != " | ") __builtin_trap();
        if (shown[i].substr(bar) != lines[i]) __builtin_trap();
    }
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    Reader reader(std::string_view(reinterpret_cast<const char*>(data), size));
    AgentWorkspace workspace({});
    while (!reader.done()) {
        const std::uint8_t operation = reader.byte() % 5;
        const std::optional<std::string> before = workspace.rawContent("workspace.dsl");
        try {
            switch (operation) {
                case 0: {
                    const std::string content = reader.text() + reader.text();
                    checkNumbered(workspace.writeFile("workspace.dsl", content), content);
                    break;
                }
                case 1: {
                    const std::string oldString = reader.text();
                    const std::string newString = reader.text();
                    const std::string numbered = workspace.editFile("workspace.dsl", oldString, newString);
                    const std::string after = *workspace.rawContent("workspace.dsl");
                    checkNumbered(numbered, after);
                    if (after.size() + oldString.size() != before->size() + newString.size()) __builtin_trap();
                    break;
                }
                case 2: {
                    const std::string pattern = reader.text();
                    const std::string found = workspace.searchFile("workspace.dsl", pattern);
                    if (found.rfind("No matches found for \"", 0) != 0) {
                        for (std::string_view line : AgentWorkspace::splitLines(found)) {
                            if (line != "---" && line.rfind("> ", 0) != 0 && line.rfind("  ", 0) != 0) __builtin_trap();
                        }
                    }
                    break;
                }
                case 3: checkNumbered(workspace.readFile("workspace.dsl"), *before); break;
                case 4: workspace.reset(); break;
            }
        } catch (const AgentWorkspaceError&) {
            if (workspace.rawContent("workspace.dsl") != before) __builtin_trap();
        }
    }
    return 0;
}
