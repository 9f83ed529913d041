/*
 * Splits an absolute URL into scheme, authority, path, query and fragment, and puts the text
 * together again. The parts are stored as written: percent escapes are decoded only when query
 * items are read and produced only when they are set. The `with...` and `appendingPath` methods
 * change a copy and leave the original alone, so calls can be chained.
 */
#include "ZintrelChat/URL.hpp"

namespace zintrel {

namespace {

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Gives -1 for anything else, because 0 is the value of the digit "0".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

URL URL::parse(std::string_view text) {
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
        // refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) throw URLError(std::string(text));
    }
    URL url;
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) throw URLError(std::string(text));
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(text[i], i == 0)) throw URLError(std::string(text));
    url.scheme_ = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 3);

    // The fragment is cut off first, since a "?" after "#" belongs to it; the query goes next,
    // since it may contain "/". After the "://", "host/a?b=1#c" gives fragment "c", query "b=1",
    // authority "host" and path "/a".
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const std::size_t slash = rest.find('/');
    url.authority_ = rest.substr(0, slash);
    // A URL without a host part, such as one with "/" right after the "://", is refused.
    if (url.authority_.empty()) throw URLError(std::string(text));
    if (slash != std::string_view::npos) url.path_ = rest.substr(slash);
    return url;
}

std::vector<URLQueryItem> URL::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!query_ || query_->empty()) return items;
    std::string_view query = *query_;
    while (true) {
        const std::size_t amp = query.find('&');
        // Splitting comes before decoding, so an escaped "&" stays inside its value: "a=x%26y&b"
        // gives "a" with "x&y", then "b" without a value. Empty pieces are kept, so "a&&b" gives
        // three items.
        const std::string_view item = query.substr(0, amp);
        // Only the first "=" separates: in "a=b=c" the value is "b=c".
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            items.push_back({percentDecoded(item), std::nullopt});
        else
            items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

// The first item of that name wins. Nothing is returned both when the name is missing and when it
// has no "="; "a=" gives an empty text.
std::optional<std::string> URL::queryValue(std::string_view name) const {
    for (URLQueryItem& item : queryItems())
        if (item.name == name) return std::move(item.value);
    return std::nullopt;
}

URL URL::withQueryItems(const std::vector<URLQueryItem>& items) const {
    URL url = *this;
    if (items.empty()) {
        // Removes the query altogether, so that `text` writes no "?" either.
        url.query_.reset();
        return url;
    }
    std::string query;
    for (const URLQueryItem& item : items) {
        if (!query.empty()) query += '&';
        query += percentEncodedQueryComponent(item.name);
        // Items "a" with "1 2" and "b" without a value become "a=1%202&b".
        if (item.value) query += '=' + percentEncodedQueryComponent(*item.value);
    }
    url.query_ = std::move(query);
    return url;
}

URL URL::withPath(std::string path) const {
    // Without the slash, `text` would run the path into the authority.
    if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
    URL url = *this;
    url.path_ = std::move(path);
    return url;
}

URL URL::appendingPath(std::string_view relative) const {
    // Built in place rather than through withPath: the path is never empty here, and gcc's flow
    // analysis lost sight of that through the moved string.
    URL url = *this;
    std::string& path = url.path_;
    // Exactly one slash joins the parts: "/v1" and "/chat" give "/v1/chat". It also makes the path
    // non-empty, which `front()` below needs. `relative` is not percent-encoded here.
    if (path.empty() || path.back() != '/') path += '/';
    while (relative.starts_with('/')) relative.remove_prefix(1);
    path += relative;
    if (path.front() != '/') path.insert(path.begin(), '/');
    return url;
}

std::string URL::text() const {
    std::string text = scheme_ + "://" + authority_ + path_;
    // A query that is present but empty still writes its "?".
    if (query_) text += '?' + *query_;
    if (fragment_) text += '#' + *fragment_;
    return text;
}

std::string percentEncodedQueryComponent(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        // "&", "=", "+", "#" and "%" are not in this list and get escaped; the first two would
        // otherwise be taken for separators by `queryItems`.
        const bool keptDelimiter = c == '!' || c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' ||
                                   c == ',' || c == ';' || c == ':' || c == '@' || c == '/' || c == '?';
        if (unreserved || keptDelimiter) {
            out += c;
        } else {
            out += '%';
            // The unsigned byte keeps the index within 0 to 15: 0xE9 gives 14 and 9, so "%E9".
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, which is "A". A "%" without two hex digits after it is
        // copied as it stands, and "+" is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace zintrel
