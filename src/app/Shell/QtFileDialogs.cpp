#include "QtFileDialogs.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace zintrel {
namespace {

QString title(const FileDialogRequest& request, const char* fallback) {
    return request.message.empty() ? QString(fallback) : QString::fromStdString(request.message);
}

std::optional<std::filesystem::path> answer(const QString& chosen) {
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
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
    return answer(QFileDialog::getOpenFileName(QApplication::activeWindow(), title(request, "Open"), QString(),
                                               nameFilter(request)));
}

std::vector<std::filesystem::path> QtFileDialogs::runOpenFilesDialog(const FileDialogRequest& request) {
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : QFileDialog::getOpenFileNames(QApplication::activeWindow(), title(request, "Open"),
                                                            QString(), nameFilter(request))) {
        chosen.emplace_back(file.toStdString());
    }
    return chosen;
}

std::optional<std::filesystem::path> QtFileDialogs::runSaveDialog(const FileDialogRequest& request) {
    return answer(QFileDialog::getSaveFileName(QApplication::activeWindow(), title(request, "Save"),
                                               QString::fromStdString(request.proposedName), nameFilter(request)));
}

}  // namespace zintrel
