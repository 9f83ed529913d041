// The window's file dialogs on Qt: QFileDialog, run modally over the active window. The dialog's
// title carries the request's message; its filter lists the allowed extensions ("Zintrel documents
// (*.zpart *.zassembly *.zdrawing *.zintrel)" for the four document kinds). A dialog whose window
// closes while it is open (its event loop runs the closing and the application's quit) goes with
// the window and answers as cancelled.
#pragma once

#include <QString>

#include "SharedUIModel/UIModel/FileDialogs.hpp"

namespace zintrel {

class QtFileDialogs final : public FileDialogs {
public:
    // The dialog's name filter for the request.
    static QString nameFilter(const FileDialogRequest& request);

protected:
    std::optional<std::filesystem::path> runOpenDialog(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> runSaveDialog(const FileDialogRequest& request) override;
    std::vector<std::filesystem::path> runOpenFilesDialog(const FileDialogRequest& request) override;
};

}  // namespace zintrel
