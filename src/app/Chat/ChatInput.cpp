/*
 * Takes the text and images of a chat message and hands them to a send action. The model holds the
 * pending images and the sending state, the field holds the text, and refresh() derives the look
 * of the box from both, so it has to follow each change of either. Images come in by picker, paste
 * or drop and meet in convertOnWorker(), which reserves a place, converts on a worker and returns
 * to the main thread to fill it. sendMessage() empties the box before it calls the action, whose
 * completion ends the sending state. Late results check alive_ before they touch the box.
 */
#include "app/Chat/ChatInput.hpp"

#include <algorithm>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>

#include "SharedUIModel/UIModel/FileDialogs.hpp"
#include "ZintrelChat/Conversation.hpp"
#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "app/Chat/ChatStyle.hpp"
#include "app/Chat/ImageRoutes.hpp"

namespace zintrel {

namespace {

// In logical pixels: the picture itself is made at twice this size, 100 x 100, and drawn at a
// device pixel ratio of 2.
constexpr int attachmentThumbnailSide = 50;
constexpr int maximumFieldHeight = 200;

// The image scaled to fill the thumbnail's square, cropped, with rounded corners. Pure, so a worker
// makes it.
QImage thumbnailOf(const QImage& image) {
    // Expanding makes the shorter side fit and lets the longer one stick out: an image of 400 x
    // 200 becomes 200 x 100.
    const QImage scaled = image.scaled(attachmentThumbnailSide * 2, attachmentThumbnailSide * 2,
                                       Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage square(attachmentThumbnailSide * 2, attachmentThumbnailSide * 2,
                  QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the clip are never painted.
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(square.rect()), 12, 12);
    painter.setClipPath(clip);
    // Centres the scaled image, so the excess is cut evenly. With 200 x 100 on the 100 x 100
    // square the offset is -50, 0, and 50 pixels are lost on each side.
    painter.drawImage(
        QPointF((square.width() - scaled.width()) / 2.0, (square.height() - scaled.height()) / 2.0), scaled);
    painter.end();
    // Set after painting: with the ratio already in place the painter would count in logical units
    // and everything above would come out twice as large.
    square.setDevicePixelRatio(2);
    return square;
}

// A local file the data names that reads as an image.
bool isImageFile(const QUrl& url) {
    return url.isLocalFile() && !QImageReader::imageFormat(url.toLocalFile()).isEmpty();
}

// Looks without loading: raw image data counts at once, otherwise one readable image file among
// the URLs is enough. The drag handlers use it to decide who gets the event.
bool holdsImage(const QMimeData& data) {
    if (data.hasImage()) return true;
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), isImageFile);
}

}  // namespace

// The text field: Return sends, Shift+Return breaks the line at the caret, and pasted images go to
// the box.
class ChatInput::Field : public QPlainTextEdit {
public:
    // Tab moves the focus on instead of typing a tab character.
    explicit Field(ChatInput& box) : QPlainTextEdit(&box), box_(box) { setTabChangesFocus(true); }

protected:
    // Only the two Return keys are special, and the model decides what they do.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        std::string text = box_.text();
        QTextCursor cursor = textCursor();
        // The caret as a byte offset of the UTF-8 text.
        std::size_t caret = static_cast<std::size_t>(toPlainText().left(cursor.position()).toUtf8().size());
        // The offset counts bytes, not characters: with the caret after "aé" the cursor position
        // is 2 but the offset is 3. Text and caret are local copies that are not written back, so
        // each case below acts on the field itself.
        switch (box_.model_.handleReturn(text, caret, (event->modifiers() & Qt::ShiftModifier) != 0)) {
            case ChatInputModel::ReturnKey::notHandled:
                QPlainTextEdit::keyPressEvent(event);
                return;
            case ChatInputModel::ReturnKey::send:
                event->accept();
                box_.sendMessage();
                return;
            case ChatInputModel::ReturnKey::insertedLineBreak:
                event->accept();
                // Inserting through the cursor replaces a selection and keeps the undo history,
                // which setting the whole text would lose. The cursor is a copy, so it is set
                // again to move the visible caret.
                cursor.insertText("\n");
                setTextCursor(cursor);
                return;
        }
    }
    bool canInsertFromMimeData(const QMimeData* source) const override {
        // Without this the base class would turn down data that holds only an image, and a paste
        // would not reach insertFromMimeData().
        return source->hasImage() || QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        // When no image was taken, the data is pasted as text.
        if (box_.addImages(*source)) return;
        QPlainTextEdit::insertFromMimeData(source);
    }
    // Images dropped on the field go to the box; text drops stay the field's.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (holdsImage(*event->mimeData())) {
            box_.dragEnterEvent(event);
        } else {
            QPlainTextEdit::dragEnterEvent(event);
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (holdsImage(*event->mimeData())) {
            event->acceptProposedAction();
        } else {
            QPlainTextEdit::dragMoveEvent(event);
        }
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override {
        // The event does not tell what was dragged, so both are informed. For the box this changes
        // nothing when its highlight is already off.
        box_.dragLeaveEvent(event);
        QPlainTextEdit::dragLeaveEvent(event);
    }
    void dropEvent(QDropEvent* event) override {
        if (holdsImage(*event->mimeData())) {
            box_.dropEvent(event);
        } else {
            QPlainTextEdit::dropEvent(event);
        }
    }

private:
    ChatInput& box_;
};

