#include "ZintrelClerk/LocalServerAuth.hpp"

#include <cctype>
#include <fstream>
#include <thread>

#include "ZintrelClerk/FakeBrowser.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using clerktest::connectToLoopback;
using clerktest::FakeBrowser;
using clerktest::openDescriptorCount;
using clerktest::readToEnd;
using clerktest::sendText;
using Verdict = CallbackRequestVerdict::Kind;

// The browser goes straight to the listener's callback with these items.
std::function<std::string(const URL&)> straightToCallback(std::string query) {
    // The query is captured by value because the returned function outlives this call. The
    // callback item already carries the port and the secret, so only "?" and the query are added
    // and the backend is never visited.
    return [query](const URL& opened) { return opened.queryValue("callback").value() + "?" + query; };
}

TEST(LocalServerAuthTests, TheSignInAddressGetsOneCallbackItemLast) {
    const std::string callback = "http://127.0.0.1:50123/callback";
    // The colons and slashes of the callback stay unescaped inside the query, so the expected text
    // is a literal concatenation.
    EXPECT_EQ(LocalServerAuthProvider::rewrittenSignInURL(URL::parse("https://b.example/api/auth/native"), callback).text(),
              "https://b.example/api/auth/native?callback=http://127.0.0.1:50123/callback");
    // Both old callback items and both redirect items go, wherever they stand, so that a backend
    // cannot pick another address than the listener's. "Callback" stays because names are compared
    // with their case, and the kept items hold their order: a, Callback, b, then the new callback.
    const URL rewritten = LocalServerAuthProvider::rewrittenSignInURL(
        URL::parse("https://b.example/p?callback=x&a=1&redirect_uri=y&Callback=z&redirect_url=w&callback=v&b=2"), callback);
    const std::vector<URLQueryItem> expected = {{"a", "1"}, {"Callback", "z"}, {"b", "2"}, {"callback", callback}};
    EXPECT_EQ(rewritten.queryItems(), expected);
}

