/*
 * Turns Markdown text into a flat list of styled runs, and those into rich text with HTML tags.
 * The parser scans the text once from left to right, hanging nodes under a root and keeping a
 * stack of open brackets and a linked stack of delimiter runs. A completed link resolves the
 * emphasis between its brackets at once; the rest is resolved at the end of the text, and the tree
 * is then flattened. Text that is not valid UTF-8 is not parsed but shown escaped. markdownBlocks
 * works apart from this and cuts a text into views at its blank lines.
 */
#include "app/Chat/Logic/MessageMarkdown.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>

#include "ZintrelCore/Base/UTF8.hpp"

namespace zintrel {

namespace {

// The longest link destination and title looked at after "](": beyond it the brackets are text.
// Keeps a text of many unclosed "](" linear.
constexpr std::size_t maxLinkTail = 2048;

bool isASCIIPunctuation(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The code point starting at `at` (the text is valid UTF-8).
char32_t codePointAt(std::string_view text, std::size_t at) {
    // The trailing bytes are read without a bounds check, which holds only because
    // parseInlineMarkdown turns invalid UTF-8 away. The bytes E2 80 94 give 0x2000, 0 and 0x14,
    // together 0x2014.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return lead;
    if (lead < 0xE0) return (char32_t(lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    if (lead < 0xF0)
        return (char32_t(lead & 0x0F) << 12) | (char32_t(byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    return (char32_t(lead & 0x07) << 18) | (char32_t(byte(at + 1) & 0x3F) << 12) |
           (char32_t(byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
}

// The code point ending just before `at`.
char32_t codePointBefore(std::string_view text, std::size_t at) {
    // `at` must be above 0, or the subtraction wraps round; readDelimiterRun handles the start of
    // the text itself.
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return codePointAt(text, start);
}

bool isWhitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// ASCII punctuation, and the general and CJK punctuation blocks, which is what decides flanking in
// practice.
bool isPunctuation(char32_t c) {
    if (c < 0x80) return isASCIIPunctuation(static_cast<unsigned char>(c));
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) ||
           (c >= 0x3008 && c <= 0x3011) || c == 0xA1 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 ||
           c == 0xBB || c == 0xBF;
}

// ---- The inline tree: nodes in one array, children as doubly linked lists.

enum class NodeKind : std::uint8_t { text, code, emphasis, strong, strikethrough, link };

// Nodes refer to each other by index into the parser's array, with -1 for none, because the array
// moves its elements when it grows.
struct Node {
    NodeKind kind = NodeKind::text;
    std::string text;  // text and code nodes; a link's destination
    int parent = -1;
    int prev = -1;
    int next = -1;
    int first = -1;
    int last = -1;
    bool separate = false;  // a bracket or delimiter run, found again by its node: never merged into
};

// A delimiter run that may still open or close something. The runs form a list through indexes
// into the parser's delimiters_; `count` shrinks as characters are used up, while `originalCount`
// stays for the length rule in processEmphasis.
struct Delimiter {
    int node;
    char character;  // '*', '_' or '~'
    int count;       // characters left in the run
    int originalCount;
    bool canOpen;
    bool canClose;
    int prev;
    int next;
};

// An open "[" waiting for its "]". It turns inactive once a link is completed after it, and its
// "]" is then plain text.
struct Bracket {
    int node;            // the "[" text node
    int delimiterBelow;  // the top of the delimiter stack when it was pushed
    bool active = true;
};

// Parses one text in one go: the constructor indexes the backtick runs, and parse builds the tree,
// resolves it and flattens it. It is meant for a single parse call, since nodes and cursors are
// not reset. The text is held as a view and must outlive the parser.
class InlineParser {
public:
    explicit InlineParser(std::string_view text) : text_(text) {
        nodes_.push_back(Node{NodeKind::link});  // the root; its kind is never read
        indexBacktickRuns();
    }

    std::vector<StyledRun> parse() {
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '\\' && i + 1 < text_.size() &&
                isASCIIPunctuation(static_cast<unsigned char>(text_[i + 1]))) {
                // The escaped character goes straight into a text node and so never reaches the
                // branches below: an escaped asterisk is not a delimiter.
                appendText(std::string(1, text_[i + 1]));
                i += 2;
            } else if (c == '`') {
                i = readCodeSpan(i);
            } else if (c == '*' || c == '_' || c == '~') {
                i = readDelimiterRun(i);
            } else if (c == '[') {
                // The bracket remembers the delimiter stack as it stands now, so that a link can
                // later resolve only the runs that came after its "[".
                brackets_.push_back(Bracket{appendText("[", true), lastDelimiter_});
                ++i;
            } else if (c == ']') {
                i = readCloseBracket(i);
            } else if (c == '<') {
                i = readAutolink(i);
            } else {
                // The scan starts one past `i`, so a backslash that escapes nothing is taken as
                // text here and the loop still moves on.
                std::size_t end = i + 1;
                while (end < text_.size() && !isSpecial(text_[end])) ++end;
                appendText(std::string(text_.substr(i, end - i)));
                i = end;
            }
        }
        // With -1 as the bottom this covers the whole remaining stack. It must come before
        // flatten, which reads only the finished tree.
        processEmphasis(-1);
        std::vector<StyledRun> runs;
        flatten(runs);
        return runs;
    }

private:
    static bool isSpecial(char c) {
        return c == '\\' || c == '`' || c == '*' || c == '_' || c == '~' || c == '[' || c == ']' || c == '<';
    }

    int newNode(NodeKind kind, std::string text = {}) {
        nodes_.push_back(Node{kind, std::move(text)});
        return static_cast<int>(nodes_.size()) - 1;
    }

    void appendChild(int parent, int child) {
        Node& p = nodes_[parent];
        nodes_[child].parent = parent;
        nodes_[child].prev = p.last;
        nodes_[child].next = -1;
        if (p.last >= 0) {
            nodes_[p.last].next = child;
        } else {
            p.first = child;
        }
        p.last = child;
    }

    // Takes a node, with its children, out of its sibling list. It needs a valid parent, whose
    // first or last index moves when the node stood at an end; the parent index itself stays until
    // appendChild overwrites it.
    void unlink(int node) {
        Node& n = nodes_[node];
        Node& p = nodes_[n.parent];
        if (n.prev >= 0) {
            nodes_[n.prev].next = n.next;
        } else {
            p.first = n.next;
        }
        if (n.next >= 0) {
            nodes_[n.next].prev = n.prev;
        } else {
            p.last = n.prev;
        }
        n.prev = n.next = -1;
    }

    // Moves the siblings strictly between `after` and `before` into `container`, which takes their
    // place right after `after`.
    void wrapBetween(int after, int before, int container) {
        // `after` and `before` must be siblings in this order, or the loop below would run off the
        // end of the list.
        const int parent = nodes_[after].parent;
        int at = nodes_[after].next;
        while (at != before) {
            // Read before the move, because unlink and appendChild both reset the node's own
            // links.
            const int next = nodes_[at].next;
            unlink(at);
            appendChild(container, at);
            at = next;
        }
        // Insert the container after `after`.
        Node& c = nodes_[container];
        // The container is linked by hand because appendChild could only put it last, behind
        // `before`.
        c.parent = parent;
        c.prev = after;
        c.next = before;
        nodes_[after].next = container;
        nodes_[before].prev = container;
    }

    // A text node at the end of the top level; literal text merges into the text before it unless
    // the node must stay separate (a bracket or a delimiter run is found again by its node).
    int appendText(std::string text, bool separate = false) {
        const int last = nodes_[0].last;
        // Merging into a delimiter node would put letters behind its asterisks, and match, which
        // shortens that node from the end, would then cut off the letters.
        if (!separate && last >= 0 && nodes_[last].kind == NodeKind::text && !nodes_[last].separate) {
            nodes_[last].text += text;
            return last;
        }
        const int node = newNode(NodeKind::text, std::move(text));
        appendChild(0, node);
        nodes_[node].separate = separate;
        return node;
    }

    // Records where each backtick run starts, grouped by length and in ascending order. For a run
    // of one at 0, a run of two at 2 and a run of one at 5, length 1 holds 0 and 5 and length 2
    // holds 2, so the first run closes at 5.
    void indexBacktickRuns() {
        for (std::size_t i = 0; i < text_.size();) {
            if (text_[i] != '`') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text_.size() && text_[end] == '`') ++end;
            backtickRuns_[end - i].push_back(i);
            i = end;
        }
    }

    // A backtick run opens a code span when a run of the same length follows; else it is text.
    // Runs of each length are visited in order, so the whole text costs one pass over the table.
    std::size_t readCodeSpan(std::size_t start) {
        std::size_t end = start;
        while (end < text_.size() && text_[end] == '`') ++end;
        const std::size_t length = end - start;
        // The length may have no entry yet: when a backslash escapes the first of three backticks,
        // the index holds a run of 3 but a run of 2 is read here. The lookup then creates an empty
        // list and the run becomes text.
        std::vector<std::size_t>& runs = backtickRuns_[length];
        // The cursor only moves forward, which is enough because parse hands in ever larger start
        // positions.
        std::size_t& cursor = backtickCursor_[length];
        while (cursor < runs.size() && runs[cursor] <= start) ++cursor;
        if (cursor == runs.size()) {
            appendText(std::string(text_.substr(start, length)));
            return end;
        }
        const std::size_t closer = runs[cursor];
        std::string content(text_.substr(end, closer - end));
        // One blank on each side is padding, unless the content is nothing but blanks.
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
            content.find_first_not_of(' ') != std::string::npos) {
            content = content.substr(1, content.size() - 2);
        }
        // The content is stored as it stands, so backslashes, asterisks and brackets inside a code
        // span stay literal.
        appendChild(0, newNode(NodeKind::code, std::move(content)));
        return closer + length;
    }

    // Reads one run of equal characters and decides from its two neighbours whether it can open or
    // close. It gets a text node of its own either way, and a place on the delimiter stack only if
    // it may match.
    std::size_t readDelimiterRun(std::size_t start) {
        const char c = text_[start];
        std::size_t end = start;
        while (end < text_.size() && text_[end] == c) ++end;
        const int count = static_cast<int>(end - start);
        // Both ends of the text count as line breaks, that is as white space, so an asterisk at
        // the very start can open and one at the very end can close.
        const char32_t before = start == 0 ? U'\n' : codePointBefore(text_, start);
        const char32_t after = end == text_.size() ? U'\n' : codePointAt(text_, end);
        const bool leftFlanking =
            !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
        const bool rightFlanking =
            !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        // An underscore between two letters flanks on both sides with no punctuation next to it,
        // so it can neither open nor close and snake_case stays whole. An asterisk in the same
        // place could do both.
        if (c == '_') {
            canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        const int node = appendText(std::string(text_.substr(start, end - start)), true);
        // Only runs of exactly two tildes strike through.
        if ((canOpen || canClose) && (c != '~' || count == 2)) {
            delimiters_.push_back(Delimiter{node, c, count, count, canOpen, canClose, lastDelimiter_, -1});
            const int index = static_cast<int>(delimiters_.size()) - 1;
            if (lastDelimiter_ >= 0) delimiters_[lastDelimiter_].next = index;
            lastDelimiter_ = index;
        }
        return end;
    }

    // "](destination)" or "](destination "title")" after an open bracket makes a link; anything
    // else leaves both brackets as text.
    std::size_t readCloseBracket(std::size_t at) {
        if (brackets_.empty()) {
            appendText("]");
            return at + 1;
        }
        // Copied before the pop. The bracket is used up even when no link follows, so the next "]"
        // pairs with the "[" before it.
        const Bracket bracket = brackets_.back();
        brackets_.pop_back();
        std::string destination;
        const std::optional<std::size_t> end =
            bracket.active ? readLinkTail(at + 1, destination) : std::nullopt;
        if (!end) {
            appendText("]");
            return at + 1;
        }
        // Runs between the brackets are matched among themselves first, while their nodes are
        // still siblings. This also takes them off the stack, so a later asterisk cannot pair with
        // one inside the link and make the two overlap.
        processEmphasis(bracket.delimiterBelow);
        const int link = newNode(NodeKind::link, std::move(destination));
        const int opener = bracket.node;
        // Everything after the "[" goes into the link, which replaces the "[".
        const int closingMark = appendText("", true);
        wrapBetween(opener, closingMark, link);
        unlink(opener);
        unlink(closingMark);
        // No link inside a link: the brackets opened before this one stay text.
        for (Bracket& earlier : brackets_) earlier.active = false;
        return *end;
    }

    // The destination of "(destination "title")" starting at `at` and where the link ends.
    std::optional<std::size_t> readLinkTail(std::size_t at, std::string& destination) const {
        const std::size_t limit = std::min(text_.size(), at + maxLinkTail);
        if (at >= limit || text_[at] != '(') return std::nullopt;
        std::size_t i = at + 1;
        const auto skipBlanks = [&] {
            while (i < limit && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n')) ++i;
        };
        skipBlanks();
        if (i < limit && text_[i] == '<') {
            const std::size_t close = text_.find('>', i + 1);
            if (close == std::string_view::npos || close >= limit) return std::nullopt;
            const std::string_view inside = text_.substr(i + 1, close - i - 1);
            if (inside.find_first_of("<\n") != std::string_view::npos) return std::nullopt;
            destination = std::string(inside);
            i = close + 1;
        } else {
            const std::size_t start = i;
            // Parentheses inside the destination must balance: in "(a(b)c)" the depth goes to 1
            // and back to 0, and the last ")" ends the destination as a(b)c.
            int depth = 0;
            while (i < limit) {
                const unsigned char c = static_cast<unsigned char>(text_[i]);
                if (c <= 0x20 || c == 0x7F) break;
                if (c == '\\' && i + 1 < limit &&
                    isASCIIPunctuation(static_cast<unsigned char>(text_[i + 1]))) {
                    // Both characters are passed over, so an escaped parenthesis leaves the depth
                    // alone.
                    i += 2;
                    continue;
                }
                if (c == '(') ++depth;
                if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                }
                ++i;
            }
            if (depth != 0) return std::nullopt;
            // The destination may be empty: "[a]()" still makes a link.
            destination = std::string(text_.substr(start, i - start));
        }
        skipBlanks();
        if (i < limit && (text_[i] == '"' || text_[i] == '\'')) {
            const char quote = text_[i];
            const std::size_t close = text_.find(quote, i + 1);
            if (close == std::string_view::npos || close >= limit) return std::nullopt;
            // The title is only stepped over; nothing of it is kept.
            i = close + 1;
            skipBlanks();
        }
        // On this failure `destination` is already filled, so a caller must look at the returned
        // position first.
        if (i >= limit || text_[i] != ')') return std::nullopt;
        return i + 1;
    }

    // "<scheme:rest>" with a scheme of 2 to 32 characters and no blanks, "<" or ">" inside.
    std::size_t readAutolink(std::size_t at) {
        std::size_t i = at + 1;
        while (i < text_.size() && text_[i] != '>' && text_[i] != '<' &&
               static_cast<unsigned char>(text_[i]) > 0x20)
            ++i;
        if (i < text_.size() && text_[i] == '>') {
            const std::string_view inside = text_.substr(at + 1, i - at - 1);
            const std::size_t colon = inside.find(':');
            // The colon's position is the scheme's length: "mailto:x" has it at 6 and passes,
            // while "a:b" has it at 1 and stays text.
            bool scheme = colon != std::string_view::npos && colon >= 2 && colon <= 32 &&
                          std::isalpha(static_cast<unsigned char>(inside[0]));
            for (std::size_t k = 1; scheme && k < colon; ++k) {
                const unsigned char c = static_cast<unsigned char>(inside[k]);
                scheme = std::isalnum(c) || c == '+' || c == '.' || c == '-';
            }
            if (scheme) {
                const int link = newNode(NodeKind::link, std::string(inside));
                appendChild(0, link);
                // The address is added as a finished text node, so underscores or asterisks in it
                // are not read as delimiters.
                appendChild(link, newNode(NodeKind::text, std::string(inside)));
                return i + 1;
            }
        }
        // Only the "<" is used up; what follows is scanned again as ordinary Markdown.
        appendText("<");
        return at + 1;
    }

    // Takes a run out of the linked stack but leaves it in delimiters_, so that the indexes held
    // by brackets and other runs keep their meaning. The characters it has left stay in the tree
    // as text.
    void removeDelimiter(int index) {
        Delimiter& d = delimiters_[index];
        if (d.prev >= 0) delimiters_[d.prev].next = d.next;
        if (d.next >= 0) {
            delimiters_[d.next].prev = d.prev;
        } else {
            lastDelimiter_ = d.prev;
        }
    }

    // Matches the delimiter runs above `bottom` into emphasis, strong emphasis and strikethrough.
    void processEmphasis(int bottom) {
        // The lowest opener worth looking at again, per closer kind: keeps the search linear.
        std::map<std::array<int, 3>, int> openersBottom;
        // Closers are visited from left to right, and each looks back for the nearest opener that
        // fits, so inner pairs are wrapped before outer ones.
        int current = bottom >= 0 ? delimiters_[bottom].next : firstDelimiterAbove(bottom);
        while (current >= 0) {
            Delimiter& closer = delimiters_[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            // The key holds what the search depends on in the closer: its character, its length
            // modulo 3 and whether it can also open. A search that failed for one closer need not
            // be repeated over the same runs for another with the same key.
            const std::array<int, 3> kind{closer.character, closer.originalCount % 3, closer.canOpen ? 1 : 0};
            const auto found = openersBottom.find(kind);
            const int floor = found == openersBottom.end() ? bottom : std::max(found->second, bottom);
            int opener = closer.prev;
            while (opener >= 0 && opener != bottom && opener != floor) {
                const Delimiter& o = delimiters_[opener];
                if (o.character == closer.character && o.canOpen) {
                    // When one of the two runs can both open and close, lengths that add up to a
                    // multiple of 3 do not match unless both are multiples of 3. In "*foo**bar*"
                    // the middle run of 2 is refused by the first run of 1 (sum 3), and the last
                    // asterisk then matches the first, giving one emphasis around foo**bar.
                    const bool oddMatch = (o.canClose || closer.canOpen) &&
                                          (o.originalCount + closer.originalCount) % 3 == 0 &&
                                          !(o.originalCount % 3 == 0 && closer.originalCount % 3 == 0);
                    const bool tildeMatch = o.character != '~' || o.count == closer.count;
                    if (!oddMatch && tildeMatch) break;
                }
                opener = o.prev;
            }
            if (opener >= 0 && opener != bottom && opener != floor) {
                current = match(opener, current);
            } else {
                // The run just before the closer has been refused too, so the search stops on
                // reaching this index and does not test it.
                openersBottom[kind] = closer.prev;
                const int next = closer.next;
                // A run that found no opener and cannot open is of no use to later closers; one
                // that can open stays as a candidate.
                if (!closer.canOpen) removeDelimiter(current);
                current = next;
            }
        }
        // What is left above the bottom stays text.
        while (lastDelimiter_ >= 0 && lastDelimiter_ != bottom) removeDelimiter(lastDelimiter_);
    }

    // The stack keeps no index of its first run, so this walks down from the top. It gives -1 when
    // the stack is empty.
    int firstDelimiterAbove(int bottom) const {
        int first = lastDelimiter_;
        while (first >= 0 && delimiters_[first].prev != bottom) first = delimiters_[first].prev;
        return first;
    }

    // Wraps what lies between the two runs; the next closer to look at.
    int match(int openerIndex, int closerIndex) {
        Delimiter& opener = delimiters_[openerIndex];
        Delimiter& closer = delimiters_[closerIndex];
        // Two characters are used when both runs have them. For "***a***" the first match takes 2
        // from each side and makes strong; the closer, with 1 left, is looked at again and makes
        // emphasis around it.
        const int used = opener.character == '~' ? 2 : (closer.count >= 2 && opener.count >= 2 ? 2 : 1);
        const NodeKind kind = opener.character == '~' ? NodeKind::strikethrough
                              : used == 2             ? NodeKind::strong
                                                      : NodeKind::emphasis;
        opener.count -= used;
        closer.count -= used;
        Node& openerNode = nodes_[opener.node];
        Node& closerNode = nodes_[closer.node];
        // The node's text shrinks along with the count. A run repeats one character, so it does
        // not matter which end is cut.
        openerNode.text.resize(openerNode.text.size() - used);
        closerNode.text.resize(closerNode.text.size() - used);
        // newNode can move the node array, so openerNode and closerNode must not be used from here
        // on. The two delimiter references stay valid, as delimiters_ does not grow during
        // matching.
        wrapBetween(opener.node, closer.node, newNode(kind));
        // The runs between the two are text now.
        for (int between = opener.next; between >= 0 && between != closerIndex;) {
            const int next = delimiters_[between].next;
            removeDelimiter(between);
            between = next;
        }
        opener.next = closerIndex;
        closer.prev = openerIndex;
        // A run with characters left keeps its node: "**a*" uses one from each side and leaves a
        // literal asterisk before the emphasis.
        if (opener.count == 0) {
            unlink(opener.node);
            removeDelimiter(openerIndex);
        }
        if (closer.count == 0) {
            const int next = closer.next;
            unlink(closer.node);
            removeDelimiter(closerIndex);
            return next;
        }
        // The closer still has characters, so processEmphasis tries it again against earlier
        // openers.
        return closerIndex;
    }

    // Depth first without recursion: a run of a million asterisks nests as deep as it is long.
    void flatten(std::vector<StyledRun>& runs) const {
        struct Frame {
            int node;
            StyledRun style;
        };
        // Each frame holds the next sibling to visit at its depth and the style inherited from the
        // nodes around it.
        std::vector<Frame> stack{{nodes_[0].first, StyledRun{}}};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.node < 0) {
                stack.pop_back();
                continue;
            }
            const Node& node = nodes_[frame.node];
            // Advanced before the push below, which can move the frames and leave this reference
            // dangling.
            frame.node = node.next;
            StyledRun inner = frame.style;
            if (node.kind == NodeKind::text || node.kind == NodeKind::code) {
                if (node.text.empty()) continue;
                inner.code = inner.code || node.kind == NodeKind::code;
                // Neighbours of equal style become one run, so an unmatched asterisk in its own
                // node joins the plain text beside it again.
                if (!runs.empty() && sameStyle(runs.back(), inner)) {
                    runs.back().text += node.text;
                } else {
                    inner.text = node.text;
                    runs.push_back(std::move(inner));
                }
                continue;
            }
            if (node.kind == NodeKind::emphasis) inner.emphasis = true;
            if (node.kind == NodeKind::strong) inner.strong = true;
            if (node.kind == NodeKind::strikethrough) inner.strikethrough = true;
            if (node.kind == NodeKind::link) inner.link = node.text;
            stack.push_back(Frame{node.first, std::move(inner)});
        }
    }

    static bool sameStyle(const StyledRun& a, const StyledRun& b) {
        return a.code == b.code && a.emphasis == b.emphasis && a.strong == b.strong &&
               a.strikethrough == b.strikethrough && a.link == b.link;
    }

    std::string_view text_;
    // Index 0 is the root, whose children are the top level of the text.
    std::vector<Node> nodes_;
    std::vector<Delimiter> delimiters_;
    // The top of the linked delimiter stack, or -1 when it is empty; delimiters_ also still holds
    // the runs already removed.
    int lastDelimiter_ = -1;
    std::vector<Bracket> brackets_;
    // From run length to the start positions of the runs of that length.
    std::map<std::size_t, std::vector<std::size_t>> backtickRuns_;
    // From run length to the first entry in that list not yet passed.
    std::map<std::size_t, std::size_t> backtickCursor_;
};

// Escapes for element text and for attribute values alike, hence the double quote. Each byte is
// looked at once, so the ampersand of an entity just written is not escaped again.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "<br>";
                break;
            default:
                out += c;
        }
    }
}

// The fallback without any Markdown: invalid bytes are replaced first, then the text is escaped,
// so its markers show as typed.
std::string plainRichText(std::string_view text) {
    std::string out = "<span style=\"white-space:pre-wrap\">";
    appendEscaped(out, replacingInvalidUTF8(text));
    out += "</span>";
    return out;
}

}  // namespace

