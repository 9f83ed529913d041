/*
 * Keeps the next message's images as an ordered list of places and decides, from that list, the
 * caller's text and two flags, whether the message can go. A place is appended by reserveImage and
 * later filled or erased by id in fillImage. cannotSend is the one gate that both send and
 * handleReturn ask, and a successful send closes it until finishSending is called.
 */
#include "app/Chat/Logic/ChatInputModel.hpp"

#include <algorithm>

namespace zintrel {

namespace {

// White space and line breaks as the trim sees them: ASCII blanks and controls, and the Unicode
// spaces and separators a pasted text brings along.
std::size_t whitespaceLengthAt(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    static constexpr std::string_view multiByte[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (const std::string_view space : multiByte) {
        if (text.substr(at).starts_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string ChatInputModel::trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t length = whitespaceLengthAt(text, start);
        if (length == 0) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character, then test it.
        std::size_t last = end - 1;
        while (last > start && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
        // The space must reach exactly to the end. A blank followed by a stray continuation byte
        // gives a length of 1 against a distance of 2, so the trim stops there and keeps both
        // bytes.
        if (whitespaceLengthAt(text, last) != end - last) break;
        end = last;
    }
    return std::string(text.substr(start, end - start));
}

bool ChatInputModel::isConvertingImages() const {
    return std::any_of(pendingImages_.begin(), pendingImages_.end(),
                       [](const PendingImage& image) { return !image.imageContent.has_value(); });
}

bool ChatInputModel::cannotSend(std::string_view text) const {
    if (isDisabled_ || isSending_ || isConvertingImages()) return true;
    return pendingImages_.empty() && trimmed(text).empty();
}

std::optional<ChatInputModel::Outgoing> ChatInputModel::send(std::string& text) {
    if (cannotSend(text)) return std::nullopt;
    Outgoing outgoing{trimmed(text), {}};
    // Each place has its block here, because cannotSend is true while one is still converting;
    // without that check this would dereference an empty optional.
    for (PendingImage& image : pendingImages_) outgoing.images.push_back(std::move(*image.imageContent));
    text.clear();
    pendingImages_.clear();
    isSending_ = true;
    return outgoing;
}

ChatInputModel::ReturnKey ChatInputModel::handleReturn(std::string& text, std::size_t& caret,
                                                       bool shift) const {
    if (shift) {
        // insert throws for a position past the end, so a caret of 9 in a text of 5 bytes is taken
        // as 5 and leaves as 6.
        caret = std::min(caret, text.size());
        text.insert(caret, "\n");
        ++caret;
        return ReturnKey::insertedLineBreak;
    }
    return cannotSend(text) ? ReturnKey::notHandled : ReturnKey::send;
}

UUID ChatInputModel::reserveImage() {
    const UUID id = UUID::random();
    pendingImages_.push_back(PendingImage{id, std::nullopt});
    return id;
}

void ChatInputModel::fillImage(const UUID& id, std::optional<ImageContent> imageContent) {
    const auto place = std::find_if(pendingImages_.begin(), pendingImages_.end(),
                                    [&](const PendingImage& image) { return image.id == id; });
    // The place is looked up by id because others may have been removed since reserveImage, so an
    // index would not hold.
    if (place == pendingImages_.end()) return;
    if (imageContent) {
        place->imageContent = std::move(imageContent);
    } else {
        pendingImages_.erase(place);
    }
}

void ChatInputModel::removeImage(const UUID& id) {
    std::erase_if(pendingImages_, [&](const PendingImage& image) { return image.id == id; });
}

}  // namespace zintrel
