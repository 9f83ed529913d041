// The message box: a text field that grows with its lines, the send button (a spinner while a send
// is in flight), the attach button and a strip of thumbnails of the images going with the next
// message. Images come from the attach dialog, from a paste and from a drop onto the box; each is
// turned into a JPEG block (quality 80, translucency on white) on a worker thread, so a large photo
// leaves the box responsive, and keeps the place where it was added. Return sends; Shift+Return
// breaks the line at the caret. Its logic is `ChatInputModel`; main thread only.
//
// Named "chat.input" (the field), "chat.send", "chat.attach"; thumbnails "chat.pendingImage" with
// their remove buttons "chat.pendingImage.remove".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/Chat/Logic/ChatInputModel.hpp"

class QHBoxLayout;
class QMimeData;
class QPushButton;
class QScrollArea;

namespace zintrel {

class Conversation;
class FileDialogs;

class ChatInput : public QWidget {
public:
    // Performs a send; `done` is called once the send has ended (for a conversation, when the turn
    // it started has ended).
    using SendAction =
        std::function<void(std::string text, std::vector<ImageContent> images, std::function<void()> done)>;

    ChatInput(std::string placeholder, bool isDisabled, bool supportsImages, SendAction onSend,
              std::shared_ptr<FileDialogs> fileDialogs, QWidget* parent = nullptr);
    // Bound to a conversation: sends with the conversation's model as it is at that moment.
    static ChatInput* forConversation(const std::shared_ptr<Conversation>& conversation,
                                      std::string placeholder, bool supportsImages,
                                      std::shared_ptr<FileDialogs> fileDialogs, QWidget* parent = nullptr);
    ~ChatInput() override;

    QPlainTextEdit* field() const;
    const ChatInputModel& model() const { return model_; }
    std::string text() const;
    void setText(const std::string& text);

    // What the attach button, a paste and a drop do, callable directly.
    void openImagePicker();
    // Adds the images the data holds (image data, or files that read as images); whether it held any.
    bool addImages(const QMimeData& mime);
    void addImage(QImage image);
    void sendMessage();
    // Whether any image is still being converted.
    bool isConvertingImages() const { return model_.isConvertingImages(); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Field;
    void refresh();
    void setDragOver(bool dragOver);
    void loadImageFile(const QString& path);
    // Loads and converts an image on a worker thread into a place reserved now.
    void convertOnWorker(std::function<std::optional<QImage>()> load);
    void placeThumbnail(const UUID& id, const QImage& thumbnail);

    ChatInputModel model_;
    bool supportsImages_;
    SendAction onSend_;
    std::shared_ptr<FileDialogs> fileDialogs_;
    Field* field_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* attach_ = nullptr;
    QWidget* sendSpinner_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QHBoxLayout* thumbnails_ = nullptr;
    std::map<UUID, QWidget*> thumbnailOf_;
    bool dragOver_ = false;
    // Outlives the box in the workers' completions: they deliver only while it is alive.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zintrel