ChatInput::ChatInput(std::string placeholder, bool isDisabled, bool supportsImages, SendAction onSend,
                     std::shared_ptr<FileDialogs> fileDialogs, QWidget* parent)
    : QWidget(parent),
      model_(isDisabled),
      supportsImages_(supportsImages),
      onSend_(std::move(onSend)),
      fileDialogs_(std::move(fileDialogs)) {
    setObjectName("chat.inputBox");
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    strip_ = new QScrollArea(this);
    strip_->setObjectName("chat.pendingImages");
    // Holds a tile of 58 pixels, the 50 of the thumbnail and 8 for the overhanging remove button.
    strip_->setFixedHeight(60);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    auto* stripContent = new QWidget(strip_);
    thumbnails_ = new QHBoxLayout(stripContent);
    thumbnails_->setContentsMargins(4, 0, 4, 0);
    thumbnails_->setSpacing(8);
    // The stretch takes the spare width, so the tiles stay together at the left.
    thumbnails_->addStretch();
    strip_->setWidget(stripContent);
    column->addWidget(strip_);

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    attach_ = new QPushButton(this);
    attach_->setObjectName("chat.attach");
    attach_->setFlat(true);
    attach_->setIcon(chatStyle::icon("photo", palette().color(QPalette::ButtonText)));
    attach_->setIconSize(QSize(20, 20));
    attach_->setToolTip("Attach image");
    attach_->setVisible(supportsImages_);
    connect(attach_, &QPushButton::clicked, this, [this] { openImagePicker(); });
    row->addWidget(attach_);

    field_ = new Field(*this);
    field_->setObjectName("chat.input");
    field_->setPlaceholderText(QString::fromStdString(placeholder));
    field_->setEnabled(!isDisabled);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setStyleSheet(
        "QPlainTextEdit { background-color: " + chatStyle::css(chatStyle::secondaryTint(0.1)) +
        "; border-radius: 10px; padding: 6px; }");
    // refresh() also uses the send button, which is made further down, so the text must not be set
    // before the constructor has made it.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    row->addWidget(field_, 1);

    send_ = new QPushButton(this);
    send_->setObjectName("chat.send");
    send_->setFlat(true);
    send_->setIcon(chatStyle::icon("arrow.up.circle.fill", chatStyle::blue()));
    send_->setIconSize(QSize(24, 24));
    auto* sendLayout = new QHBoxLayout(send_);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    sendSpinner_ = chatStyle::busyIndicator(send_);
    sendLayout->addWidget(sendSpinner_, 0, Qt::AlignCenter);
    connect(send_, &QPushButton::clicked, this, [this] { sendMessage(); });
    row->addWidget(send_);
    column->addLayout(row);
    // Gives the box its first state, once every widget that refresh() uses exists.
    refresh();
}

ChatInput* ChatInput::forConversation(const std::shared_ptr<Conversation>& conversation,
                                      std::string placeholder, bool supportsImages,
                                      std::shared_ptr<FileDialogs> fileDialogs, QWidget* parent) {
    // Only the action holds the conversation. The conversation takes the message at once, starting
    // a turn or queueing it behind the running one, so the box is free again for the next message:
    // waiting for the turn's end would leave the queue out of reach (the stop button and the queued
    // badge show the turn's state).
    SendAction send = [conversation](std::string text, std::vector<ImageContent> images,
                                     std::function<void()> done) {
        conversation->send(std::move(text), std::move(images), conversation->model.get());
        // Runs before the action returns, so the sending state ends while sendMessage() is still
        // on the stack.
        done();
    };
    return new ChatInput(std::move(placeholder), false, supportsImages, std::move(send),
                         std::move(fileDialogs), parent);
}

// Completions and conversions still under way hold only a weak reference to this flag. They find
// it false or gone and leave the box alone.
ChatInput::~ChatInput() {
    *alive_ = false;
}

QPlainTextEdit* ChatInput::field() const {
    return field_;
}

std::string ChatInput::text() const {
    return field_->toPlainText().toStdString();
}

void ChatInput::setText(const std::string& text) {
    // Replacing the text emits textChanged, so refresh() follows without a call here.
    field_->setPlainText(QString::fromStdString(text));
}

