#include "app/Shell/QtFileDialogs.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace zintrel {
namespace {

QString title(const FileDialogRequest& request, const char* fallback) {
    return request.message.empty() ? QString(fallback) : QString::fromStdString(request.message);
}

// What a dialog is asked with besides the request: its title when the request has no message, what
// may be chosen, and what it proposes (a file name for a save).
struct DialogKind {
    const char* fallbackTitle;
    QFileDialog::FileMode fileMode;
    QFileDialog::AcceptMode acceptMode;
    QString proposed;
};

// Runs a file dialog modally over the active window and returns the local files chosen, none when it
// was cancelled. Qt's static helpers keep their dialog on the stack, but the dialog's event loop runs
// everything else too, among it the closing of the window (which deletes the dialog with its other
// children) and the application's quit: this dialog lives on the heap, and one that went while open
// answers nothing. Everything else is as those helpers set it up (the options left at Qt's
// defaults, local files only).
std::vector<std::filesystem::path> runDialog(const FileDialogRequest& request, const DialogKind& kind) {
    const QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title(request, kind.fallbackTitle),
                                                         kind.proposed, QtFileDialogs::nameFilter(request));
    dialog->setFileMode(kind.fileMode);
    dialog->setAcceptMode(kind.acceptMode);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (dialog.isNull()) return {};
    std::vector<std::filesystem::path> chosen;
    if (accepted) {
        for (const QUrl& url : dialog->selectedUrls()) {
            if (url.isLocalFile()) chosen.emplace_back(url.toLocalFile().toStdString());
        }
    }
    delete dialog.data();
    return chosen;
}

std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> chosen) {
    if (chosen.empty() || chosen.front().empty()) return std::nullopt;
    return std::move(chosen.front());
}

}  // namespace

QString QtFileDialogs::nameFilter(const FileDialogRequest& request) {
    if (request.allowedExtensions.empty()) return "All files (*)";
    QStringList patterns;
    for (const std::string& extension : request.allowedExtensions) patterns << "*." + QString::fromStdString(extension);
    QString kind;
    if (request.allowedExtensions == documentExtensions()) {
        kind = "Zintrel documents";
    } else if (request.allowedExtensions == imageExtensions()) {
        kind = "Images";
    } else if (request.allowedExtensions == std::vector<std::string>{"zpart"}) {
        kind = "Part documents";
    } else if (request.allowedExtensions == std::vector<std::string>{"zassembly"}) {
        kind = "Assembly documents";
    } else {
        kind = "Files";
    }
    return kind + " (" + patterns.join(' ') + ")";
}

std::optional<std::filesystem::path> QtFileDialogs::runOpenDialog(const FileDialogRequest& request) {
    return first(runDialog(request, {"Open", QFileDialog::ExistingFile, QFileDialog::AcceptOpen, QString()}));
}

std::vector<std::filesystem::path> QtFileDialogs::runOpenFilesDialog(const FileDialogRequest& request) {
    return runDialog(request, {"Open", QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, QString()});
}

std::optional<std::filesystem::path> QtFileDialogs::runSaveDialog(const FileDialogRequest& request) {
    return first(runDialog(request, {"Save", QFileDialog::AnyFile, QFileDialog::AcceptSave,
                                     QString::fromStdString(request.proposedName)}));
}

}  // namespace zintrel
