// Web addresses as the chat client and sign-in build them: scheme, authority, path, query items and
// fragment, with percent-encoding of the query's names and values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class URLError : public ZintrelError {
public:
    explicit URLError(std::string text) : ZintrelError("Invalid URL: " + std::move(text)) {}
};

// One query item: an item written without "=" has no value; an empty value is present.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URL {
public:
    // "scheme://authority/path?query#fragment"; the scheme and the authority are required. Throws
    // URLError for anything else and for spaces or control characters.
    static URL parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    // "host" or "host:port", as written.
    const std::string& authority() const { return authority_; }
    // Percent-encoded as written; "" or beginning with "/".
    const std::string& path() const { return path_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The items of the query in order, names and values percent-decoded ("+" stays a plus sign).
    std::vector<URLQueryItem> queryItems() const;
    // The value of the first item of that name; nothing when there is none or it has no value.
    std::optional<std::string> queryValue(std::string_view name) const;
    // Replaces the whole query; an empty list leaves no query at all.
    URL withQueryItems(const std::vector<URLQueryItem>& items) const;
    URL withPath(std::string path) const;
    // The path with one more segment after a "/", keeping the path already there:
    // "https://h/base" + "api/chat" is "https://h/base/api/chat".
    URL appendingPath(std::string_view relative) const;

    std::string text() const;
    friend bool operator==(const URL&, const URL&) = default;

private:
    std::string scheme_;
    std::string authority_;
    std::string path_;
    std::optional<std::string> query_;  // raw, percent-encoded
    std::optional<std::string> fragment_;
};

// Percent-encodes every byte outside the unreserved characters and the query's sub-delimiters that
// keep their meaning inside a value: "&", "=", "+", "#", space and non-ASCII bytes are encoded.
std::string percentEncodedQueryComponent(std::string_view text);
// "%XX" sequences back to bytes; a malformed sequence stays as written.
std::string percentDecoded(std::string_view text);

}  // namespace zintrel
