// The assistant's view of the open part: two virtual text files in the part-description language.
// "document.dsl" is the part the window shows, printed by the language's encoder, which the model
// may read and search but never write; "workspace.dsl" is the model's scratch buffer, which it
// writes, edits, reads and searches, and which the tool handler validates and applies. Contents
// come back with line numbers so that the model can cite lines.
//
// Lines end at every line feed except one directly after a carriage return: CR LF is one character
// and splits no line. Edits count and replace whole characters (see UserText.hpp); searches ignore
// case under the user's locale.
//
// Main thread only. The workspace holds the window's editor hub weakly, so it never keeps a closed
// window's state alive; the printed document is cached until `invalidateDocumentCache`, which
// `followWindowDocument` calls at every write of the window's document (the hub's observable
// documentVersion).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class EditorHub;

// A failed workspace operation; its description is the text the model sees after "Error: ".
class AgentWorkspaceError : public ZintrelError {
public:
    // A path other than the two file names, as given.
    struct InvalidPath {
        std::string path;
        bool operator==(const InvalidPath&) const = default;
    };
    struct StringNotFound {
        std::string text;
        bool operator==(const StringNotFound&) const = default;
    };
    struct StringNotUnique {
        std::string text;
        std::int64_t count = 0;
        bool operator==(const StringNotUnique&) const = default;
    };
    // "document.dsl" written or edited.
    struct ReadOnly {
        bool operator==(const ReadOnly&) const = default;
    };
    // No editor state, or no current part to print.
    struct NoDocument {
        bool operator==(const NoDocument&) const = default;
    };
    // "workspace.dsl" used before anything was written to it.
    struct WorkspaceEmpty {
        bool operator==(const WorkspaceEmpty&) const = default;
    };
    using Case = std::variant<InvalidPath, StringNotFound, StringNotUnique, ReadOnly, NoDocument, WorkspaceEmpty>;

    explicit AgentWorkspaceError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const AgentWorkspaceError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

class AgentWorkspace {
public:
    static constexpr std::string_view documentPath = "document.dsl";
    static constexpr std::string_view workspacePath = "workspace.dsl";

    explicit AgentWorkspace(std::weak_ptr<EditorHub> editorHub);

    // The printed part may no longer match the current one: drop it, print again at the next use.
    void invalidateDocumentCache();
    // From now on the workspace drops its printed part after every later write of its window's
    // document, told by the hub's documentVersion, for as long as the workspace and the hub live.
    static void followWindowDocument(const std::shared_ptr<AgentWorkspace>& workspace);

    // Every operation below either returns the text for the model or throws AgentWorkspaceError,
    // changing nothing (a failed refresh of the printed document leaves it to be printed again).
    // A path names a file only when it equals one of the two names exactly.

    // The numbered content of a file.
    std::string readFile(std::string_view path);
    // Replaces the buffer with `content` (the empty text too: an empty buffer counts as written) and
    // returns it numbered.
    std::string writeFile(std::string_view path, std::string content);
    // Replaces the one occurrence of `oldString` in the buffer and returns the whole buffer
    // numbered. An empty `oldString` is never found.
    std::string editFile(std::string_view path, std::string_view oldString, std::string_view newString);
    // The lines containing `pattern` (ignoring case), each with one line of context either side,
    // blocks separated by "---"; "No matches found for \"<pattern>\"" when none does.
    std::string searchFile(std::string_view path, std::string_view pattern);
    // The unnumbered content of a file, for validating and applying; nothing where reading would
    // fail (no buffer, no part to print, a path naming no file).
    std::optional<std::string> rawContent(std::string_view path);
    // Drops the buffer; the printed document stays.
    void reset();

    // The buffer itself, absent until the first write.
    const std::optional<std::string>& workspace() const { return workspace_; }
    bool isDocumentCacheDirty() const { return documentCacheDirty_; }

    // "1 | text" for each line (numbers padded on the right to the width of the last one), joined
    // by line feeds; the empty text is one empty line.
    static std::string addLineNumbers(std::string_view text);
    // The text's lines as the numbering and the search see them.
    static std::vector<std::string_view> splitLines(std::string_view text);

private:
    // Prints the current part when the cache is dirty; throws noDocument when there is none.
    const std::string& refreshedDocument();
    // The buffer, or workspaceEmpty.
    const std::string& writtenWorkspace() const;

    std::optional<std::string> documentCache_;
    bool documentCacheDirty_ = true;
    std::weak_ptr<EditorHub> editorHub_;
    std::optional<std::string> workspace_;
};

}  // namespace zintrel
