/*
 * Runs ZintrelChatClient against a scripted local server over real loopback connections and checks
 * both the request it sends and the events or error it hands back. A fixture test queues a reply
 * on the backend, opens a stream with a client from the fixture, and readAll drains that stream
 * into an Outcome, which keeps the events delivered and the error that ended them. The backend
 * hands out queued replies in order, so each one must be matched by one request, or the next
 * request gets the wrong answer. The last tests need no backend: one works on bare sockets, the
 * others check error texts, the OS version and URL handling directly.
 */
#include "ZintrelChat/ChatClient.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/ProcessResources.hpp"
#include "Support/StandInBackend.hpp"
#include "ZintrelChat/SSE.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using standin::eventLine;
using standin::ReplyChunk;
using standin::ReplyEnding;
using standin::ScriptedReply;
using standin::StandInBackend;
using Events = std::vector<ChatEvent>;
using Json = nlohmann::json;

// Every wait on a reply is bounded by this. It only keeps a fault from hanging the run, so it leaves
// room for the slowest event on a loaded machine under the sanitizers: parsing the 20 MiB flood
// below takes seconds of CPU there, and at a load of 25 the process gets a fraction of a core.
constexpr auto replyLimit = 2min;
// A session ends without waiting for a reply still arriving: well within this.
constexpr auto sessionEndLimit = 20s;

// The tests below pick from this list by position: 0 is the start, 1 and 2 are the text pieces, 3
// to 6 are the tool call and 7 is the end that closes the reply. A change to the sample's order or
// length breaks those indices.
const Events& replyEvents = standin::sampleReplyEvents();

// The separator follows each event, the last one included, so a body built here ends with complete
// lines. Tests pass another separator to change the line endings or to put other lines between the
// events.
std::string bodyOf(const Events& events, std::string_view separator = "\n\n") {
    std::string body;
    for (const ChatEvent& event : events) body += "data: " + JSONEncoder().encode(event) + std::string(separator);
    return body;
}

// Both members can be set at once: a stream may deliver events and then fail, and the tests check
// the two together. A null error means the stream ended in an orderly way.
struct Outcome {
    Events events;
    std::exception_ptr error;

