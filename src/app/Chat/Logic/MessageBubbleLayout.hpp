// What the chat module's message bubble and tool-call card show, without Qt: which side a message
// sits on, its colours, and which of its parts appear, in order. Every part is shown in full: no
// collapsing, no truncation, and the texts exactly as they are (message content is not read as
// Markdown, arguments are not reformatted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ZintrelChat/ConversationMessage.hpp"

namespace zintrel {

// The fixed texts of the chat module's views.
struct ChatModuleTexts {
    static constexpr const char* thinking = "Thinking...";
    static constexpr const char* arguments = "Arguments";
    static constexpr const char* result = "Result";
    static constexpr const char* done = "Done";
};

// Sizes shared by the message bubble and the tool-call card, in points.
struct ChatModuleMetrics {
    static constexpr int listSpacing = 12;          // between messages
    static constexpr int minimumSpacerLength = 60;  // the spacer on the far side of a bubble
    static constexpr int columnSpacing = 8;         // between the parts of one message
    static constexpr int bubblePadding = 12;
    static constexpr int bubbleRadius = 16;
    static constexpr int cardPadding = 12;
    static constexpr int cardRadius = 12;
    static constexpr int blockSpacing = 4;  // a block's heading above its text
    static constexpr int blockPadding = 8;
    static constexpr int blockRadius = 6;
    static constexpr int thumbnailSide = 150;
    static constexpr int thumbnailRadius = 12;
    static constexpr int thumbnailSpacing = 8;
    static constexpr int expandedImageLeastSide = 400;
};

// The colours the views name; the widgets map them to the platform's colours.
enum class ChatColor : std::uint8_t { blue, white, primary, secondary, orange, green, black };

struct TintedColor {
    ChatColor color;
    double opacity = 1;
    bool operator==(const TintedColor&) const = default;
};

struct MessageBubbleStyle {
    // The user's messages sit on the right (the column trailing-aligned), everyone else's on the
    // left; the spacer of at least 60 points takes the other side.
    bool onTrailingSide;
    TintedColor background;
    ChatColor textColor;
    bool operator==(const MessageBubbleStyle&) const = default;
};

// User: blue with white text. Assistant: secondary at 0.1 with primary text. System: orange at 0.1
// with primary text.
MessageBubbleStyle messageBubbleStyle(ConversationMessage::Role role);

// The parts of a message's column, top to bottom, each present only when its rule holds.
struct MessageBubbleParts {
    // The model's display name: assistant messages with a model only.
    std::optional<std::string> modelLabel;
    // The image row, when there are images.
    bool images = false;
    // The content bubble, when the content is not empty.
    bool content = false;
    // One card per tool call, in order.
    std::size_t toolCallCount = 0;
    // "Thinking..." with a spinner: streaming, with neither text nor tool calls yet.
    bool thinking = false;
    bool operator==(const MessageBubbleParts&) const = default;
};

MessageBubbleParts messageBubbleParts(const ConversationMessage& message);

// Whether two states of a message look the same in a bubble: same role, text, images, model, tool
// calls and streaming flag. Lets a list skip the bubbles of messages that did not change.
bool bubbleShowsSame(const ConversationMessage& a, const ConversationMessage& b);

// The tool-call card: a header with the wrench, the tool's name and, while the call streams, a
// spinner; the "Arguments" block when there are arguments; the "Result" block whenever there is a
// result, an empty one included.
struct ToolCallCardParts {
    bool progress = false;
    bool arguments = false;
    bool result = false;
    bool operator==(const ToolCallCardParts&) const = default;
};

ToolCallCardParts toolCallCardParts(const ConversationToolCall& toolCall);

// The card's tint (orange at 0.1), and the tints behind the arguments (black at 0.05) and the result
// (green at 0.1).
struct ToolCallCardColors {
    static constexpr TintedColor card{ChatColor::orange, 0.1};
    static constexpr TintedColor arguments{ChatColor::black, 0.05};
    static constexpr TintedColor result{ChatColor::green, 0.1};
    static constexpr TintedColor thinking{ChatColor::secondary, 0.1};
};

}  // namespace zintrel