std::optional<std::vector<StyledRun>> parseInlineMarkdown(std::string_view text) {
    if (!isValidUTF8(text)) return std::nullopt;
    return InlineParser(text).parse();
}

std::string richText(const std::vector<StyledRun>& runs, const RichTextStyle& style) {
    std::string out = "<span style=\"white-space:pre-wrap\">";
    for (const StyledRun& run : runs) {
        std::string open;
        std::string close;
        // Closing tags are put in front of the earlier ones, so they close in reverse order: bold
        // then italic opens b, i and closes i, b.
        const auto wrap = [&](std::string_view start, std::string_view end) {
            open += start;
            close.insert(0, end);
        };
        if (run.link) {
            std::string href = "<a href=\"";
            appendEscaped(href, *run.link);
            href += "\">";
            wrap(href, "</a>");
        }
        if (run.strong) wrap("<b>", "</b>");
        if (run.emphasis) wrap("<i>", "</i>");
        if (run.strikethrough) wrap("<s>", "</s>");
        // Code within bold, italic or struck text takes only those tags, without the code font and
        // background.
        if (run.code && !run.strong && !run.emphasis && !run.strikethrough) {
            // A family name in quotes, so that one with blanks ("DejaVu Sans Mono") stays whole.
            std::string span = "<span style=\"font-family:'";
            appendEscaped(span, style.codeFontFamily);
            span += "';background-color:";
            appendEscaped(span, style.codeBackground);
            span += "\">";
            wrap(span, "</span>");
        }
        out += open;
        appendEscaped(out, run.text);
        out += close;
    }
    out += "</span>";
    return out;
}

std::string renderMarkdown(std::string_view text, const RichTextStyle& style) {
    const std::optional<std::vector<StyledRun>> runs = parseInlineMarkdown(text);
    if (!runs) return plainRichText(text);
    return richText(*runs, style);
}

// The blocks are views into `text`, which must outlive them, and joined together they give it back
// unchanged. Three line breaks between a and b give two blocks, the first being a with all three
// breaks.
std::vector<std::string_view> markdownBlocks(std::string_view text) {
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    std::size_t at = 0;
    while ((at = text.find("\n\n", at)) != std::string_view::npos) {
        // The whole run of line breaks stays with the block before it.
        std::size_t end = at + 2;
        while (end < text.size() && text[end] == '\n') ++end;
        // Line breaks that end the text stay in the last block and do not start an empty one.
        if (end == text.size()) break;
        blocks.push_back(text.substr(start, end - start));
        start = at = end;
    }
    // An empty text gives one empty block, so the result is never an empty list.
    if (start < text.size() || blocks.empty()) blocks.push_back(text.substr(start));
    return blocks;
}

}  // namespace zintrel
