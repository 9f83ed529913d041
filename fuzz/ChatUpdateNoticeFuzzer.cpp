// Feeds arbitrary bytes as the body of a chat reply with an error status, 426 ("update required")
// most of the time, whole and in pieces cut at points taken from the input: every cutting gives the
// same error; only a 426 gives ClientUpdateRequired, whose notice reads back from the body's JSON;
// any other error carries the status and at most 2001 characters of valid UTF-8 of the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelChat/ChatClient.hpp"
#include "ZintrelCore/Base/UTF8.hpp"

namespace {

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The body in pieces whose lengths come from `cuts`, one byte each, cycling.
std::vector<std::string_view> pieces(std::string_view body, std::string_view cuts) {
    std::vector<std::string_view> result;
    for (std::size_t at = 0, cut = 0; at < body.size();) {
        std::size_t length = body.size() - at;
        if (!cuts.empty()) length = static_cast<unsigned char>(cuts[cut++ % cuts.size()]) % 64 + 1;
        result.push_back(body.substr(at, length));
        at += std::min(length, body.size() - at);
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the status and how many of the following bytes choose the cuts.
    static constexpr int statuses[] = {426, 426, 426, 426, 426, 426, 400, 500};
    const int status = statuses[static_cast<unsigned char>(input[0]) % std::size(statuses)];
    const std::size_t cutCount = std::min<std::size_t>(static_cast<unsigned char>(input[0]) >> 3, size - 1);
    const std::string_view cuts = input.substr(1, cutCount);
    const std::string_view body = input.substr(1 + cutCount);

    const ChatClientError whole = errorForReply(status, {body});
    for (const std::string_view cutting : {cuts, std::string_view("\x01")}) {
        const ChatClientError cut = errorForReply(status, pieces(body, cutting));
        if (!(cut.value() == whole.value()) || cut.description() != whole.description()) __builtin_trap();
    }
    if (const auto* notice = std::get_if<ChatClientError::ClientUpdateRequired>(&whole.value())) {
        if (status != 426 || whole.description() != notice->info.message) __builtin_trap();
        if (!whole.updateInfo() || !(*whole.updateInfo() == notice->info)) __builtin_trap();
    } else if (const auto* http = std::get_if<ChatClientError::HTTPError>(&whole.value())) {
        if (http->statusCode != status || !isValidUTF8(http->body) || characterCount(http->body) > 2001) __builtin_trap();
        if (whole.description() != "HTTP error " + std::to_string(status) + ": " + http->body) __builtin_trap();
        if (whole.updateInfo()) __builtin_trap();
    } else {
        __builtin_trap();
    }
    return 0;
}
