/*
 * Runs the file dialogs through virtual hooks and tidies what they return. The save call treats an
 * empty path as a cancel and completes the name with an allowed extension, while the multi-file
 * call drops empty paths. ScriptedFileDialogs supplies the open and save hooks from a queue; its
 * multi-file call ends at the same queue, because the default multi-file hook asks the one-file
 * hook.
 */
#include "SharedUIModel/UIModel/FileDialogs.hpp"

#include <algorithm>
#include <cctype>

namespace zintrel {
namespace {

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The match is exact, so the extension must already be lower case and without its dot, as
// lowerExtension returns it. An empty list gives false here; withAllowedExtension handles that
// case before asking.
bool allows(const FileDialogRequest& request, const std::string& extension) {
    return std::find(request.allowedExtensions.begin(), request.allowedExtensions.end(), extension) !=
           request.allowedExtensions.end();
}

}  // namespace

std::optional<std::filesystem::path> FileDialogs::chooseFileToOpen(const FileDialogRequest& request) {
    return runOpenDialog(request);
}

std::optional<std::filesystem::path> FileDialogs::chooseFileToSave(const FileDialogRequest& request) {
    std::optional<std::filesystem::path> chosen = runSaveDialog(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    return withAllowedExtension(*chosen, request);
}

std::vector<std::filesystem::path> FileDialogs::chooseFilesToOpen(const FileDialogRequest& request) {
    std::vector<std::filesystem::path> chosen = runOpenFilesDialog(request);
    std::erase_if(chosen, [](const std::filesystem::path& path) { return path.empty(); });
    return chosen;
}

std::vector<std::filesystem::path> FileDialogs::runOpenFilesDialog(const FileDialogRequest& request) {
    std::optional<std::filesystem::path> chosen = runOpenDialog(request);
    if (!chosen) return {};
    return {std::move(*chosen)};
}

const std::vector<std::string>& FileDialogs::imageExtensions() {
    static const std::vector<std::string> extensions{"png", "jpg", "jpeg", "gif", "webp"};
    return extensions;
}

const std::vector<std::string>& FileDialogs::documentExtensions() {
    static const std::vector<std::string> extensions{"zpart", "zassembly", "zdrawing", "zintrel"};
    return extensions;
}

std::filesystem::path FileDialogs::withAllowedExtension(const std::filesystem::path& chosen,
                                                         const FileDialogRequest& request) {
    if (request.allowedExtensions.empty() || allows(request, lowerExtension(chosen))) return chosen;
    const std::string proposed = lowerExtension(request.proposedName);
    // front() has an element to return because an empty list has already left the method above.
    const std::string& extension = allows(request, proposed) ? proposed : request.allowedExtensions.front();
    std::filesystem::path completed = chosen;
    // Appended rather than replaced, so dots in the name survive: "Bracket 1.2" with "zpart"
    // becomes "Bracket 1.2.zpart", not "Bracket 1.zpart".
    completed += "." + extension;
    return completed;
}

// ---- Scripted answers ----

std::optional<std::filesystem::path> ScriptedFileDialogs::runOpenDialog(const FileDialogRequest& request) {
    return answer(false, request);
}

std::optional<std::filesystem::path> ScriptedFileDialogs::runSaveDialog(const FileDialogRequest& request) {
    return answer(true, request);
}

std::optional<std::filesystem::path> ScriptedFileDialogs::answer(bool save, const FileDialogRequest& request) {
    // Recorded before the queue is looked at, so a request that ends as a cancel is kept too.
    requests.push_back({save, request});
    if (answers.empty()) return std::nullopt;
    // A queued nullopt is a scripted cancel and uses up one entry, unlike the cancel from an empty
    // queue.
    std::optional<std::filesystem::path> next = std::move(answers.front());
    answers.pop_front();
    return next;
}

}  // namespace zintrel