    // An exception_ptr can be looked into only by rethrowing it. ZintrelError is caught first so
    // that its description() is the text compared; an exception of neither type would pass on to
    // the caller.
    std::string errorText() const {
        if (!error) return "";
        try {
            std::rethrow_exception(error);
        } catch (const ZintrelError& e) {
            return e.description();
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Gives a copy of the error when it is an E or derives from it. No error and an error of
    // another type both give nullopt, so callers print errorText() to tell which of the two it
    // was.
    template <class E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    std::optional<ChatClientError::Case> clientError() const {
        const auto e = errorAs<ChatClientError>();
        return e ? std::optional(e->value()) : std::nullopt;
    }
};

// Takes the stream by value, so the stream is gone once the outcome has been made and nobody holds
// the request any longer. A failure while reading becomes part of the outcome instead of leaving
// the test.
Outcome readAll(ChatEventStream stream) {
    Outcome outcome;
    try {
        while (true) {
            // The limit applies to each event, not to the whole reply. waitFor must also return
            // true at the end of the stream and on an error, since it is next() that then reports
            // them, by nullopt or by throwing.
            if (!stream.waitFor(replyLimit)) {
                ADD_FAILURE() << "no event within the limit";
                break;
            }
            std::optional<ChatEvent> event = stream.next();
            if (!event) break;
            outcome.events.push_back(std::move(*event));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Counts how often a token is asked for, and can refuse to give one. The counter is atomic so that
// the test may read it whatever thread getToken runs on.
class CountingTokenProvider final : public TokenProvider {
public:
    explicit CountingTokenProvider(bool fails) : fails_(fails) {}
    std::string getToken() override {
        // Counted before the throw, so that a refused request for a token counts too.
        ++calls;
        if (fails_) throw TokenError(TokenError::NoToken{});
        return "tok-123";
    }
    std::atomic<int> calls{0};

private:
    bool fails_;
};

// The test framework makes a new fixture for each test, so the backend starts every test with no
// recorded requests, no queued replies and its counters at zero.
class ChatClientTest : public ::testing::Test {
protected:
    // Each call makes a client with a session of its own, whose idle limit is `idle`. In an
    // expression such as readAll(client().stream(...)) the temporary client, and with it the
    // session, lives until the whole expression is done, which matters because a session's end
    // cancels the replies still being read.
    ZintrelChatClient client(std::string path = "", std::chrono::seconds idle = 60s,
                             std::shared_ptr<TokenProvider> tokens = nullptr) {
        if (!tokens) tokens = std::make_shared<StaticTokenProvider>("tok-123");
        return ZintrelChatClient(URL::parse(backend.baseURL() + path), "1.4.2", std::move(tokens),
                                 std::make_shared<HTTPSession>(HTTPSession::Options{idle}));
    }
    Outcome send(const ZintrelChatClient& chat) { return readAll(chat.stream("claude-sonnet-4-5", {ChatMessage::user("hi")})); }
    // Queues the reply and uses it up with one request from a fresh client, so calls in a row do
    // not share a connection's session or disturb each other's replies.
    Outcome play(ScriptedReply reply) {
        backend.enqueue(std::move(reply));
        return send(client());
    }

    StandInBackend backend;
};

TEST_F(ChatClientTest, RequestCarriesTheHeadersAndTheBodyUnderTheBasePath) {
    const Tool tool("create_box", "Creates a box", {{"w", ToolParameter::number("width")}}, std::vector<std::string>{"w"});
    const SystemContent plain("Be brief.");
    const SystemContent cached("Be brief.", CacheControl());
    struct Case {
        std::string basePath;
        std::optional<std::vector<SystemContent>> system;
        std::optional<std::vector<Tool>> tools;
        std::string expectedPath;
        Json expectedSystem;  // null: no "system" key
        Json expectedTools;   // null: no "tools" key
    };
    const Json cachedBlock = {{"type", "text"}, {"text", "Be brief."}, {"cache_control", {{"type", "ephemeral"}}}};
    const Json plainBlock = {{"type", "text"}, {"text", "Be brief."}};
    // The rows pin how the optional parts are written. One system part without cache control goes
    // out as a bare string, while one with it, or several, go out as an array of blocks. An empty
    // system list leaves the key out, but an empty tool list is sent as []. The base path may end
    // in a slash or not without doubling it. In the row with a tool, Json::array() only says that
    // the key is present.
    const std::vector<Case> cases{
        {"", std::nullopt, std::nullopt, "/api/chat", nullptr, nullptr},
        {"/", std::vector<SystemContent>{}, std::vector<Tool>{}, "/api/chat", nullptr, Json::array()},
        {"/v1", std::vector{plain}, std::vector{tool}, "/v1/api/chat", "Be brief.", Json::array()},
        {"/proxy/v1/", std::vector{cached}, std::nullopt, "/proxy/v1/api/chat", Json::array({cachedBlock}), nullptr},
        {"/v1", std::vector{plain, plain}, std::nullopt, "/v1/api/chat", Json::array({plainBlock, plainBlock}), nullptr},
    };
    // The expected OS version is worked out from the running kernel's release, so the test does
    // not depend on the machine it runs on.
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A closing event alone is the shortest reply that counts as complete, hence the single
        // event expected below.
        backend.enqueue(ScriptedReply::eventStream(bodyOf({ChatEvent::MessageEnd{}})));
        const std::vector<ChatMessage> history{ChatMessage::user("hi"), ChatMessage::assistant("hello")};
        EXPECT_EQ(readAll(client(c.basePath).stream("gpt-4o", history, c.system, c.tools)).events.size(), 1u);
        // Makes sure that index i exists before it is read; a failure here ends the test instead
        // of reading past the list.
        ASSERT_TRUE(backend.waitForRequests(i + 1, replyLimit));
        const standin::RecordedRequest request = backend.requests()[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.expectedPath);
        const std::vector<std::pair<std::string, std::string>> expectedHeaders{
            {"Content-Type", "application/json"},
            {"Accept", "text/event-stream"},
            {"X-Client-Version", "1.4.2"},
            {"X-Client-Platform", "linux"},
            {"X-Client-OS-Version", clientOSVersion(names.release)},
            {"Authorization", "Bearer tok-123"},
        };
        // Keeps only the headers whose exact names are expected, in the order they were sent. The
        // comparison then catches a missing, repeated, reordered or differently spelled header,
        // while others the transport adds, such as Host, do not matter.
        std::vector<std::pair<std::string, std::string>> sent;
        for (const auto& header : request.headers)
            if (std::any_of(expectedHeaders.begin(), expectedHeaders.end(), [&](const auto& e) { return e.first == header.first; }))
                sent.push_back(header);
        EXPECT_EQ(sent, expectedHeaders);
        // With "Expect: 100-continue" a client asks for an interim answer before it sends the
        // body, which can hold a request up, so the header must be absent.
        EXPECT_EQ(request.header("Expect"), std::nullopt);

        const Json body = Json::parse(request.body);
        EXPECT_EQ(body["model"], "gpt-4o");
        EXPECT_EQ(body["stream"], true);
        // Compared as parsed JSON, so the order of keys inside a message does not matter, but the
        // order of the messages does.
        EXPECT_EQ(body["messages"], Json::parse(R"([{"role":"user","content":"hi"},{"role":"assistant","content":"hello"}])"));
        EXPECT_EQ(body.contains("system"), !c.expectedSystem.is_null()) << i;
        if (!c.expectedSystem.is_null()) {
            EXPECT_EQ(body["system"], c.expectedSystem) << i;
        }
        EXPECT_EQ(body.contains("tools"), !c.expectedTools.is_null()) << i;
        // A tool's full JSON form is not checked here, only its name; the exact comparison in the
        // other branch serves the empty list.
        if (c.tools && !c.tools->empty()) {
            EXPECT_EQ(body["tools"][0]["name"], "create_box");
        } else if (!c.expectedTools.is_null()) {
            EXPECT_EQ(body["tools"], c.expectedTools) << i;
        }
        // The client leaves the reply's length and the sampling to the backend, so none of these
        // keys may appear in the body.
        for (const char* key : {"max_tokens", "maxTokens", "temperature"}) EXPECT_FALSE(body.contains(key));
    }
}

TEST_F(ChatClientTest, TheSameEventsHoweverTheReplyIsSent) {
    std::vector<ScriptedReply> replies;
    replies.push_back(ScriptedReply::eventStream(bodyOf(replyEvents)));
    ScriptedReply byteWise = ScriptedReply::eventStream("");
    // Drops whatever piece eventStream made for the empty text and keeps its status and headers;
    // the loop below then supplies the body.
    byteWise.chunks.clear();
    // With one byte per piece, every line, and any character of several bytes, is split between
    // pieces, so the parser has to carry unfinished input from one piece to the next.
    for (const char c : bodyOf(replyEvents)) byteWise.chunks.push_back({std::string(1, c)});
    replies.push_back(byteWise);
    replies.push_back(ScriptedReply::eventStream(bodyOf(replyEvents, "\r\n\r\n")));
    // Comments, an "event" field and [DONE] markers must yield nothing. No blank line stands
    // between these events, only single line feeds, so the test also shows that each data line is
    // taken as an event by itself and not joined with the next until a blank line.
    replies.push_back(ScriptedReply::eventStream(": hello\nevent: x\n" + bodyOf(replyEvents, "\ndata: [DONE]\n: ping\n")));
    ScriptedReply html = ScriptedReply::eventStream(bodyOf(replyEvents));
    // Replaces the event-stream headers: the content type does not decide whether a 200 reply is
    // read as events, and a body with a stated length works like one ended by a close. The length
    // is in bytes, as size() counts them.
    html.headers = {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(bodyOf(replyEvents).size())}};
    replies.push_back(html);
    for (ScriptedReply& reply : replies) {
        const Outcome outcome = play(std::move(reply));
        EXPECT_EQ(outcome.events, replyEvents);
        EXPECT_FALSE(outcome.error) << outcome.errorText();
    }
    // Only the lack of events is checked here; that an empty reply also fails is checked with the
    // other replies that lack a closing event.
    EXPECT_EQ(play(ScriptedReply::eventStream("")).events, Events{});
}

TEST_F(ChatClientTest, ReadingStopsAtTheEventThatEndsTheReply) {
    const ChatEvent after = ChatEvent::ContentDelta{"never"};
    // Events after the end in the same piece and in a later one, and an error event.
    ScriptedReply split = ScriptedReply::eventStream(bodyOf(replyEvents) + eventLine(after));
    split.chunks.push_back({eventLine(after), 50ms});
    Outcome outcome = play(std::move(split));
    EXPECT_EQ(outcome.events, replyEvents);
    EXPECT_FALSE(outcome.error);

    // The stream hands an error event on as an ordinary last event and throws nothing. It is
    // complete() that turns the same event into an exception.
    const Events failing{ChatEvent::MessageStart{"m", "gpt-4o"}, ChatEvent::Error{"overloaded"}};
    outcome = play(ScriptedReply::eventStream(bodyOf(failing) + eventLine(after)));
    EXPECT_EQ(outcome.events, failing);
    EXPECT_FALSE(outcome.error);

    // A reply that never ends on its own: the client leaves after the end event all the same.
    ScriptedReply endless = ScriptedReply::eventStream(bodyOf(replyEvents));
    // A reader that went on past the end would get this piece after 30 s, well within replyLimit,
    // and the extra event would show in the comparison.
    endless.chunks.push_back({eventLine(after), 30s});
    outcome = play(std::move(endless));
    EXPECT_EQ(outcome.events, replyEvents);
}

TEST_F(ChatClientTest, TheLastLineWithoutLineFeedIsDeliveredOrThrows) {
    // Nothing follows the closing event here, so only the connection's close ends its line; it
    // must still be parsed and delivered.
    std::string body = bodyOf({replyEvents[0]}) + "data: " + JSONEncoder().encode(replyEvents[7]);
    Outcome outcome = play(ScriptedReply::eventStream(body));
    EXPECT_EQ(outcome.events, (Events{replyEvents[0], replyEvents[7]}));
    EXPECT_FALSE(outcome.error);

    // An event of unknown type on an unfinished last line is thrown, after the events before it
    // have been delivered.
    outcome = play(ScriptedReply::eventStream(bodyOf({replyEvents[0]}) + R"(data: {"type":"ping"})"));
    EXPECT_EQ(outcome.events, Events{replyEvents[0]});
    EXPECT_NE(outcome.errorText().find("Unknown event type: ping"), std::string::npos) << outcome.errorText();
    EXPECT_TRUE(outcome.errorAs<DecodingError>());

    // Malformed complete lines are passed over; the same line cut by a close is thrown.
    body = bodyOf({replyEvents[0]}) + "data: {\"type\":\"content_delta\"\n" + R"(data: {"type":"ping"})" "\n" +
           bodyOf({replyEvents[7]});
    EXPECT_EQ(play(ScriptedReply::eventStream(body)).events, (Events{replyEvents[0], replyEvents[7]}));
    // Cut in the middle of a key and then closed in an orderly way, the rest is parsed as a last
    // line and fails to decode. The test with a reset cuts a line in a similar place and gets a
    // transport error instead.
    outcome = play(ScriptedReply::eventStream(bodyOf({replyEvents[0]}) + R"(data: {"type":"content_delta","te)"));
    EXPECT_EQ(outcome.events, Events{replyEvents[0]});
    EXPECT_TRUE(outcome.errorAs<DecodingError>());
}

// A 200 reply that is no event stream (a captive portal's page, a JSON error, an empty body), or an
// event stream that ends before its closing event (cut by a proxy, a crash of the backend), is no
// complete answer: after the events it did carry, the reply fails with "Invalid response from
// server" instead of passing for a complete, perhaps empty, answer.
TEST_F(ChatClientTest, AReplyWithoutItsClosingEventIsInvalid) {
    ScriptedReply portal = ScriptedReply::withBody(
        200, "<!DOCTYPE html>\n<html><head><title>Sign in to the Wi-Fi</title></head>\n<body>Accept the terms</body></html>\n");
    // Replaces the headers that withBody set, so that the page arrives as HTML. Its lines are no
    // data lines, so it yields no events.
    portal.headers = {{"Content-Type", "text/html"}};
    const struct {
        std::string name;
        ScriptedReply reply;
        Events delivered;
    } cases[] = {
        {"captive portal", portal, {}},
        {"JSON error", ScriptedReply::withBody(200, R"({"error":"quota exceeded"})"), {}},
        {"empty body", ScriptedReply::eventStream(""), {}},
        {"only [DONE]", ScriptedReply::eventStream("data: [DONE]\n\n"), {}},
        {"cut after some text", ScriptedReply::eventStream(bodyOf({replyEvents[0], replyEvents[1], replyEvents[2]})),
         {replyEvents[0], replyEvents[1], replyEvents[2]}},
        {"cut before the end", ScriptedReply::eventStream(bodyOf(Events(replyEvents.begin(), replyEvents.end() - 1))),
         Events(replyEvents.begin(), replyEvents.end() - 1)},
    };
    // Every row must fail with the same error; only the events delivered before it differ. A
    // [DONE] marker does not stand in for the closing event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = play(c.reply);
        EXPECT_EQ(outcome.events, c.delivered);
        EXPECT_EQ(outcome.clientError(), ChatClientError::Case(ChatClientError::InvalidResponse{})) << outcome.errorText();
        EXPECT_EQ(outcome.errorText(), "Invalid response from server");
    }
    // Ended by its closing event, also as a last line without a line feed, or by an error event.
    const std::string complete = bodyOf(replyEvents);
    // Cutting two characters removes exactly the "\n\n" after the closing event, so the event
    // itself stays whole.
    EXPECT_FALSE(play(ScriptedReply::eventStream(complete.substr(0, complete.size() - 2))).error);
    EXPECT_FALSE(play(ScriptedReply::eventStream(bodyOf({ChatEvent::Error{"overloaded"}}))).error);
}

TEST_F(ChatClientTest, AResetMidEventFailsAfterTheEventsBeforeIt) {
    // The half line must not reach the decoder: a DecodingError here would hide that the
    // connection was lost. The complete event before it still has to arrive.
    ScriptedReply reply = ScriptedReply::eventStream(bodyOf({replyEvents[0]}) + R"(data: {"type":"content_de)");
    reply.ending = ReplyEnding::reset;
    const Outcome outcome = play(std::move(reply));
    EXPECT_EQ(outcome.events, Events{replyEvents[0]});
    const auto error = outcome.errorAs<HTTPTransportError>();
    ASSERT_TRUE(error) << outcome.errorText();
    EXPECT_EQ(error->kind(), HTTPTransportError::Kind::connectionLost);
}

TEST_F(ChatClientTest, ErrorStatusesBecomeClientErrorsWithTheirTexts) {
    using E = ChatClientError;
    const std::string longBody(5000, 'e');
    const std::string notice =
        R"({"error":"client_outdated","minVersion":"2.0.0","currentVersion":"1.4.2","message":"Please update Zintrel.","updateUrl":"https://example.test/get"})";
    const std::string noticeWithoutURL =
        R"({"error":"x","minVersion":"2.0.0","currentVersion":"1.4.2","message":"Update.","updateUrl":null})";
    const std::string lacksError = R"({"minVersion":"2.0.0","currentVersion":"1.4.2","message":"Update."})";
    // A valid notice that is too long: the message alone has 2100 characters, so the text kept,
    // 2001 characters, breaks off inside it and is no whole JSON object any more. The reply is
    // then reported as a plain HTTP error with that text.
    const std::string longNotice = R"({"error":"x","minVersion":"2","currentVersion":"1","message":")" +
                                   std::string(2100, 'm') + "\"}";
    struct Case {
        int status;
        std::string body;
        E::Case expected;
        std::string description;
    };
    // Success means 200 here: a 201 fails even with a complete event stream as its body. A 426
    // becomes an update notice only if its body decodes, so one without "error" stays an HTTP
    // error, while a null updateUrl is accepted. Kept text ends at 2001 characters: 1000 a's, one
    // U+FFFD and 1000 b's, or one euro sign, three bytes long, and 2000 x's. An empty description
    // means that the text is not compared.
    const std::vector<Case> cases{
        {500, longBody, E::HTTPError{500, longBody.substr(0, 2001)}, "HTTP error 500: " + longBody.substr(0, 2001)},
        {426, notice,
         E::ClientUpdateRequired{{"2.0.0", "1.4.2", "Please update Zintrel.", "https://example.test/get"}},
         "Please update Zintrel."},
        {426, noticeWithoutURL, E::ClientUpdateRequired{{"2.0.0", "1.4.2", "Update.", std::nullopt}}, "Update."},
        {426, lacksError, E::HTTPError{426, lacksError}, "HTTP error 426: " + lacksError},
        {426, longNotice, E::HTTPError{426, longNotice.substr(0, 2001)}, "HTTP error 426: " + longNotice.substr(0, 2001)},
        {201, bodyOf(replyEvents), E::HTTPError{201, bodyOf(replyEvents)}, "HTTP error 201: " + bodyOf(replyEvents)},
        {204, "", E::HTTPError{204, ""}, "HTTP error 204: "},
        {302, "moved", E::HTTPError{302, "moved"}, "HTTP error 302: moved"},
        // Characters, not bytes, are counted; bytes that are not UTF-8 read as U+FFFD.
        {503, std::string(1000, 'a') + "\xFF" + std::string(1500, 'b'),
         E::HTTPError{503, std::string(1000, 'a') + "\uFFFD" + std::string(1000, 'b')}, ""},
        {500, "€" + std::string(3000, 'x'), E::HTTPError{500, "€" + std::string(2000, 'x')}, ""},
    };
    for (const Case& c : cases) {
        ScriptedReply reply = ScriptedReply::withBody(c.status, c.body);
        // The target lies on the same backend, so a client that followed the redirect would leave
        // a second request, for /elsewhere, in the record.
        if (c.status == 302) reply.headers.emplace_back("Location", backend.baseURL() + "/elsewhere");
        const Outcome outcome = play(std::move(reply));
        EXPECT_TRUE(outcome.events.empty());
        EXPECT_EQ(outcome.clientError(), c.expected) << c.status << " " << outcome.errorText().substr(0, 80);
        if (!c.description.empty()) {
            EXPECT_EQ(outcome.errorText(), c.description);
        }
        const auto error = outcome.errorAs<ChatClientError>();
        ASSERT_TRUE(error);
        // Null for every expected case but the update notice, so updateInfo() must be empty for
        // all the other errors.
        const auto* update = std::get_if<E::ClientUpdateRequired>(&c.expected);
        EXPECT_EQ(error->updateInfo(), update ? std::optional(update->info) : std::nullopt);
    }
    // The redirect was not followed.
    for (const auto& request : backend.requests()) EXPECT_EQ(request.target, "/api/chat");

    // An error body longer than the limit is not read to its end: the client leaves a body that
    // never ends.
    ScriptedReply endless = ScriptedReply::withBody(500, std::string(3000, 'z'));
    // The first 3000 bytes already pass the limit of 2001 characters, so the error can be made
    // without this piece, which is held back for 30 s.
    endless.chunks.push_back({"more", 30s});
    EXPECT_EQ(play(std::move(endless)).clientError(), E::Case(E::HTTPError{500, std::string(2001, 'z')}));

    // Status 0 sends the bytes with no status line. The client must report an invalid response
    // here and not a transport error.
    ScriptedReply notHTTP;
    notHTTP.status = 0;
    notHTTP.chunks.push_back({"HELLO THERE\r\n\r\n"});
    EXPECT_EQ(play(std::move(notHTTP)).clientError(), E::Case(E::InvalidResponse{}));
}

TEST(ChatClientError, DescriptionsOfEveryCase) {
    using E = ChatClientError;
    const std::pair<E::Case, std::string> cases[] = {
        {E::HTTPError{404, "nope"}, "HTTP error 404: nope"},
        {E::ServerError{"boom"}, "Server error: boom"},
        {E::QuotaExceeded{1500, 1000, 7, 50}, "Quota exceeded: 1500/1000 tokens, 7/50 requests"},
        {E::ClientUpdateRequired{{"2", "1", "Update now", std::nullopt}}, "Update now"},
        {E::InvalidResponse{}, "Invalid response from server"},
    };
    // The texts are built from the value alone, with no request made: the quota's four numbers
    // appear in the order of their fields, and an update notice shows just its message.
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(E(value).errorDescription(), text);
        EXPECT_EQ(E(value).updateInfo().has_value(), std::holds_alternative<E::ClientUpdateRequired>(value));
    }
}

TEST_F(ChatClientTest, AFailingTokenProviderSendsNothingAndIsAskedPerRequest) {
    // One provider serves both rounds. A count equal to the round shows that a failed attempt is
    // neither retried within a request nor remembered for the next one.
    auto tokens = std::make_shared<CountingTokenProvider>(true);
    const ZintrelChatClient chat = client("", 60s, tokens);
    for (int round = 1; round <= 2; ++round) {
        const Outcome outcome = send(chat);
        const auto error = outcome.errorAs<TokenError>();
        ASSERT_TRUE(error) << outcome.errorText();
        EXPECT_TRUE(std::holds_alternative<TokenError::NoToken>(error->value()));
        EXPECT_EQ(tokens->calls, round);
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

// A token is written into the request's header block as it is, so one holding a line break would
// add a header of its own choosing to every request ("X-Injected: yes"), and other bytes outside
// the bearer-token alphabet have no business there either: such a token is refused before anything
// is sent. Tokens of the alphabet arrive unchanged.
TEST_F(ChatClientTest, TokensOutsideTheBearerAlphabetAreNeverSent) {
    // The string holding a zero byte is made with its length, 3, as a plain literal would stop at
    // that byte and become the valid token "a". The "=" sign is refused at the start and in the
    // middle, since it may only pad the end, as in the accepted "abc==".
    const std::string refused[] = {"abc\r\nX-Injected: yes", "abc\n", "abc\r", std::string("a\0b", 3), "a b",
                                   "a\tb", "tok\x7f", "t\xC3\xBCk", "=abc", "ab=c", "a,b", "a\"b"};
    for (const std::string& token : refused) {
        const Outcome outcome = send(client("", 60s, std::make_shared<StaticTokenProvider>(token)));
        const auto error = outcome.errorAs<TokenError>();
        ASSERT_TRUE(error) << token << ": " << outcome.errorText();
        EXPECT_TRUE(std::holds_alternative<TokenError::InvalidToken>(error->value())) << token;
    }
    EXPECT_EQ(backend.requestCount(), 0u);

    // Together these cover the dots of a three-part token, the ends of each letter and digit range
    // with every permitted punctuation mark, and padding at the end.
    const std::string accepted[] = {"eyJhbGciOi.eyJzdWIi.c2ln", "AZaz09-._~+/", "abc=="};
    for (const std::string& token : accepted) {
        backend.enqueue(ScriptedReply::eventStream(bodyOf(replyEvents)));
        const Outcome outcome = send(client("", 60s, std::make_shared<StaticTokenProvider>(token)));
        EXPECT_EQ(outcome.error, nullptr) << token << ": " << outcome.errorText();
        // The reply has been read in full by now, so the newest recorded request is the one that
        // carried this token.
        EXPECT_EQ(backend.requests().back().header("Authorization"), "Bearer " + token);
    }
    for (const auto& request : backend.requests()) EXPECT_EQ(request.header("X-Injected"), std::nullopt);
}

TEST_F(ChatClientTest, IdleLimitEndsASilentReplyButNotASlowOne) {
    ScriptedReply silent = ScriptedReply::eventStream(bodyOf({replyEvents[0]}));
    // The closing event is held back for 30 s against an idle limit of 1 s, so the client must
    // give up long before it comes, and keep the event it already has.
    silent.chunks.push_back({bodyOf({replyEvents[7]}), 30s});
    backend.enqueue(std::move(silent));
    Outcome outcome = send(client("", 1s));
    EXPECT_EQ(outcome.events, Events{replyEvents[0]});
    const auto error = outcome.errorAs<HTTPTransportError>();
    ASSERT_TRUE(error) << outcome.errorText();
    EXPECT_EQ(error->kind(), HTTPTransportError::Kind::timedOut);

    // A byte every 0.3 s for about 5 s stays under the 1 s limit.
    ScriptedReply slow = ScriptedReply::eventStream(bodyOf({replyEvents[0]}));
    // A comment line and blank lines carry no event, so for the whole stretch the reader gets
    // nothing. The request survives only if the arrival of bytes, and not of events, starts the
    // idle limit anew; each gap is less than a third of the limit, while their sum is several
    // times as long.
    for (char c : std::string(": still here\n") + "\n\n\n")  // 17 bytes
        slow.chunks.push_back({std::string(1, c), 300ms});
    slow.chunks.push_back({bodyOf({replyEvents[7]})});
    backend.enqueue(std::move(slow));
    outcome = send(client("", 1s));
    EXPECT_EQ(outcome.events, (Events{replyEvents[0], replyEvents[7]}));
    EXPECT_FALSE(outcome.error) << outcome.errorText();
}

TEST_F(ChatClientTest, AnOverlongLineFailsAndALargeEventArrivesWhole) {
    ScriptedReply flood = ScriptedReply::eventStream(bodyOf({replyEvents[0]}) + "data: ");
    const std::string mebibyte(1024 * 1024, 'x');
    // 20 MiB with no line feed form one unfinished line, past the reply limit of 16 MiB. No event
    // can come of it, so only the start is delivered before the failure.
    for (int i = 0; i < 20; ++i) flood.chunks.push_back({mebibyte});
    Outcome outcome = play(std::move(flood));
    EXPECT_EQ(outcome.events, Events{replyEvents[0]});
    // The line limit equals the reply's, which a line in a reply reaches first.
    static_assert(SSEEventStream::defaultMaximumLineLength >= ZintrelChatClient::maximumReplyBytes);
    EXPECT_EQ(outcome.clientError(),
              ChatClientError::Case(ChatClientError::ReplyTooLarge{ZintrelChatClient::maximumReplyBytes}))
        << outcome.errorText();

    // At 5 MiB this event lies well below the limit and must come out as one event, however many
    // reads it takes to arrive.
    const ChatEvent large = ChatEvent::ToolCallDelta{"call_1", std::string(5 * 1024 * 1024, 'q')};
    outcome = play(ScriptedReply::eventStream(bodyOf({large, replyEvents[7]})));
    EXPECT_EQ(outcome.events, (Events{large, replyEvents[7]}));
}

// A reply's body is read up to a limit far above any real answer (a long answer streamed a token at
// a time comes to a few MB): one that runs past it, finite or endless, fails there with "Reply too
// large" after the events before the limit, and its connection is left; one below it arrives
// whole.
TEST_F(ChatClientTest, AReplyPastTheSizeLimitFailsThere) {
    constexpr std::size_t limit = ZintrelChatClient::maximumReplyBytes;
    const ChatEvent piece = ChatEvent::ContentDelta{std::string(64 * 1024, 'x')};
    // The length of the whole line, with "data: ", the JSON around the text and the two line
    // feeds, so a little over 64 KiB. Sizes below are reckoned in these units.
    const std::size_t pieceBytes = eventLine(piece).size();
    // Adds whole pieces until at least `bytes` are reached, which overshoots by less than one
    // piece. Asked for the limit less 4 pieces, it therefore stays about 3 pieces or more below
    // the limit, which leaves ample room for the small start and end events.
    const auto reply = [&](std::size_t bytes, bool ends) {
        ScriptedReply made = ScriptedReply::eventStream(eventLine(replyEvents[0]));
        for (std::size_t sent = 0; sent < bytes; sent += pieceBytes) made.chunks.push_back({eventLine(piece)});
        if (ends) made.chunks.push_back({eventLine(replyEvents[7])});
        return made;
    };
    // Encodes the events again in the form the reply sent them in, which gives the number of body
    // bytes they took up.
    const auto deliveredBytes = [](const Events& events) {
        std::size_t bytes = 0;
        for (const ChatEvent& event : events) bytes += eventLine(event).size();
        return bytes;
    };
    const struct {
        std::string name;
        ScriptedReply reply;
    } tooLarge[] = {
        {"finite", reply(limit + 4 * pieceBytes, true)},
        {"endless", ScriptedReply::endless(eventLine(replyEvents[0]), piece, 0ms)},
    };
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.name);
        // Earlier replies may have been counted already, so the wait below is for one more than
        // this.
        const std::size_t abandonedBefore = backend.abandonedReplyCount();
        const Outcome outcome = play(c.reply);
        EXPECT_EQ(outcome.clientError(), ChatClientError::Case(ChatClientError::ReplyTooLarge{limit})) << outcome.errorText();
        EXPECT_EQ(outcome.errorText(), "Reply too large: more than 16 MiB");
        EXPECT_LE(deliveredBytes(outcome.events), limit);
        // The event that the limit cuts through is not delivered, which costs less than one piece;
        // the bound allows for two.
        EXPECT_GE(deliveredBytes(outcome.events), limit - 2 * pieceBytes);
        // The finite reply has only a few pieces left after the limit, which may fit into the
        // socket buffers, so the server can finish sending it without noticing that the client
        // left. The endless one is bound to notice.
        if (c.name == "endless") EXPECT_TRUE(backend.waitForAbandonedReplies(abandonedBefore + 1, 20s));
    }
    const Outcome below = play(reply(limit - 4 * pieceBytes, true));
    EXPECT_FALSE(below.error) << below.errorText();
    EXPECT_EQ(below.events.back(), replyEvents[7]);
}

TEST_F(ChatClientTest, CompleteFoldsTheReply) {
    backend.enqueue(ScriptedReply::eventStream(bodyOf(replyEvents)));
    // The text pieces are joined, the two argument pieces become {"w":2}, and the model named is
    // the one in the reply's start event.
    EXPECT_EQ(client().complete("claude-sonnet-4-5", {ChatMessage::user("hi")}),
              (ChatCompletion{"msg_7", "claude-sonnet-4-5", "Drawing a wörld ✓",
                              std::vector<ToolCall>{{"call_1", "create_box", R"({"w":2})"}}, Usage{120, 45}}));

    // No start, a call for another id, a call dropped by a second start, one never ended.
    const Events odd{
        ChatEvent::ToolCallStart{"a", "first"},   ChatEvent::ToolCallDelta{"a", "{"},
        ChatEvent::ToolCallStart{"b", "second"},  ChatEvent::ToolCallDelta{"a", "lost"},
        ChatEvent::ToolCallDelta{"b", "{}"},      ChatEvent::ToolCallEnd{"a"},
        ChatEvent::ToolCallEnd{"b"},              ChatEvent::ToolCallStart{"c", "unfinished"},
        ChatEvent::MessageEnd{Usage{3, 4}},
    };
    // Only one call is open at a time. The start of "b" drops "a" with its "{"; the later piece
    // and end for "a" match no open call and are ignored; "b" collects "{}" and is completed by
    // its end; "c" is still open at the reply's end and is dropped. With no start event the id
    // stays empty and the model is the one requested, and with no text the content is nullopt, not
    // "".
    backend.enqueue(ScriptedReply::eventStream(bodyOf(odd)));
    EXPECT_EQ(client().complete("gpt-4o", {ChatMessage::user("hi")}),
              (ChatCompletion{"", "gpt-4o", std::nullopt, std::vector<ToolCall>{{"b", "second", "{}"}}, Usage{3, 4}}));

    // A reply without its end is no answer to fold.
    backend.enqueue(ScriptedReply::eventStream(""));
    EXPECT_THROW(client().complete("gpt-4o", {}), ChatClientError);

    // Here the stream itself ends without an error, so the exception has to come from complete(),
    // carrying the event's message.
    backend.enqueue(ScriptedReply::eventStream(bodyOf({replyEvents[0], ChatEvent::Error{"overloaded"}})));
    try {
        client().complete("gpt-4o", {ChatMessage::user("hi")});
        ADD_FAILURE() << "no error";
    } catch (const ChatClientError& error) {
        EXPECT_EQ(error.value(), ChatClientError::Case(ChatClientError::ServerError{"overloaded"}));
        EXPECT_EQ(error.errorDescription(), "Server error: overloaded");
    }

    backend.enqueue(ScriptedReply::withBody(500, "down"));
    EXPECT_THROW(client().complete("gpt-4o", {}), ChatClientError);
}

// A reply that never ends: the request is ended as soon as nobody reads it (the server sees the
// client leave), and when its session ends while someone still reads, that reader gets a
// cancellation after the events before it. The session's end never waits for a reply to end, and
// no thread or descriptor is left behind.
TEST_F(ChatClientTest, ARequestEndsOnceNobodyReadsItOrItsSessionEnds) {
    // Taken once the fixture's backend is running, so its own thread and sockets are part of the
    // baseline and only what the requests add is measured.
    const std::size_t threadsBefore = process::threadCount();
    const std::size_t descriptorsBefore = process::openDescriptorCount();
    {
        auto session = std::make_shared<HTTPSession>();
        const ZintrelChatClient chat(URL::parse(backend.baseURL()), "1.4.2", std::make_shared<StaticTokenProvider>("t"),
                                     session);
        backend.enqueue(ScriptedReply::endless(bodyOf({replyEvents[0]}), replyEvents[1]));
        {
            ChatEventStream events = chat.stream("gpt-4o", {ChatMessage::user("hi")});
            ASSERT_TRUE(events.waitFor(replyLimit));
            EXPECT_EQ(events.next(), replyEvents[0]);
        }  // the consumer leaves mid-reply
        // Waited for while the client and the session still exist, so it is the stream's
        // destruction, and not the session's end, that closed the connection.
        EXPECT_TRUE(backend.waitForAbandonedReplies(1, replyLimit));
    }

    backend.enqueue(ScriptedReply::endless(bodyOf({replyEvents[0]}), replyEvents[1]));
    auto session = std::make_shared<HTTPSession>();
    // Held in an optional so that the client can be destroyed on its own. It shares the session,
    // and while it lives, resetting the local pointer would not end the session.
    std::optional<ZintrelChatClient> chat(std::in_place, URL::parse(backend.baseURL()), "1.4.2",
                                          std::make_shared<StaticTokenProvider>("t"), session);
    ChatEventStream events = chat->stream("gpt-4o", {ChatMessage::user("hi")});
    ASSERT_TRUE(events.waitFor(replyLimit));
    EXPECT_EQ(events.next(), replyEvents[0]);
    chat.reset();
    const auto ending = std::chrono::steady_clock::now();
    session.reset();  // the last reference: the session ends here, on this thread
    const auto endedAfter = std::chrono::steady_clock::now() - ending;
    // The endless reply repeats for up to a minute, so a session that waited for it would run well
    // past this limit.
    EXPECT_LT(endedAfter, sessionEndLimit) << "the session waited for the reply";
    RecordProperty("sessionEndMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(endedAfter).count()));
    const Outcome rest = readAll(std::move(events));
    // Events that had arrived before the session ended may still be handed out, none or several of
    // them, before the cancellation.
    for (const ChatEvent& event : rest.events) EXPECT_EQ(event, replyEvents[1]);
    EXPECT_TRUE(rest.errorAs<CancellationError>()) << rest.errorText();
    EXPECT_TRUE(backend.waitForAbandonedReplies(2, replyLimit));
    // Connections and their threads, on the client's side and the server's, may wind down a little
    // after the calls above return, so the counts are given as a condition to be met and not
    // compared once.
    EXPECT_TRUE(process::eventually([&] {
        return process::threadCount() == threadsBefore && process::openDescriptorCount() == descriptorsBefore;
    })) << process::threadCount() << " threads, " << process::openDescriptorCount() << " descriptors";
}

TEST_F(ChatClientTest, ManyRequestsAtOnceEachGetTheirOwnReply) {
    standin::ScriptedModel model(standin::ScriptedModel::Mode::toolCallThenText);
    model.attach(backend);
    const ZintrelChatClient chat = client();
    std::vector<ChatEventStream> streams;
    // All eight requests are opened before the first is read, so their replies arrive side by side
    // on one session.
    for (int i = 0; i < 8; ++i) streams.push_back(chat.stream("gpt-4o", {ChatMessage::user("go")}));
    for (ChatEventStream& stream : streams) {
        const Outcome outcome = readAll(std::move(stream));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        // A model reply that calls one tool has six events, with the start of the call as the
        // third. Events mixed in from another reply, or lost to one, would change that count or
        // order.
        ASSERT_EQ(outcome.events.size(), 6u);
        EXPECT_TRUE(outcome.events[2].get<ChatEvent::ToolCallStart>());
    }
}

TEST_F(ChatClientTest, TheScriptedModelAnswersFromTheLastMessage) {
    using Mode = standin::ScriptedModel::Mode;
    const std::vector<ChatMessage> afterUserText{ChatMessage::user("make a box")};
    const std::vector<ChatMessage> afterToolResult{
        ChatMessage::user("make a box"),
        ChatMessage::assistant("", {ToolUseContent("call_1", "create_box", "{}")}),
        ChatMessage::toolResult("call_1", "ok"),
    };
    // Reduces a reply to what the modes differ in: its text joined together and the number of tool
    // calls that were ended.
    const auto texts = [](const Outcome& outcome) {
        std::string text;
        int calls = 0;
        for (const ChatEvent& event : outcome.events) {
            if (const auto* delta = event.get<ChatEvent::ContentDelta>()) text += delta->text;
            if (event.get<ChatEvent::ToolCallEnd>()) ++calls;
        }
        return std::pair(text, calls);
    };
    const std::string toolText(standin::ScriptedModel::toolCallText), finalText(standin::ScriptedModel::finalText);
    {
        standin::ScriptedModel model(Mode::toolCallThenText);
        model.attach(backend);
        EXPECT_EQ(texts(readAll(client().stream("gpt-4o", afterUserText))), std::pair(toolText, 1));
        EXPECT_EQ(texts(readAll(client().stream("gpt-4o", afterToolResult))), std::pair(finalText, 0));
    }
    {
        standin::ScriptedModel model(Mode::alwaysToolCall, "undo", "{}");
        model.attach(backend);
        // The history ends in a tool result, which the first mode answers with its final text;
        // this mode calls a tool all the same. A new model numbers its replies from 1, hence
        // "call_1" and "msg_1".
        const Outcome outcome = readAll(client().stream("gpt-4o", afterToolResult));
        EXPECT_EQ(texts(outcome), std::pair(toolText, 1));
        EXPECT_EQ(outcome.events[2], ChatEvent(ChatEvent::ToolCallStart{"call_1", "undo"}));
        EXPECT_EQ(outcome.events[0], ChatEvent(ChatEvent::MessageStart{"msg_1", "gpt-4o"}));
    }
    {
        standin::ScriptedModel model(Mode::heldText);
        model.attach(backend);
        // The client (and with it the session) stays while the reply is held: the session's end
        // would wait for the reply.
        const ZintrelChatClient chat = client();
        ChatEventStream events = chat.stream("gpt-4o", afterUserText);
        ASSERT_TRUE(events.waitFor(replyLimit));
        EXPECT_TRUE(events.next()->get<ChatEvent::MessageStart>());
        ASSERT_TRUE(events.waitFor(replyLimit));
        EXPECT_EQ(events.next(), ChatEvent(ChatEvent::ContentDelta{std::string(standin::ScriptedModel::heldFirstText)}));
        // Nothing may arrive until the release. A slow machine can only delay an event, so this
        // check does not fail because of load.
        EXPECT_FALSE(events.waitFor(100ms));  // held
        model.release();
        const Outcome rest = readAll(std::move(events));
        EXPECT_EQ(texts(rest).first, standin::ScriptedModel::heldSecondText);
        EXPECT_TRUE(rest.events.back().get<ChatEvent::MessageEnd>());
        // The backend outlives the model, which goes at the end of this block, so the backend is
        // told to stop asking it for replies first.
        backend.setResponder(nullptr);
    }
}

// A peer that resets the connection while a large body is still being sent: the client reports
// the failure and the process gets no SIGPIPE.
TEST(ChatClientTransport, APeerThatHangsUpMidRequestRaisesNoSignal) {
    // A bare socket in place of the backend, because the peer has to hang up while the request is
    // still coming in. The port is left at 0, so the system picks a free one, and getsockname
    // reads it back into `address` for the URLs below.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread peer([listener] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        char buffer[256];
        // Reading a little first makes sure that the client has begun to send its request before
        // the connection goes.
        [[maybe_unused]] const auto got = ::recv(connection, buffer, sizeof buffer, 0);
        // Lingering switched on with a time of 0 makes close() drop the connection with a reset
        // instead of an orderly end, so the client's further writes fail.
        const linger abortive{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(connection);
    });
    const ZintrelChatClient chat(URL::parse("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))), "1",
                                 std::make_shared<StaticTokenProvider>("t"), std::make_shared<HTTPSession>());
    // 16 MiB are far more than the peer reads or socket buffers usually hold, so the client is
    // still writing when the reset comes. Writing to such a socket raises SIGPIPE by default,
    // which would end the whole test program and not just fail this test.
    const Outcome outcome = readAll(chat.stream("gpt-4o", {ChatMessage::user(std::string(16 * 1024 * 1024, 'p'))}));
    // The thread accepts on the listener, so it has to be finished before the listener is closed.
    peer.join();
    ::close(listener);
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_TRUE(outcome.errorAs<HTTPTransportError>()) << outcome.errorText();

    // Nobody listening at all.
    const ZintrelChatClient nowhere(URL::parse("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))), "1",
                                    std::make_shared<StaticTokenProvider>("t"), std::make_shared<HTTPSession>());
    // The listener is closed by now, so its port refuses the connection. This must be told apart
    // from a connection lost midway.
    const auto refused = readAll(nowhere.stream("gpt-4o", {})).errorAs<HTTPTransportError>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), HTTPTransportError::Kind::cannotConnect);
}

TEST(ClientOSVersion, FirstThreeNumbersOfTheRelease) {
    // Up to three numbers are read from the front and missing ones become 0. Reading stops at the
    // first thing that is neither a number nor a dot before one, so the 1 in "4.19-rc1" is not
    // taken as the third number, and a fourth number is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"14.5", "14.5.0"},     {"5.15.153.1-microsoft-standard", "5.15.153"},
        {"6", "6.0.0"},              {"4.19-rc1", "4.19.0"}, {"", "0.0.0"},
        {"6.8.", "6.8.0"},           {"abc", "0.0.0"},
    };
    for (const auto& [release, version] : cases) EXPECT_EQ(clientOSVersion(release), version) << release;
}

