// Feeds arbitrary bytes as a part name to the auto-save file name: whatever the name, the file lies
// directly in the auto-save folder (no "/", no NUL, no leading "." that would hide it or climb out),
// fits the file system with room for an atomic save's scratch name, and ends in the session's tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SharedUIModel/FileSessions/OpenFileSession.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string partName(reinterpret_cast<const char*>(data), size);
    const UUID session = *UUID::fromString("0123ABCD-0000-4000-8000-000000000000");
    const std::string name = OpenFileSession::autoSaveFileName(partName, session);
    const std::string tag = "-0123ABCD.zpart";
    if (name.size() <= tag.size() || name.compare(name.size() - tag.size(), tag.size(), tag) != 0) std::abort();
    if (name.size() > 150 + tag.size()) std::abort();
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name.front() == '.') std::abort();
    const std::filesystem::path folder = "/data/Zintrel/AutoSave";
    const std::filesystem::path file = (folder / name).lexically_normal();
    if (file.parent_path() != folder) std::abort();
    // The kept part of the name is the start of the given name, character for character, apart
    // from the replaced bytes.
    const std::string kept = name.substr(0, name.size() - tag.size());
    if (kept != "Untitled" || !partName.empty()) {
        if (kept.size() > partName.size()) std::abort();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] != partName[i] && kept[i] != '_') std::abort();
        }
    }
    return 0;
}