void ChatInput::refresh() {
    const bool sending = model_.isSending();
    const std::string text = this->text();
    send_->setEnabled(!model_.cannotSend(text));
    // The spinner sits inside the button, so the icon makes room for it while sending.
    send_->setIcon(sending ? QIcon() : chatStyle::icon("arrow.up.circle.fill", chatStyle::blue()));
    sendSpinner_->setVisible(sending);
    attach_->setEnabled(!model_.isDisabled() && !sending);
    strip_->setVisible(!model_.pendingImages().empty());
    // The field grows with its lines up to a bound, then scrolls.
    // (The plain-text layout measures its document in lines.)
    const int documentHeight =
        static_cast<int>(field_->document()->size().height()) * field_->fontMetrics().lineSpacing() + 20;
    // With a line spacing of 17, one line gives 17 + 20 = 37 and three give 71, while twenty would
    // give 360 and are held at 200. The lower bound of 36 keeps the field usable with a small
    // font.
    field_->setFixedHeight(std::max(36, std::min(documentHeight, maximumFieldHeight)));
    // The margin keeps the child widgets off the 2 pixel border drawn during a drag.
    const int margin = dragOver_ ? 4 : 0;
    layout()->setContentsMargins(margin, margin, margin, margin);
    // The dot of the object name is escaped, since a bare one would start a class selector.
    // Selecting by name keeps the border off the child widgets.
    setStyleSheet(dragOver_
                      ? "#chat\\.inputBox { border: 2px solid " +
                            chatStyle::css(palette().color(QPalette::Highlight)) + "; border-radius: 12px; }"
                      : QString());
}

void ChatInput::sendMessage() {
    std::string text = this->text();
    std::optional<ChatInputModel::Outgoing> outgoing = model_.send(text);
    // When the model has nothing to send, text and thumbnails stay as they are.
    if (!outgoing) return;
    field_->clear();
    // Immediate deletion is fine here, because sending starts from the send button or the Return
    // key and not from a button inside a tile. A deleted widget also leaves its layout.
    for (auto& [id, thumbnail] : thumbnailOf_) delete thumbnail;
    thumbnailOf_.clear();
    refresh();
    // Called last, with the box already cleared, because the action may call its completion before
    // it returns. The completion may also come after the box is gone, but it has to come on the
    // main thread, where the box is destroyed: the flag is a plain bool without a lock.
    onSend_(std::move(outgoing->text), std::move(outgoing->images),
            [weak = std::weak_ptr<bool>(alive_), this] {
                const std::shared_ptr<bool> alive = weak.lock();
                if (!alive || !*alive) return;
                model_.finishSending();
                refresh();
            });
}

void ChatInput::openImagePicker() {
    if (!fileDialogs_) return;
    FileDialogRequest request;
    request.allowedExtensions = FileDialogs::imageExtensions();
    request.message = "Attach image";
    // The dialog's event loop may close the window, and this field with it: then the files are no one's.
    const QPointer<ChatInput> alive(this);
    // A copy of its own keeps the dialogs alive through the call even if the box, and its member
    // with it, is destroyed meanwhile.
    const std::shared_ptr<FileDialogs> dialogs = fileDialogs_;
    const std::vector<std::filesystem::path> files = dialogs->chooseFilesToOpen(request);
    if (!alive) return;
    for (const std::filesystem::path& file : files) loadImageFile(QString::fromStdString(file.string()));
}

// Tells whether the data was taken as images; on false the caller may treat it as something else.
// Image data goes before URLs, so a copy that carries both adds one image and not two. The URLs
// are tried only when the image data is absent or null.
bool ChatInput::addImages(const QMimeData& mime) {
    bool any = false;
    if (mime.hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        if (!image.isNull()) {
            addImage(image);
            any = true;
        }
    }
    if (!any && mime.hasUrls()) {
        for (const QUrl& url : mime.urls()) {
            if (!isImageFile(url)) continue;
            loadImageFile(url.toLocalFile());
            // Counts as taken once the load has started. A file that is recognised but then fails
            // to decode still gives true.
            any = true;
        }
    }
    return any;
}

void ChatInput::loadImageFile(const QString& path) {
    // Read on the worker too: a file of a large photo takes a while.
    convertOnWorker([path]() -> std::optional<QImage> {
        QImageReader reader(path);
        QImage image;
        if (!reader.read(&image)) return std::nullopt;
        return image;
    });
}

// Already decoded, so the loader just hands the image over. It still takes the worker's path for
// the conversion and the thumbnail.
void ChatInput::addImage(QImage image) {
    convertOnWorker([image = std::move(image)]() -> std::optional<QImage> { return image; });
}

