// The modal file dialogs a window asks the user through: choose one file to open, or a file to save
// to. The application runs the toolkit's dialogs behind this interface; tests script the answers.
// Extensions are lower case and without the dot; an empty list allows every file.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zintrel {

struct FileDialogRequest {
    std::vector<std::string> allowedExtensions;
    // The line the dialog shows the user ("Select a part file to link"); may be empty.
    std::string message;
    // Save dialogs: the file name proposed ("Part 1.zpart").
    std::string proposedName;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // One file chosen to open (never a folder), none when the dialog was cancelled.
    std::optional<std::filesystem::path> chooseFileToOpen(const FileDialogRequest& request);
    // A file to save to, none when cancelled. An answer without one of the allowed extensions gets
    // one appended: the proposed name's when that is allowed, else the first allowed.
    std::optional<std::filesystem::path> chooseFileToSave(const FileDialogRequest& request);

    // Files chosen to open at once (never folders), in the dialog's order; none when cancelled.
    std::vector<std::filesystem::path> chooseFilesToOpen(const FileDialogRequest& request);

    // "zpart", "zassembly", "zdrawing", "zintrel": the document files a window opens and saves.
    static const std::vector<std::string>& documentExtensions();
    // "png", "jpg", "jpeg", "gif", "webp": the images the chat attaches.
    static const std::vector<std::string>& imageExtensions();
    // The save answer completed as chooseFileToSave completes it.
    static std::filesystem::path withAllowedExtension(const std::filesystem::path& chosen, const FileDialogRequest& request);

protected:
    // The dialogs themselves, run modally; the answer as the user gave it.
    virtual std::optional<std::filesystem::path> runOpenDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> runSaveDialog(const FileDialogRequest& request) = 0;
    // A dialog that lets several files be chosen; by default the one-file dialog's answer.
    virtual std::vector<std::filesystem::path> runOpenFilesDialog(const FileDialogRequest& request);
};

// Dialogs answered from a queue instead of a person: the next answer (none: cancelled), or a
// cancel when nothing is queued. Every request is kept, in order. UI tests and the automation
// bridge script a window's dialogs with it.
class ScriptedFileDialogs final : public FileDialogs {
public:
    struct Request {
        bool save;
        FileDialogRequest request;
    };
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<Request> requests;

protected:
    std::optional<std::filesystem::path> runOpenDialog(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> runSaveDialog(const FileDialogRequest& request) override;

private:
    std::optional<std::filesystem::path> answer(bool save, const FileDialogRequest& request);
};

}  // namespace zintrel
