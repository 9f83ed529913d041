// The message box's logic, toolkit-free: the images attached to the next message, whether a message
// can be sent, the send itself (trimmed text and images leave the box at once) and the Return key.
//
// An image is attached in two steps: `reserveImage` gives it its place at once (the order in which
// the user added images is the order they are sent in), and `fillImage` brings its converted block
// when the conversion, which may run elsewhere, has finished; a conversion that failed drops its
// place. While any attached image is still converting the message is held (cannot be sent): sending
// then would leave that image behind.
//
// Shift+Return inserts its line break at the caret: a line break added at the end of the text
// instead would scramble a message being edited in the middle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelChat/Messages.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

class ChatInputModel {
public:
    struct PendingImage {
        UUID id;
        std::optional<ImageContent> imageContent;  // none while converting
    };

    struct Outgoing {
        std::string text;  // trimmed; may be empty when images go
        std::vector<ImageContent> images;
    };

    enum class ReturnKey : std::uint8_t {
        notHandled,        // the field's own handling goes on (nothing could be sent)
        send,              // the caller sends (`send`) and the key is handled
        insertedLineBreak  // Shift+Return: the text has a line feed at the caret; nothing is sent
    };

    explicit ChatInputModel(bool isDisabled = false) : isDisabled_(isDisabled) {}

    const std::vector<PendingImage>& pendingImages() const { return pendingImages_; }
    bool isSending() const { return isSending_; }
    bool isDisabled() const { return isDisabled_; }
    bool isConvertingImages() const;

    // Nothing to send (blank text and no image), disabled, a send in flight, or an image still
    // converting.
    bool cannotSend(std::string_view text) const;

    // Takes the message out of the box: the trimmed text and the converted images, in order; the
    // text is emptied, the images go and the box is sending until `finishSending`. Nothing (and no
    // change) when it cannot send.
    std::optional<Outgoing> send(std::string& text);
    void finishSending() { isSending_ = false; }

    // Return pressed with the caret at byte `caret` of `text`.
    ReturnKey handleReturn(std::string& text, std::size_t& caret, bool shift) const;

    // A place for an image being converted, at the end of the list.
    UUID reserveImage();
    // The converted image for the place, or nothing when the conversion failed (the place goes).
    // A place removed or sent meanwhile is not brought back.
    void fillImage(const UUID& id, std::optional<ImageContent> imageContent);
    // Removes every image with the id, keeping the order of the rest.
    void removeImage(const UUID& id);

    // White space and line breaks at both ends removed.
    static std::string trimmed(std::string_view text);

private:
    std::vector<PendingImage> pendingImages_;
    bool isSending_ = false;
    bool isDisabled_ = false;
};

}  // namespace zintrel
