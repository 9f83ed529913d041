/*
 * Serves two texts under fixed names: a buffer that is written and edited here, and a print of the
 * window's current part, made on demand and kept until the document changes. Each file operation
 * first maps its path to one of the two, and what cannot be served is thrown as an
 * AgentWorkspaceError carrying its finished message. Results of reading, writing and editing are
 * numbered for the model, while rawContent hands out the bare text and signals absence by an empty
 * optional. The change tracking starts only once followWindowDocument has been called.
 */
#include "SharedUIModel/Agent/AgentWorkspace.hpp"

#include <utility>

#include "SharedUIModel/Agent/UserText.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"

namespace zintrel {

namespace {

// One lambda per case, so a new case without a message does not compile. Visiting needs one common
// return type, which is why the plain literals are wrapped in std::string.
std::string describe(const AgentWorkspaceError::Case& value) {
    using E = AgentWorkspaceError;
    return std::visit(
        Overloaded{
            [](const E::InvalidPath& e) {
                return "Invalid path: \"" + e.path + "\". Valid paths are: document.dsl, workspace.dsl";
            },
            [](const E::StringNotFound& e) { return "String not found in workspace: \"" + e.text + "\""; },
            [](const E::StringNotUnique& e) {
                return "String appears " + std::to_string(e.count) +
                       " times in workspace. Provide more context to make the match unique: \"" + e.text + "\"";
            },
            [](const E::ReadOnly&) { return std::string("document.dsl is read-only. Use workspace.dsl for editing."); },
            [](const E::NoDocument&) { return std::string("No document is currently open."); },
            [](const E::WorkspaceEmpty&) {
                return std::string("workspace.dsl is empty. Use write_file to create content first.");
            },
        },
        value);
}

enum class VirtualFile : std::uint8_t { document, workspace, none };

VirtualFile fileNamed(std::string_view path) {
    if (path == AgentWorkspace::documentPath) return VirtualFile::document;
    if (path == AgentWorkspace::workspacePath) return VirtualFile::workspace;
    return VirtualFile::none;
}

// Marked noreturn so that callers can end with it after their switch, without a return value.
[[noreturn]] void throwInvalidPath(std::string_view path) {
    throw AgentWorkspaceError(AgentWorkspaceError::InvalidPath{std::string(path)});
}

// Zero still counts as one digit. For 250 the value goes 250, 25, 2 and the result is 3.
std::size_t decimalDigits(std::size_t value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

}  // namespace

// The base is initialised before the member, so the message is made from the value before it is
// moved away.
AgentWorkspaceError::AgentWorkspaceError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

AgentWorkspace::AgentWorkspace(std::weak_ptr<EditorHub> editorHub) : editorHub_(std::move(editorHub)) {}

// Flag and text go together: the next read has to print the part anew or fail, and cannot fall
// back on the old text. The workspace buffer is not touched.
void AgentWorkspace::invalidateDocumentCache() {
    documentCacheDirty_ = true;
    documentCache_.reset();
}

void AgentWorkspace::followWindowDocument(const std::shared_ptr<AgentWorkspace>& workspace) {
    const std::shared_ptr<EditorHub> hub = workspace->editorHub_.lock();
    if (!hub) return;
    // Reading the version is what registers the interest; its value is not needed. The callback
    // holds the workspace weakly, so tracking does not keep it alive.
    withTracking([&hub] { (void)hub->sceneSwitching().documentVersion(); },
                 [weak = std::weak_ptr<AgentWorkspace>(workspace)] {
                     const std::shared_ptr<AgentWorkspace> alive = weak.lock();
                     if (!alive) return;
                     // The callback sets up the tracking again itself, so that changes after this
                     // one are followed too.
                     followWindowDocument(alive);
                     alive->invalidateDocumentCache();
                 });
}

// The returned reference points into the cache and ends with the next invalidation. With a clean
// cache the hub is not asked at all.
const std::string& AgentWorkspace::refreshedDocument() {
    if (documentCacheDirty_) {
        // Once printed, the text is kept even when the window's state goes away later: it is
        // still what the model was shown last.
        const std::shared_ptr<EditorHub> hub = editorHub_.lock();
        if (!hub) throw AgentWorkspaceError(AgentWorkspaceError::NoDocument{});
        const std::optional<DOdi::PartV1_0> part = hub->currentPart();
        if (!part) throw AgentWorkspaceError(AgentWorkspaceError::NoDocument{});
        documentCache_ = DSLPRepEncoder::encode(*part, EncodingOptions::defaultOptions());
        // Cleared only after the print succeeded, so a failed attempt leaves the cache dirty and
        // the next call tries again.
        documentCacheDirty_ = false;
    }
    if (!documentCache_) throw AgentWorkspaceError(AgentWorkspaceError::NoDocument{});
    return *documentCache_;
}

// Only a buffer that was never written, or was reset, counts as empty here. One written with an
// empty text is returned as such.
const std::string& AgentWorkspace::writtenWorkspace() const {
    if (!workspace_) throw AgentWorkspaceError(AgentWorkspaceError::WorkspaceEmpty{});
    return *workspace_;
}

std::string AgentWorkspace::readFile(std::string_view path) {
    switch (fileNamed(path)) {
        case VirtualFile::document: return addLineNumbers(refreshedDocument());
        case VirtualFile::workspace: return addLineNumbers(writtenWorkspace());
        case VirtualFile::none: break;
    }
    throwInvalidPath(path);
}

std::string AgentWorkspace::writeFile(std::string_view path, std::string content) {
    switch (fileNamed(path)) {
        case VirtualFile::document: throw AgentWorkspaceError(AgentWorkspaceError::ReadOnly{});
        // The old content is replaced whole. The answer is made from the stored text because the
        // parameter has been moved from.
        case VirtualFile::workspace: workspace_ = std::move(content); return addLineNumbers(*workspace_);
        case VirtualFile::none: break;
    }
    throwInvalidPath(path);
}

// All checks come before the assignment, so a refused edit leaves the buffer unchanged.
std::string AgentWorkspace::editFile(std::string_view path, std::string_view oldString, std::string_view newString) {
    switch (fileNamed(path)) {
        case VirtualFile::document: throw AgentWorkspaceError(AgentWorkspaceError::ReadOnly{});
        case VirtualFile::none: throwInvalidPath(path);
        case VirtualFile::workspace: break;
    }
    const std::string& buffer = writtenWorkspace();
    // An empty string would be "found" everywhere or nowhere; it names no place to edit.
    const CharacterOccurrences found = findWholeCharacterOccurrences(buffer, oldString);
    if (found.count == 0) throw AgentWorkspaceError(AgentWorkspaceError::StringNotFound{std::string(oldString)});
    if (found.count > 1) {
        throw AgentWorkspaceError(
            AgentWorkspaceError::StringNotUnique{std::string(oldString), static_cast<std::int64_t>(found.count)});
    }
    // Built apart because buffer refers to the very text being replaced. With "a=1;" and "1" to
    // become "20", the match is at 2: "a=" is kept, "20" added, then the rest from 3, giving
    // "a=20;".
    std::string edited;
    edited.reserve(buffer.size() - oldString.size() + newString.size());
    edited.append(buffer, 0, found.firstOffset);
    edited.append(newString);
    edited.append(buffer, found.firstOffset + oldString.size());
    workspace_ = std::move(edited);
    return addLineNumbers(*workspace_);
}

// Text and lines are views into the cache or the buffer, neither of which is changed before the
// result is complete.
std::string AgentWorkspace::searchFile(std::string_view path, std::string_view pattern) {
    std::string_view text;
    switch (fileNamed(path)) {
        case VirtualFile::document: text = refreshedDocument(); break;
        case VirtualFile::workspace: text = writtenWorkspace(); break;
        case VirtualFile::none: throwInvalidPath(path);
    }
    const std::vector<std::string_view> lines = splitLines(text);
    const std::size_t count = lines.size();
    const CaseInsensitiveMatcher matcher(pattern);
    std::string result;
    bool any = false;
    // Puts the line break before each line but the first, so the result has none at its end.
    const auto appendLine = [&result, &any](std::string_view line) {
        if (any) result += '\n';
        any = true;
        result += line;
    };
    for (std::size_t n = 1; n <= count; ++n) {
        if (!matcher.matches(lines[n - 1])) continue;
        // Blocks of neighbouring matches overlap and are never merged: each match shows its own
        // context, so every marked line has both its neighbours beside it.
        for (std::size_t m = n > 1 ? n - 1 : 1; m <= std::min(n + 1, count); ++m) {
            std::string line = m == n ? "> " : "  ";
            line += std::to_string(m);
            line += " | ";
            line += lines[m - 1];
            appendLine(line);
        }
        if (n + 1 < count) appendLine("---");
    }
    // A match prints at least its own line, so the flag is still unset only when nothing matched.
    if (!any) return "No matches found for \"" + std::string(pattern) + "\"";
    return result;
}

// Returns a copy, which later edits do not affect. The reason for a missing document is dropped,
// and the caller words its own message.
std::optional<std::string> AgentWorkspace::rawContent(std::string_view path) {
    switch (fileNamed(path)) {
        case VirtualFile::document:
            try {
                return refreshedDocument();
            } catch (const AgentWorkspaceError&) {
                return std::nullopt;
            }
        case VirtualFile::workspace: return workspace_;
        case VirtualFile::none: break;
    }
    return std::nullopt;
}

void AgentWorkspace::reset() { workspace_.reset(); }

// The views are good only while the text lives. There is always at least one line: an empty text
// gives one empty line, and "a\nb\n" gives "a", "b" and an empty third.
std::vector<std::string_view> AgentWorkspace::splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        // CR LF is one character, and not a line feed.
        if (at > 0 && text[at - 1] == '\r') continue;
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string AgentWorkspace::addLineNumbers(std::string_view text) {
    const std::vector<std::string_view> lines = splitLines(text);
    const std::size_t width = decimalDigits(lines.size());
    std::string numbered;
    // Per line, the number column plus three characters for the bar and one for the line break.
    numbered.reserve(text.size() + lines.size() * (width + 4));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) numbered += '\n';
        const std::string number = std::to_string(i + 1);
        numbered += number;
        numbered.append(width - number.size(), ' ');
        numbered += " | ";
        numbered += lines[i];
    }
    return numbered;
}

}  // namespace zintrel