TEST(LocalServerAuthTests, RequestsAreJudgedByTheirHeadBlock) {
    // The secret is 64 equal letters so that the near misses in the table (63 or 65 letters,
    // capitals, another letter) each differ from it in a single respect.
    const CallbackEndpoint endpoint{"127.0.0.1", 50123, "/callback", std::string(64, 'a')};
    EXPECT_EQ(endpoint.address(), "http://127.0.0.1:50123/callback/" + endpoint.secret);
    // One byte over the limit. Sent bare it has no blank line, yet it must be malformed and not
    // incomplete, or a client could make the listener gather bytes without end.
    const std::string big(LocalServerAuthProvider::maximumRequestHeadBytes + 1, 'x');
    const std::string cb = "/callback/" + endpoint.secret;
    // Begins with the line break that ends the request line and finishes with the blank line, so
    // "HTTP/1.1" + host makes a complete head with the right Host. Cases about the Host itself
    // spell out their own headers.
    const std::string host = "\r\nHost: 127.0.0.1:50123\r\n\r\n";
    const struct {
        std::string received;
        // The Host is judged before the path: /other under a foreign Host is a badRequest, while
        // /other under the right one is notFound. A path that merely begins like the callback,
        // such as /callbackx, is notFound too, but /callback with a missing or wrong secret is a
        // badRequest.
        Verdict verdict;
        std::string url;
    } cases[] = {
        {"GET " + cb + "?access_token=a&refresh_token=b HTTP/1.1" + host, Verdict::accepted,
         "http://127.0.0.1/callback?access_token=a&refresh_token=b"},
        {"GET " + cb + "?token=t&expires_in=60 HTTP/1.1\r\nAccept: */*\r\nhOsT:\t127.0.0.1:50123 \r\n\r\n",
         Verdict::accepted, "http://127.0.0.1/callback?token=t&expires_in=60"},
        {"GET " + cb + "?error=access_denied&error_description=No%20thanks HTTP/1.1" + host, Verdict::accepted,
         "http://127.0.0.1/callback?error=access_denied&error_description=No%20thanks"},
        {"GET " + cb + "?access_token=%E2%9C%93&token=r HTTP/1.1" + host, Verdict::accepted,
         "http://127.0.0.1/callback?access_token=%E2%9C%93&token=r"},
        // The callback path without a usable sign-in result: refused, and the wait goes on.
        {"GET " + cb + " HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?a=1 HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?%FF%FE HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?access_token=%FF&refresh_token=b HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?access_token=a%&refresh_token=b HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?access_token=a%2&refresh_token=b HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?access_token=only HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?access_token&refresh_token&token HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?error HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?token=\xFF HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?a=\x01 HTTP/1.1" + host, Verdict::badRequest, ""},
        // Without this sign-in's secret, or for another Host: refused whatever the query holds.
        {"GET /callback?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET /callback/?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET /callback/" + std::string(64, 'b') + "?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET /callback/" + std::string(63, 'a') + "?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET /callback/" + std::string(65, 'a') + "?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET /callback/" + std::string(64, 'A') + "?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "/?token=t HTTP/1.1" + host, Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\n\r\n", Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\nHost: evil.example:50123\r\n\r\n", Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\nHost: 127.0.0.1:50124\r\n\r\n", Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\nHost: 127.0.0.1:50123\r\nHost: 127.0.0.1:50123\r\n\r\n",
         Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\nHost: 127.0.0.1:50123" + std::string(1, '\0') + "\r\n\r\n",
         Verdict::badRequest, ""},
        {"GET " + cb + "?token=t HTTP/1.1\r\nX-Host: 127.0.0.1:50123\r\n\r\n", Verdict::badRequest, ""},
        {"GET /other?token=t HTTP/1.1\r\nHost: evil.example\r\n\r\n", Verdict::badRequest, ""},
        {"GET " + cb + "?a=1 HTTP/1.1\r\nHost: x\r\n", Verdict::incomplete, ""},
        {"GET " + cb + "?a=1", Verdict::incomplete, ""},
        {"", Verdict::incomplete, ""},
        {"GARBAGE\r\n\r\n", Verdict::malformed, ""},
        {"\r\nGET " + cb + " HTTP/1.1" + host, Verdict::malformed, ""},
        {"GET " + cb + "?" + big + " HTTP/1.1" + host, Verdict::malformed, ""},
        {big, Verdict::malformed, ""},
        {"POST " + cb + "?token=t HTTP/1.1" + host, Verdict::notFound, ""},
        {"GET /other?token=t HTTP/1.1" + host, Verdict::notFound, ""},
        {"GET /callbackx?token=t HTTP/1.1" + host, Verdict::notFound, ""},
        {"GET * HTTP/1.1" + host, Verdict::notFound, ""},
        {"GET http://evil" + cb + "?token=t HTTP/1.1" + host, Verdict::notFound, ""},
    };
    for (const auto& c : cases) {
        const CallbackRequestVerdict verdict = LocalServerAuthProvider::judgeRequest(c.received, endpoint);
        // Cut to 120 characters so that a failing oversized case does not flood the log.
        EXPECT_EQ(verdict.kind, c.verdict) << c.received.substr(0, 120);
        if (c.verdict == Verdict::accepted) {
            EXPECT_EQ(verdict.url->text(), c.url);
        }
    }
}