void ChatInput::convertOnWorker(std::function<std::optional<QImage>()> load) {
    // The place is reserved on the main thread before the work starts, so images keep the order in
    // which they were added even when a small one is converted before a large one.
    const UUID id = model_.reserveImage();
    refresh();
    WorkerPool::shared().detach(
        [load = std::move(load), id, weak = std::weak_ptr<bool>(alive_), this](const CancellationToken&) {
            // From here to the posted call the code runs on the worker and must not use a member;
            // `this` is only passed along.
            const std::optional<QImage> image = load();
            std::optional<ImageContent> block = image ? imageContentFromImage(*image) : std::nullopt;
            // A block exists only when the image was loaded, so reading *image is valid here.
            // After a failed load or conversion the thumbnail stays null.
            QImage thumbnail = block ? thumbnailOf(*image) : QImage();
            // Back on the main thread, and only while the box is there: `this` is touched only
            // after the check, which runs on the thread that destroys the box.
            QMetaObject::invokeMethod(
                qApp,
                [weak, this, id, block = std::move(block), thumbnail = std::move(thumbnail)]() mutable {
                    const std::shared_ptr<bool> alive = weak.lock();
                    if (!alive || !*alive) return;
                    // A failure passes an empty block and makes no tile. The model is updated
                    // first, because placeThumbnail() looks the place up in its pending images.
                    model_.fillImage(id, std::move(block));
                    if (!thumbnail.isNull()) placeThumbnail(id, thumbnail);
                    refresh();
                },
                Qt::QueuedConnection);
        },
        TaskPriority::medium);
}

void ChatInput::placeThumbnail(const UUID& id, const QImage& thumbnail) {
    // A place removed or sent while converting has no thumbnail to show.
    const auto& pending = model_.pendingImages();
    if (std::none_of(pending.begin(), pending.end(), [&](const auto& image) { return image.id == id; }))
        return;
    // Has no parent yet; adding it to the strip's layout below hands it to the strip's content
    // widget.
    auto* tile = new QWidget();
    tile->setObjectName("chat.pendingImage");
    tile->setFixedSize(attachmentThumbnailSide + 8, attachmentThumbnailSide + 8);
    auto* picture = new QLabel(tile);
    picture->setPixmap(QPixmap::fromImage(thumbnail));
    picture->setGeometry(0, 8, attachmentThumbnailSide, attachmentThumbnailSide);
    auto* remove = new QPushButton(tile);
    remove->setObjectName("chat.pendingImage.remove");
    remove->setFlat(true);
    remove->setIcon(chatStyle::icon("xmark.circle.fill", QColor(0, 0, 0, 153)));
    // Covers x 40 to 58 and y 0 to 18, so the button overhangs the picture's top right corner by 8
    // pixels each way.
    remove->setGeometry(attachmentThumbnailSide - 10, 0, 18, 18);
    // Catches the id and not the tile, so the click finds the tile through the map and does
    // nothing to one that is no longer there.
    connect(remove, &QPushButton::clicked, this, [this, id] {
        model_.removeImage(id);
        if (const auto found = thumbnailOf_.find(id); found != thumbnailOf_.end()) {
            found->second->hide();  // gone at once; deleted once its button has finished
            found->second->deleteLater();
            thumbnailOf_.erase(found);
        }
        refresh();
    });
    thumbnailOf_[id] = tile;
    // The strip shows the model's order, whatever order the conversions end in.
    while (thumbnails_->count() > 0) delete thumbnails_->takeAt(0);
    // Emptying the layout deleted its items but not the tiles, which are added again here. A place
    // still converting has no tile and is skipped: if A and B are reserved and B ends first, the
    // strip shows B, then A and B.
    for (const ChatInputModel::PendingImage& image : pending) {
        if (const auto found = thumbnailOf_.find(image.id); found != thumbnailOf_.end()) {
            thumbnails_->addWidget(found->second);
            found->second->show();
        }
    }
    // The old stretch went with the other items, so the row needs a new one at its end.
    thumbnails_->addStretch();
}

void ChatInput::setDragOver(bool dragOver) {
    // Repeated events stop here and do not set the style sheet again.
    if (dragOver_ == dragOver) return;
    dragOver_ = dragOver;
    refresh();
}

void ChatInput::dragEnterEvent(QDragEnterEvent* event) {
    // An event that is not accepted leaves the drag to other widgets, and the box gets no
    // highlight.
    if (!holdsImage(*event->mimeData())) return;
    event->acceptProposedAction();
    setDragOver(true);
}

void ChatInput::dragLeaveEvent(QDragLeaveEvent*) {
    setDragOver(false);
}

void ChatInput::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to end here, whether or not an
    // image is taken.
    setDragOver(false);
    if (addImages(*event->mimeData())) event->acceptProposedAction();
}

}  // namespace zintrel
