// The message list of a window's chat: one bubble per message of the conversation (the user's on
// the right in blue, the assistant's and the system's on the left on a tint), each with its images
// as thumbnails that open full size in a sheet, its text as inline Markdown, one card per tool call
// and "Thinking..." while an assistant message is still empty. The list follows the newest message
// while it streams; opened on a restored conversation it starts at the top.
//
// Bubbles are built only in and near the visible area (a place of estimated height stands for each
// other message until it scrolls near), and a change of the messages updates only the bubbles whose
// message changed, so a long conversation opens at once and a streaming reply costs one bubble per
// update. Views refresh at most once per event-loop turn. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "ZintrelChat/ConversationMessage.hpp"
#include "app/Chat/Logic/ConversationScrollRule.hpp"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace zintrel {

class ChatViewModel;
class Conversation;
class EditorHub;
class ViewBinding;
class CADToolCallView;

// Opens a link of a message (the system's browser); only web and mail links reach it.
using ChatLinkOpener = std::function<void(const std::string& url)>;

// The full-size image in a sheet over the window: "Done" at the top right, the image scaled to fit
// (nothing when it does not decode), at least 400 x 400.
class CADExpandedImageView : public QDialog {
public:
    CADExpandedImageView(const ImageContent& imageContent, QWidget* parent);
    bool hasImage() const { return hasImage_; }

private:
    bool hasImage_ = false;
};

// The thumbnails of one message's images in a row; a tap opens the image's sheet (one per row).
class CADMessageImagesView : public QWidget {
public:
    CADMessageImagesView(std::vector<ImageContent> images, QWidget* parent);
    const std::vector<ImageContent>& images() const { return images_; }
    // The sheet open now, if any.
    CADExpandedImageView* expandedImage() const { return sheet_; }
    void expand(std::size_t index);

private:
    std::vector<ImageContent> images_;
    QPointer<CADExpandedImageView> sheet_;
};

class CADMessageBubble : public QWidget {
public:
    CADMessageBubble(const ConversationMessage& message, std::weak_ptr<ChatViewModel> chatViewModel,
                     std::weak_ptr<EditorHub> editorHub, ChatLinkOpener openLink, QWidget* parent);
    // Updates what changed since the message was last shown.
    void setMessage(const ConversationMessage& message);

    // The text bubble, and its labels, one per block of the text.
    QWidget* textBubble() const { return text_; }
    const std::vector<QLabel*>& blockLabels() const { return blockLabels_; }
    QWidget* thinking() const { return thinking_; }
    CADMessageImagesView* imagesView() const { return images_; }
    const std::vector<CADToolCallView*>& cards() const { return cards_; }

private:
    std::weak_ptr<ChatViewModel> chatViewModel_;
    std::weak_ptr<EditorHub> editorHub_;
    QVBoxLayout* column_ = nullptr;
    CADMessageImagesView* images_ = nullptr;
    std::vector<std::string> imageIds_;
    QWidget* text_ = nullptr;
    QHBoxLayout* textRow_ = nullptr;  // the text bubble's row in the column
    QVBoxLayout* blocks_ = nullptr;
    std::vector<QLabel*> blockLabels_;
    std::vector<std::string> blockTexts_;
    QColor foreground_;
    ChatLinkOpener openLink_;
    std::string shownContent_;
    std::vector<CADToolCallView*> cards_;
    QWidget* thinking_ = nullptr;
};

class CADConversationView : public QScrollArea {
public:
    CADConversationView(std::shared_ptr<Conversation> conversation,
                        std::weak_ptr<ChatViewModel> chatViewModel,
                        std::weak_ptr<EditorHub> editorHub, ChatLinkOpener openLink,
                        QWidget* parent = nullptr);
    ~CADConversationView() override;

    // The bubble of the message at `index`, when built.
    CADMessageBubble* bubble(std::size_t index) const;
    std::size_t messageCount() const { return places_.size(); }
    std::size_t builtBubbleCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // What a built bubble shows, to tell whether its message changed.
    struct Shown {
        std::string content;
        std::size_t imageCount = 0;
        std::vector<std::tuple<std::string, std::size_t, std::optional<std::string>, bool>> toolCalls;
        bool isStreaming = false;
        bool operator==(const Shown&) const = default;
        static Shown of(const ConversationMessage& message);
    };
    struct Place {
        UUID id;
        QWidget* holder;
        CADMessageBubble* bubble = nullptr;
        Shown shown;
    };

    void sync();
    void buildNearVisible();
    void build(Place& place, const ConversationMessage& message);
    void scrollToLast();

    std::shared_ptr<Conversation> conversation_;
    std::weak_ptr<ChatViewModel> chatViewModel_;
    std::weak_ptr<EditorHub> editorHub_;
    ChatLinkOpener openLink_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<Place> places_;
    // Made at the first look at the messages, which never scrolls.
    std::optional<ConversationScrollRule> scrollRule_;
    bool buildQueued_ = false;
    // Scrolled to the last message and not scrolled by the user since: the list stays at the bottom.
    bool followsBottom_ = false;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
