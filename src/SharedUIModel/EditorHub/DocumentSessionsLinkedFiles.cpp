// The sessions section's answers about the linked files: where the file behind a linked entry
// lies, the save state of a linked file's session, and why an edit of a linked file's part is
// refused.
#include "SharedUIModel/EditorHub/DocumentSessions.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"

namespace zintrel {

namespace fs = std::filesystem;

std::optional<fs::path> DocumentSessions::findLinkedURL(const DOdi::Assembly& assembly, const UUID& id, const fs::path& baseDir) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            if (std::optional<fs::path> found = findLinkedURL(*sub->assembly, id, baseDir)) return found;
        } else if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry.kind)) {
            if (entry.id() == id || link->reference.partId == id)
                return FileIOActor::linkedFileURL(baseDir, link->reference.relativePath);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> DocumentSessions::linkedFileURL(const UUID& id) const {
    const std::shared_ptr<OpenFileSession>& session = primarySession();
    if (!session || !session->filePath()) return std::nullopt;
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    if (assembly == nullptr) return std::nullopt;
    return findLinkedURL(*assembly, id, session->filePath()->parent_path());
}

namespace {

// Why an edit of a linked file's part is refused: another window edits it, or the session says
// why it may not be written (its lock cannot be written, the user may not write the file).
std::string lockedLinkedFileText(const OpenFileSession& session) {
    const auto& reason = session.readOnlyReason();
    if (reason && reason->cause != OpenFileSession::ReadOnlyReason::Cause::lockHeldByOther) return reason->text;
    const std::string name = session.filePath() ? session.filePath()->filename().string() : session.part().name;
    return "\"" + name + "\" is being edited in another window of Zintrel, so it cannot be changed here. Close it "
           "there to edit it in this assembly.";
}

}  // namespace

void DocumentSessions::refuseEditOf(const OpenFileSession& session) { setLastEditRefusal(lockedLinkedFileText(session)); }

std::optional<std::string> DocumentSessions::editedLinkedFileRefusal() const {
    const std::optional<UUID> linkedId = editingLinkedPartId();
    if (!linkedId) return std::nullopt;
    const OpenFileSession* session = editorhub::linkedSession(linkedSessions(), *linkedId);
    if (session == nullptr || !session->isReadOnly()) return std::nullopt;
    return lockedLinkedFileText(*session);
}

SaveStatus DocumentSessions::saveStatus(const UUID& linkedPartId) const {
    const OpenFileSession* session = editorhub::linkedSession(linkedSessions(), linkedPartId);
    return session != nullptr ? session->saveStatus() : SaveStatus::saved();
}

}  // namespace zintrel