TEST(LocalServerAuthTests, TheReplyCountsThePageInBytes) {
    const std::string& page = LocalServerAuthProvider::successPage();
    // size() counts bytes, and the check mark U+2713 takes three of them in UTF-8. A
    // Content-Length counted in characters would be too small, and the browser would cut off the
    // end of the page.
    EXPECT_EQ(page.size(), 931u);
    EXPECT_NE(page.find("<title>Authentication Complete</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Authentication Successful</h1>"), std::string::npos);
    EXPECT_NE(page.find("\u2713"), std::string::npos);
    // The length stands here as a literal, so a change to the page has to be made in both
    // expectations.
    EXPECT_EQ(LocalServerAuthProvider::successReply(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 931\r\nConnection: close\r\n\r\n" + page);
}

TEST(LocalServerAuthTests, HostileClientsDoNotEndTheWaitAndTheBrowserGetsThrough) {
    FakeBrowser browser;
    // Written by the browser's thread and read by the test's thread after the join, which is why
    // it needs no lock.
    std::vector<std::string> answers;
    browser.prelude = [&answers](int port, std::vector<int>& keptOpen) {
        ::close(connectToLoopback(port));  // connect and close
        const int garbage = connectToLoopback(port);
        // The hex escape stops at "g", which is no hex digit, so the third byte is 0x01. The blank
        // line completes the head, which lets the listener judge it at once instead of waiting for
        // more.
        sendText(garbage, "\x16\x03\x01garbage\r\n\r\n");
        // Returns once the listener closes the connection, or when nothing has arrived for five
        // seconds.
        answers.push_back(readToEnd(garbage));
        ::close(garbage);
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        // Both requests are well formed and name the right Host, so the 404 can only come from the
        // path in the first and the method in the second.
        for (const std::string& request :
             {"GET /other?access_token=forged HTTP/1.1\r\n" + host + "\r\n",
              "POST /callback?access_token=forged HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"}) {
            const int fd = connectToLoopback(port);
            sendText(fd, request);
            answers.push_back(readToEnd(fd));
            ::close(fd);
        }
        // Handed to the browser, which closes it in join(). It therefore stays open during the
        // genuine callback and shows that one idle client does not block the others.
        keptOpen.push_back(connectToLoopback(port));  // silent: sends nothing at all
        // A callback request that closes before reading the reply must not raise SIGPIPE.
        const int impatient = connectToLoopback(port);
        // Lingering switched on with a time of zero makes close() reset the connection instead of
        // ending it in order, so the listener's reply can meet a dead peer. No answer is recorded
        // for this client.
        linger abortive{1, 0};
        ::setsockopt(impatient, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        sendText(impatient, "GET /other HTTP/1.1\r\n\r\n");
        ::close(impatient);
        // A request split over two writes.
        const int split = connectToLoopback(port);
        // The cut falls inside the header name "Host". The first part has no blank line and is
        // incomplete, so the listener has to keep it and join the rest to it.
        sendText(split, "GET /nothing HTTP/1.1\r\nHo");
        // Gives the listener time to read the first part alone; without the pause both parts could
        // arrive in one read.
        std::this_thread::sleep_for(100ms);
        sendText(split, "st: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        // A 404 here also shows that the Host line was put together correctly, since a broken one
        // would be answered with 400.
        answers.push_back(readToEnd(split));
        ::close(split);
    };
    browser.address = straightToCallback("access_token=real&refresh_token=r&state=1");
    LocalServerAuthProvider provider(20, "127.0.0.1", browser.opener());
    // Taken before authenticate() opens its listening socket and before the browser has a thread,
    // so everything the sign-in opens counts as extra.
    const std::size_t descriptorsBefore = openDescriptorCount();
    const URL url = provider.authenticate(URL::parse("https://b.example/api/auth/native"), "/callback", HTTPCancellation());
    // authenticate() can return while the browser is still reading its reply. The join waits for
    // that visit, makes the answers readable and closes the silent connection, which would
    // otherwise spoil the descriptor count.
    browser.join();

    EXPECT_EQ(url.text(), "http://127.0.0.1/callback?access_token=real&refresh_token=r&state=1");
    // Four answers: the garbage, the two refused requests and the split one. It is an ASSERT
    // because the lines below index into the list.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "");  // garbage is closed without a reply
    for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 404")) << answers[i];
    const auto visits = browser.visitsMade();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].status, 200);
    EXPECT_EQ(visits[0].body, LocalServerAuthProvider::successPage());
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    // -1 means that the connection was refused, so the listening socket is gone and not merely
    // idle.
    EXPECT_EQ(connectToLoopback(clerktest::callbackPort(browser.opened().at(0))), -1);
}

// The callback path the listener named in the sign-in address, its secret included.
std::string callbackTarget(const URL& opened) { return URL::parse(opened.queryValue("callback").value()).path(); }

// Headers are given as whole lines, which lets a caller repeat Host, leave it out or put a NUL
// byte in it. With an empty list the result is the request line followed directly by the blank
// line.
std::string getRequest(const std::string& target, const std::vector<std::string>& headers) {
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    for (const std::string& header : headers) request += header + "\r\n";
    return request + "\r\n";
}

// Sends one request per connection and relies on the listener closing it after the reply;
// otherwise the read lasts until its five-second limit.
std::string answerTo(int port, const std::string& request) {
    const int fd = connectToLoopback(port);
    sendText(fd, request);
    std::string answer = readToEnd(fd);
    ::close(fd);
    return answer;
}

// Local peers that know the port (any process can find it, any web page can probe for it and send
// a request with an image tag) send callbacks carrying another account's tokens before the
// browser: without the sign-in's secret, with a wrong one, or with the secret under a Host other
// than the listener's own (a page on another name that resolves to the loopback). Each is refused
// with 400 and the wait goes on to the browser's own callback.
TEST(LocalServerAuthTests, ForgedCallbacksAreRefusedAndTheWaitGoesOn) {
    // The tokens differ from those of the browser's own callback, so a forged request that got
    // through would show in the address authenticate() returns.
    const std::string forged = "?access_token=A&refresh_token=R&user_id=user_attacker";
    FakeBrowser browser;
    std::vector<std::pair<std::string, std::string>> answers;  // request, answer
    browser.prelude = [&](int port, std::vector<int>&) {
        // The opener records the address before it starts this thread, so the first entry is
        // already there.
        const std::string secretPath = callbackTarget(browser.opened().at(0));
        // "/callback/" is 10 characters long and the rest is the secret. The length check avoids
        // an exception from substr, which on this thread would end the whole test program.
        const std::string secret = secretPath.size() > 10 ? secretPath.substr(10) : "";
        std::string flipped = secretPath;
        // Changes the last digit to one that surely differs: 0 becomes 1 and anything else becomes
        // 0. The length stays right, so the comparison has to reach the last character.
        flipped.back() = flipped.back() == '0' ? '1' : '0';
        std::string upper = "/callback/";
        for (const char c : secret) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string self = "Host: 127.0.0.1:" + std::to_string(port);
        const std::string evil = "Host: evil.example:" + std::to_string(port);
        // The first requests carry a missing or altered secret, nearly all under the right Host;
        // from the tenth on the secret is right and only the Host line is at fault. Each half thus
        // tests one check without help from the other.
        const std::vector<std::string> requests = {
            getRequest("/callback" + forged, {evil}),
            getRequest("/callback" + forged, {self}),
            getRequest("/callback/" + forged, {self}),
            getRequest(flipped + forged, {self}),
            getRequest(secretPath.substr(0, secretPath.size() - 1) + forged, {self}),
            getRequest(secretPath + "0" + forged, {self}),
            getRequest(secretPath + "/" + forged, {self}),
            getRequest("/callback/" + std::string(secret.size(), '0') + forged, {self}),
            getRequest("/callback?state=" + secret + "&" + forged.substr(1), {self}),
            getRequest(secretPath + forged, {evil}),
            getRequest(secretPath + forged, {}),
            getRequest(secretPath + forged, {"Host: 127.0.0.1"}),
            getRequest(secretPath + forged, {"Host: localhost:" + std::to_string(port)}),
            getRequest(secretPath + forged, {self, evil}),
            getRequest(secretPath + forged, {self + std::string(1, '\0')}),
            getRequest(secretPath + forged, {"X-Host: 127.0.0.1:" + std::to_string(port)}),
        };
        // A secret made of decimal digits alone has no capital form. The request would then be a
        // genuine callback and end the wait, so it is left out.
        if (upper != secretPath) answers.emplace_back(getRequest(upper + forged, {self}), "");
        for (const std::string& request : requests) answers.emplace_back(request, "");
        // Sent one after another, each waiting for its answer, so all of them are dealt with
        // before the browser makes its own visit.
        for (auto& [request, answer] : answers) answer = answerTo(port, request);
    };
    browser.address = straightToCallback("access_token=real&refresh_token=r&user_id=user_1");
    LocalServerAuthProvider provider(20, "127.0.0.1", browser.opener());
    const URL url = provider.authenticate(URL::parse("https://b.example/api/auth/native"), "/callback", HTTPCancellation());
    browser.join();

    EXPECT_EQ(url.text(), "http://127.0.0.1/callback?access_token=real&refresh_token=r&user_id=user_1");
    // Sixteen requests in the list, and a seventeenth when the capital form could be sent.
    EXPECT_GE(answers.size(), 16u);
    for (const auto& [request, answer] : answers) EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << request << answer;
    ASSERT_EQ(browser.visitsMade().size(), 1u);
    EXPECT_EQ(browser.visitsMade()[0].status, 200);
}

// The secret is new for every sign-in and long enough that guessing it is hopeless: 128 bits at
// least, from the system's random source. A callback of an earlier sign-in, replayed against the
// next one's port, is refused.
TEST(LocalServerAuthTests, EachSignInHasItsOwnSecretAndAReplayIsRefused) {
    // Outlives the rounds, because the second round replays the path that the first one used.
    std::vector<std::string> targets;
    std::string replayAnswer;
    for (int round = 0; round < 2; ++round) {
        FakeBrowser browser;
        browser.prelude = [&](int port, std::vector<int>&) {
            // The first round has no earlier secret to replay; it only supplies one.
            if (round == 0) return;
            // The Host names the new port, so the outdated secret is the only ground for refusing
            // the request.
            replayAnswer = answerTo(port, getRequest(targets.at(0) + "?access_token=old&refresh_token=r",
                                                     {"Host: 127.0.0.1:" + std::to_string(port)}));
        };
        browser.address = straightToCallback("access_token=a&refresh_token=r");
        LocalServerAuthProvider provider(20, "127.0.0.1", browser.opener());
        const URL url = provider.authenticate(URL::parse("https://b.example/"), "/callback", HTTPCancellation());
        browser.join();
        EXPECT_EQ(url.text(), "http://127.0.0.1/callback?access_token=a&refresh_token=r");
        // Added after the join, so the browser's thread never reads the list while it grows.
        targets.push_back(callbackTarget(browser.opened().at(0)));
    }
    EXPECT_TRUE(replayAnswer.starts_with("HTTP/1.1 400")) << replayAnswer;
    EXPECT_NE(targets[0], targets[1]);
    for (const std::string& target : targets) {
        ASSERT_TRUE(target.starts_with("/callback/")) << target;
        const std::string secret = target.substr(std::string("/callback/").size());
        // Hexadecimal digits, four bits each.
        EXPECT_GE(secret.size() * 4, 128u) << secret;
        EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
    }
}

TEST(LocalServerAuthTests, NoRequestTimesOutAndLeavesNothingOpen) {
    FakeBrowser browser;
    // The opener still records the address, which the port check at the end needs, but no thread
    // is started and no request comes.
    browser.visits = false;
    LocalServerAuthProvider provider(1, "127.0.0.1", browser.opener());
    const std::size_t descriptorsBefore = openDescriptorCount();
    const auto start = std::chrono::steady_clock::now();
    try {
        // The old callback item must be replaced by the listener's; callbackPort() below would
        // otherwise find no port in "old".
        provider.authenticate(URL::parse("https://b.example/api/auth/native?callback=old"), "/callback", HTTPCancellation());
        FAIL() << "no timeout";
    } catch (const AuthProviderError& error) {
        EXPECT_EQ(error.kind(), AuthProviderError::Kind::callbackTimeout);
    }
    // Only a lower bound, on a clock that is never set back: a busy machine may finish late, but
    // the wait must not end early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    ASSERT_EQ(browser.opened().size(), 1u);
    EXPECT_EQ(connectToLoopback(clerktest::callbackPort(browser.opened()[0])), -1);
}

TEST(LocalServerAuthTests, StartFailuresAndOpenerFailuresComeOutBeforeAnyWait) {
    FakeBrowser browser;
    // The host cannot be bound, so the failure has to come before the opener is called; the empty
    // list of opened addresses below checks that order.
    LocalServerAuthProvider badHost(5, "not-an-address", browser.opener());
    try {
        badHost.authenticate(URL::parse("https://b.example/"), "/callback", HTTPCancellation());
        FAIL();
    } catch (const AuthProviderError& error) {
        EXPECT_EQ(error.kind(), AuthProviderError::Kind::serverStartFailed);
        EXPECT_EQ(error.message(), "Failed to bind socket");
    }
    EXPECT_TRUE(browser.opened().empty());

    const std::size_t descriptorsBefore = openDescriptorCount();
    // The opener's exception must reach the caller as it is, not turned into an AuthProviderError,
    // and the descriptors opened for the sign-in must be closed on the way out.
    LocalServerAuthProvider failingOpener(5, "127.0.0.1", [](const URL&) {
        throw std::system_error(ENOENT, std::generic_category(), "no browser");
    });
    EXPECT_THROW(failingOpener.authenticate(URL::parse("https://b.example/"), "/callback", HTTPCancellation()), std::system_error);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

// A cancel ends the wait for a browser that never comes back, and one made before the wait opens
// no browser at all; either way nothing is left listening or open.
TEST(LocalServerAuthTests, ACancelEndsTheWaitAtOnceOrOpensNoBrowser) {
    for (const bool cancelledBefore : {false, true}) {
        SCOPED_TRACE(cancelledBefore ? "cancelled before" : "cancelled while waiting");
        FakeBrowser browser;
        browser.visits = false;
        // With 300 seconds to wait, an ending by timeout is out of the question, so the
        // cancellation alone can end this test quickly.
        LocalServerAuthProvider provider(300, "127.0.0.1", browser.opener());
        const HTTPCancellation cancellation;
        if (cancelledBefore) cancellation.cancel();
        const std::size_t descriptorsBefore = openDescriptorCount();
        // Started in both rounds so that the join below needs no condition. When the cancel came
        // first the thread has nothing to do, and waiting for an opened browser would never end.
        std::thread canceller([&] {
            if (cancelledBefore) return;
            while (browser.opened().empty()) std::this_thread::sleep_for(5ms);
            // Reached only after the opener has recorded its address, so this cancel cannot turn
            // into the case where no browser opens.
            cancellation.cancel();
        });
        try {
            provider.authenticate(URL::parse("https://b.example/"), "/callback", cancellation);
            // Records the failure without leaving the function. FAIL() would return here with the
            // thread still joinable, and its destructor would then end the program.
            ADD_FAILURE() << "not cancelled";
        } catch (const AuthProviderError& error) {
            EXPECT_EQ(error.kind(), AuthProviderError::Kind::cancelled);
        }
        canceller.join();
        EXPECT_EQ(browser.opened().size(), cancelledBefore ? 0u : 1u);
        if (!browser.opened().empty()) EXPECT_EQ(connectToLoopback(clerktest::callbackPort(browser.opened()[0])), -1);
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    }
}

TEST(LocalServerAuthTests, TheSystemOpenerRunsXdgOpenWithoutAShellAndReapsIt) {
    char folder[] = "/tmp/zintrel-opener-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string bin = folder;
    {
        // The inner block closes the file before it is run: the text must be flushed, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(bin + "/xdg-open");
        // The script stores its first argument and then its process number. The order matters,
        // because the test waits for the number and then takes the argument as complete.
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << bin << "/argument\"\necho $$ > \"" << bin << "/pid\"\n";
    }
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    // Copied into a string, since the pointer from getenv may no longer hold after setenv.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    // The address contains &, ; and $( ), which a shell would interpret. Passed directly to the
    // program they stay part of one single argument.
    const URL url = URL::parse("https://b.example/p?a=1&b=$(touch%20" + bin + "/owned);x");
    openInSystemBrowser(url);
    ::setenv("PATH", oldPath.c_str(), 1);

    // The child ends at once; a reaped child leaves no entry in /proc.
    std::string pid;
    // Polls for up to five seconds (500 times 10 ms). A file that is missing or still empty leaves
    // pid empty, so the loop goes on.
    for (int i = 0; i < 500 && pid.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream(bin + "/pid") >> pid;
    }
    ASSERT_FALSE(pid.empty());
    bool gone = false;
    // A child that has ended but was not waited for keeps its /proc entry, so the entry's
    // disappearance proves the reaping and not just the exit.
    for (int i = 0; i < 500 && !gone; ++i) {
        std::this_thread::sleep_for(10ms);
        gone = !std::filesystem::exists("/proc/" + pid);
    }
    EXPECT_TRUE(gone) << "the opener was not reaped";
    std::string argument;
    std::getline(std::ifstream(bin + "/argument"), argument);
    // Equality with the whole text shows that nothing was split, expanded or cut at the special
    // characters.
    EXPECT_EQ(argument, url.text());
    EXPECT_FALSE(std::filesystem::exists(bin + "/owned"));
    std::filesystem::remove_all(bin);
}

}  // namespace
}  // namespace zintrel