TEST(URL, PartsPathsAndQueryItems) {
    const URL base = URL::parse("https://chat.example.test:8443/base?x=1#frag");
    EXPECT_EQ(base.scheme(), "https");
    EXPECT_EQ(base.authority(), "chat.example.test:8443");
    EXPECT_EQ(base.path(), "/base");
    // The path is added before the query and the fragment, which both stay, and exactly one slash
    // joins the parts whether or not either side brings its own. withPath, by contrast, replaces
    // the whole path.
    EXPECT_EQ(base.appendingPath("api/chat").text(), "https://chat.example.test:8443/base/api/chat?x=1#frag");
    EXPECT_EQ(URL::parse("http://h").appendingPath("api/chat").text(), "http://h/api/chat");
    EXPECT_EQ(URL::parse("http://h/a/").appendingPath("/api/chat").text(), "http://h/a/api/chat");
    EXPECT_EQ(URL::parse("http://h/a/b").withPath("/api/auth/native").text(), "http://h/api/auth/native");

    const URL query = URL::parse("http://h/cb?code=a%20b&plus=1+2&flag&empty=&code=second&t=%E2%9C%93");
    EXPECT_EQ(query.queryValue("code"), "a b");  // the first of two wins
    EXPECT_EQ(query.queryValue("plus"), "1+2");  // a plus sign is no space
    // A key without "=" and a missing key both give nullopt here, while "empty=" gives an empty
    // string. queryItems() is what tells the first two apart, as it lists a bare key with no
    // value.
    EXPECT_EQ(query.queryValue("flag"), std::nullopt);
    EXPECT_EQ(query.queryValue("empty"), "");
    EXPECT_EQ(query.queryValue("t"), "✓");
    EXPECT_EQ(query.queryValue("missing"), std::nullopt);
    // Both items named "code" are counted: the list keeps duplicates, although queryValue gives
    // only the first.
    EXPECT_EQ(query.queryItems().size(), 6u);

    const std::vector<URLQueryItem> items{{"callback", "http://127.0.0.1:5000/callback?a=b&c"}, {"k y", "+ #é"}, {"bare", std::nullopt}};
    const URL built = URL::parse("http://h/p?old=1").withQueryItems(items);
    // The old query is replaced, not extended. In a value, ":", "/" and "?" stay as they are, but
    // "=", "&", "#", spaces and bytes outside ASCII are percent-encoded, as they would break the
    // query apart. "+" is encoded too, so that a reader that takes a plus sign for a space still
    // gets it right.
    EXPECT_EQ(built.text(), "http://h/p?callback=http://127.0.0.1:5000/callback?a%3Db%26c&k%20y=%2B%20%23%C3%A9&bare");
    EXPECT_EQ(built.queryItems(), items);
    // An empty list removes the question mark along with the query.
    EXPECT_EQ(built.withQueryItems({}).text(), "http://h/p");

    // In turn: an empty text, no scheme, no host, a scheme that begins with a digit, and a space
    // and a line feed that are not percent-encoded.
    for (const char* bad : {"", "no-scheme", "http://", "1http://h", "http://h/a b", "http://h/\n"})
        EXPECT_THROW(URL::parse(bad), URLError) << bad;
}

}  // namespace
}  // namespace zintrel
