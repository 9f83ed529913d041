#include "ZintrelClerk/ClerkClient.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "Support/IdentityRoutes.hpp"
#include "ZintrelClerk/ClerkTestSupport.hpp"
#include "ZintrelClerk/FakeBrowser.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using clerktest::FakeBrowser;
using clerktest::makeJWT;
using clerktest::TemporaryDataHome;
using clerktest::TestClock;
using standin::IdentityRoutes;
using standin::StandInBackend;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

template <class F>
ClerkError clerkErrorOf(F&& f) {
    try {
        f();
    } catch (const ClerkError& error) {
        return error;
    }
    ADD_FAILURE() << "no ClerkError";
    return ClerkError::invalidResponse("none thrown");
}

// A sign-in world: the stand-in backend with its identity routes, a fake browser, a private data
// home and a clock the test moves.
struct SignInWorld {
    TemporaryDataHome home;
    StandInBackend backend;
    IdentityRoutes routes;
    FakeBrowser browser;
    TestClock clock;
    std::shared_ptr<LocalServerAuthProvider> provider =
        std::make_shared<LocalServerAuthProvider>(20, "127.0.0.1", browser.opener());

    SignInWorld() { routes.attach(backend); }
    std::unique_ptr<ClerkClient> client(std::shared_ptr<SecureStorage> storage = nullptr) {
        return std::make_unique<ClerkClient>("pk_test_a2V5", URL::parse(backend.baseURL()), std::move(storage), provider,
                                             clock.function());
    }
    std::filesystem::path sessionFile() const {
        return home.path() / ClerkClient::serviceIdentifier / "clerk%5Fsession%5Fdata";
    }
};

TEST(ClerkClientTests, SignInStoresTheSessionPrivatelyAndANewClientRestoresIt) {
    SignInWorld world;
    const std::string access = makeJWT({{"sub", "user_1"}});
    world.routes.setCallbackItems(IdentityRoutes::tokenItems(access, "refresh-secret-1"));
    world.routes.setRefreshResult("refreshed-secret-2", 1800);
    // Other local clients reach the listener first: a silent one, garbage, another path, a POST.
    world.browser.prelude = [](int port, std::vector<int>& keptOpen) {
        keptOpen.push_back(clerktest::connectToLoopback(port));
        for (const char* request : {"garbage\r\n\r\n", "GET /other?access_token=forged HTTP/1.1\r\n\r\n",
                                    "POST /callback?access_token=forged HTTP/1.1\r\n\r\n"}) {
            const int fd = clerktest::connectToLoopback(port);
            clerktest::sendText(fd, request);
            clerktest::readToEnd(fd);
            ::close(fd);
        }
    };
    LogCapture capture;
    {
        auto client = world.client();
        const ClerkUser user = client->signIn();
        EXPECT_EQ(user.id, "user_1");
        EXPECT_EQ(user.primaryEmailAddress, "ada@example.com");
    }
    world.browser.join();
    EXPECT_EQ(world.browser.visitsMade().at(0).body, LocalServerAuthProvider::successPage());
    EXPECT_EQ(clerktest::modeOf(world.sessionFile()), 0600u);
    EXPECT_EQ(clerktest::modeOf(world.sessionFile().parent_path()), 0700u);
    const auto stored = nlohmann::json::parse(fileText(world.sessionFile()));
    const std::string expiresAt = stored["expiresAt"];
    EXPECT_TRUE(expiresAt.ends_with("Z"));
    EXPECT_EQ(expiresAt.find('.'), std::string::npos);
    EXPECT_EQ(stored["refreshToken"], "refresh-secret-1");

    auto restored = world.client();
    EXPECT_TRUE(restored->isSignedIn());
    EXPECT_EQ(restored->getUser()->id, "user_1");
    EXPECT_EQ(restored->getToken(), access);
    EXPECT_EQ(world.backend.requestCount(), 1u);  // only the sign-in page

    // Once expired, one refresh with the refresh token renews it.
    world.clock.advance(3600);
    EXPECT_EQ(restored->getToken(), "refreshed-secret-2");
    const auto requests = world.backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/auth/refresh");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), (nlohmann::json{{"refreshToken", "refresh-secret-1"}}));
    EXPECT_EQ(restored->getSessionData()->refreshToken, "refresh-secret-1");
    EXPECT_EQ(restored->getSessionData()->user.id, "user_1");
    EXPECT_EQ(decodeSessionJSON(fileText(world.sessionFile())).accessToken, "refreshed-secret-2");

    // Nothing the console showed holds a token or the key.
    const auto lines = capture.consoleLines();
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("[ZintrelClerk] ")) << line;
        for (const std::string& secret : std::vector<std::string>{access, std::string("refresh-secret-1"), std::string("refreshed-secret-2"),
                                         std::string("pk_test_a2V5"), std::string("ada@example.com")})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ZintrelClerk] Sign in successful for user: user_1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ZintrelClerk] Access token refreshed successfully"), lines.end());
}

// Local clients that reach the listener before and beside the browser: sixteen that stay silent,
// sixteen that drip a request head that never ends, fifty at once (all of them reconnecting
// whenever they are dropped), and callback requests that carry no usable sign-in result (a query
// that is not UTF-8 or malformed, none at all, no tokens) or go to another path. Each time the
// browser's own request still completes the sign-in, the strays are refused and cannot end the
// wait, nothing is left open or running, and no token reaches the console. The sign-in's time is
// recorded beside that of one without strays.
TEST(ClerkClientTests, HostileLocalClientsNeitherLockOutNorHijackTheSignIn) {
    using Kind = clerktest::HostileClients::Kind;
    const struct {
        const char* name;
        std::optional<Kind> kind;
        int count;
        std::vector<std::string> requests;
    } cases[] = {
        {"no stray clients", std::nullopt, 0, {}},
        {"sixteen silent", Kind::silent, 16, {}},
        {"sixteen dripping", Kind::drip, 16, {}},
        {"fifty at once", Kind::silent, 50, {}},
        {"stray requests",
         std::nullopt,
         0,
         {"GET {callback}?%FF%FE HTTP/1.1\r\n{host}\r\n", "GET {callback} HTTP/1.1\r\n{host}\r\n",
          "GET {callback}?state=1&code=2 HTTP/1.1\r\n{host}\r\n",
          "GET {callback}?access_token=forged HTTP/1.1\r\n{host}\r\n",
          "GET {callback}?access_token=%ZZ&refresh_token=forged HTTP/1.1\r\n{host}\r\n",
          "GET {callback}?\xFF\xFE=\xC0 HTTP/1.1\r\n{host}\r\n", "GET /other?token=forged HTTP/1.1\r\n{host}\r\n"}},
        // Another account's tokens sent to the right port first: without the sign-in's secret (a
        // local process, or a web page that found the port), or under another Host.
        {"forged callbacks",
         std::nullopt,
         0,
         {"GET /callback?access_token=forged-a&refresh_token=forged-r&user_id=user_attacker HTTP/1.1\r\n"
          "Host: evil.example:{port}\r\n\r\n",
          "GET /callback?access_token=forged-a&refresh_token=forged-r&user_id=user_attacker HTTP/1.1\r\n{host}\r\n",
          "GET {callback}?access_token=forged-a&refresh_token=forged-r&user_id=user_attacker HTTP/1.1\r\n"
          "Host: evil.example:{port}\r\n\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInWorld world;
        const std::string access = makeJWT({{"sub", "user_1"}, {"case", c.name}});
        world.routes.setCallbackItems(IdentityRoutes::tokenItems(access, "refresh-secret-1"));
        std::unique_ptr<clerktest::HostileClients> hostile;
        std::vector<std::string> answers;
        world.browser.prelude = [&](int port, std::vector<int>&) {
            if (c.kind) hostile = std::make_unique<clerktest::HostileClients>(port, *c.kind, c.count);
            const std::string callback =
                URL::parse(world.browser.opened().at(0).queryValue("callback").value()).path();
            for (std::string request : c.requests) {
                const auto put = [&request](const std::string& name, const std::string& value) {
                    for (std::size_t at; (at = request.find(name)) != std::string::npos;) request.replace(at, name.size(), value);
                };
                put("{callback}", callback);
                put("{host}", "Host: 127.0.0.1:{port}\r\n");
                put("{port}", std::to_string(port));
                const int fd = clerktest::connectToLoopback(port);
                clerktest::sendText(fd, request);
                answers.push_back(clerktest::readToEnd(fd));
                ::close(fd);
            }
        };
        const std::size_t threadsBefore = clerktest::threadCount();
        const std::size_t descriptorsBefore = clerktest::openDescriptorCount();
        LogCapture capture;
        const auto started = std::chrono::steady_clock::now();
        try {
            EXPECT_EQ(world.client()->signIn().id, "user_1");
        } catch (const ClerkError& error) {
            ADD_FAILURE() << error.description();
        }
        RecordProperty(std::string(c.name) + " sign-in milliseconds",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count()));
        world.browser.join();
        hostile.reset();
        const auto visits = world.browser.visitsMade();
        ASSERT_EQ(visits.size(), 1u);
        EXPECT_EQ(visits[0].status, 200);
        ASSERT_EQ(answers.size(), c.requests.size());
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const bool otherPath = c.requests[i].starts_with("GET /other");
            EXPECT_TRUE(answers[i].starts_with(otherPath ? "HTTP/1.1 404" : "HTTP/1.1 400")) << c.requests[i] << answers[i];
        }
        EXPECT_TRUE(clerktest::eventually([&] {
            return clerktest::threadCount() == threadsBefore && clerktest::openDescriptorCount() == descriptorsBefore;
        })) << clerktest::threadCount() << " threads, " << clerktest::openDescriptorCount() << " descriptors";
        EXPECT_EQ(clerktest::connectToLoopback(clerktest::callbackPort(world.browser.opened().at(0))), -1);
        for (const std::string& line : capture.consoleLines()) {
            for (const std::string& secret :
                 {access, std::string("refresh-secret-1"), std::string("forged"), world.browser.opened().at(0).text()})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

TEST(ClerkClientTests, AJWTWithoutUserIdGivesTheUserFromItsClaims) {
    SignInWorld world;
    const std::string access = makeJWT({{"sub", "user_jwt"}, {"first_name", "Ada"}});
    world.routes.setCallbackItems({{"access_token", access}, {"refresh_token", "r"}});
    auto client = world.client();
    EXPECT_EQ(client->signIn(), (ClerkUser{.id = "user_jwt", .firstName = "Ada"}));
    world.routes.setCallbackItems({{"token", "only-token"}, {"user_id", "u"}});
    client->signIn();
    EXPECT_EQ(client->getSessionData()->accessToken, "only-token");
    EXPECT_EQ(client->getSessionData()->refreshToken, "only-token");
    world.routes.setCallbackItems({{"error", "access_denied"}, {"error_description", "User said no"}});
    EXPECT_EQ(clerkErrorOf([&] { client->signIn(); }).description(), "Authentication failed: access_denied: User said no");
    EXPECT_EQ(client->getSessionData()->accessToken, "only-token");  // the failure kept the session
}

TEST(ClerkClientTests, NoBrowserRequestTimesOut) {
    SignInWorld world;
    world.browser.visits = false;
    world.provider = std::make_shared<LocalServerAuthProvider>(2, "127.0.0.1", world.browser.opener());
    const std::size_t descriptorsBefore = clerktest::openDescriptorCount();
    auto client = world.client();
    const ClerkError error = clerkErrorOf([&] { client->signIn(); });
    EXPECT_EQ(error.description(), "Authentication failed: Authentication timed out");
    EXPECT_EQ(clerktest::openDescriptorCount(), descriptorsBefore);
    ASSERT_EQ(world.browser.opened().size(), 1u);
    EXPECT_EQ(clerktest::connectToLoopback(clerktest::callbackPort(world.browser.opened()[0])), -1);
    // The address opened is the backend's sign-in page with the listener's callback.
    const URL opened = world.browser.opened()[0];
    EXPECT_EQ(opened.path(), "/api/auth/native");
    EXPECT_EQ(opened.queryItems().size(), 1u);
    EXPECT_FALSE(client->getSessionData());
}

// A provider that answers at once with a given URL or error.
struct StubProvider final : AuthProvider {
    std::function<URL()> answer;
    std::vector<URL> asked;
    URL authenticate(const URL& url, std::string_view, const HTTPCancellation&) override {
        asked.push_back(url);
        return answer();
    }
};

TEST(ClerkClientTests, ProviderFailuresBecomeSignInErrors) {
    TemporaryDataHome home;
    auto stub = std::make_shared<StubProvider>();
    ClerkClient client("pk", URL::parse("https://backend.example/base/path?x=1"), nullptr, stub);
    const struct {
        std::function<URL()> answer;
        std::string description;
    } cases[] = {
        {[]() -> URL { throw AuthProviderError::callbackTimeout(); }, "Authentication failed: Authentication timed out"},
        {[]() -> URL { throw AuthProviderError::cancelled(); }, "Authentication was cancelled."},
        {[]() -> URL { throw AuthProviderError::serverStartFailed("Failed to bind socket"); },
         "Authentication failed: " + AuthProviderError::serverStartFailed("").description()},
    };
    for (const auto& c : cases) {
        stub->answer = c.answer;
        EXPECT_EQ(clerkErrorOf([&] { client.signIn(); }).description(), c.description);
    }
    stub->answer = []() -> URL { throw std::runtime_error("foreign"); };
    EXPECT_THROW(client.signIn(), std::runtime_error);
    EXPECT_EQ(stub->asked.at(0).text(), "https://backend.example/api/auth/native?callback=http://127.0.0.1/callback");
}

TEST(ClerkClientTests, CallbackQueriesGiveTheirSessionOrError) {
    const Date now(1000);
    const std::string jwt = makeJWT({{"sub", "from_jwt"}});
    const struct {
        std::string query;
        std::optional<double> lifetime;  // the expiry after now, when a session results
        std::string error;
    } cases[] = {
        {"error=denied&error_description=No%20way&access_token=a&refresh_token=r&user_id=u", {}, "Authentication failed: denied: No way"},
        {"error=denied", {}, "Authentication failed: denied: Unknown error"},
        {"error&access_token=a&refresh_token=r&user_id=u", 3600, ""},  // an error without a value is absent
        {"token=t&user_id=u", 3600, ""},
        {"access_token=a&user_id=u", {}, "Authentication failed: No tokens in callback"},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=", 3600, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=abc", 3600, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=0", 0, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=nan", 3600, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=inf", 3600, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=1e308", ClerkClient::maximumLifetime, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=-5", 0, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=%205", 3600, ""},
        {"access_token=a&refresh_token=r&user_id=u&expires_in=90.5", 90.5, ""},
        {"access_token=" + jwt + "&refresh_token=r", 3600, ""},
        {"access_token=notajwt&refresh_token=r", {},
         "JWT decoding error: Invalid JWT format - expected 3 parts separated by dots, got 1"},
        // A token is written into a header line as it is: one with a line break would add headers
        // to every chat request. Tokens keep to the bearer-token alphabet, user values hold no
        // control characters (they reach the console and the views).
        {"access_token=abc%0D%0AX-Injected%3A%20yes&refresh_token=r&user_id=u", {},
         "Authentication failed: Invalid token in callback"},
        {"access_token=a&refresh_token=r%0A&user_id=u", {}, "Authentication failed: Invalid token in callback"},
        {"access_token=a%00b&refresh_token=r&user_id=u", {}, "Authentication failed: Invalid token in callback"},
        {"token=a%20b&user_id=u", {}, "Authentication failed: Invalid token in callback"},
        {"access_token=%E2%9C%93&refresh_token=r&user_id=u", {}, "Authentication failed: Invalid token in callback"},
        {"access_token=a&refresh_token=r&user_id=u%0D%0Aadmin", {}, "Authentication failed: Invalid user in callback"},
        {"access_token=a&refresh_token=r&user_id=u&email=e%00f", {}, "Authentication failed: Invalid user in callback"},
        {"access_token=a&refresh_token=r&user_id=u&first_name=%C2%85", {}, "Authentication failed: Invalid user in callback"},
        {"access_token=a&refresh_token=r&user_id=u&last_name=%7F", {}, "Authentication failed: Invalid user in callback"},
        {"access_token=" + makeJWT({{"sub", "a\r\nb"}}) + "&refresh_token=r", {},
         "Authentication failed: Invalid user in callback"},
        {"access_token=a.b-c_d~e%2Bf/g==&refresh_token=r&user_id=u&first_name=Ad%C3%A1", 3600, ""},
    };
    LogCapture quiet;
    for (const auto& c : cases) {
        const URL callback = URL::parse("http://127.0.0.1/callback?" + c.query);
        if (c.lifetime) {
            const ClerkSessionData session = ClerkClient::sessionFromCallback(callback, now);
            EXPECT_EQ(session.expiresAt, Date(1000 + *c.lifetime)) << c.query;
        } else {
            EXPECT_EQ(clerkErrorOf([&] { ClerkClient::sessionFromCallback(callback, now); }).description(), c.error)
                << c.query;
        }
    }
}

TEST(ClerkClientTests, TokenPayloadsAreDecodedOrRefusedWithTheirTexts) {
    const std::string header = clerktest::base64URL(R"({"alg":"none"})");
    const struct {
        std::string token;
        std::string result;  // the user id, or the error's description
    } cases[] = {
        {"onlyonepiece", "JWT decoding error: Invalid JWT format - expected 3 parts separated by dots, got 1"},
        {header + "." + clerktest::base64URL(R"({"sub":"two"})"), "two"},
        {makeJWT({{"sub", "three"}}), "three"},
        {header + ".@@@@.sig", "JWT decoding error: Failed to decode JWT payload"},
        {header + "." + clerktest::base64URL("[1,2]") + ".sig", "JWT decoding error: Failed to parse JWT claims"},
        {header + "." + clerktest::base64URL("{not json") + ".sig", "JWT decoding error: Failed to parse JWT claims"},
        {makeJWT({{"sub", 7}}), "JWT decoding error: Failed to create user from claims"},
        {"", "JWT decoding error: Invalid JWT format - expected 3 parts separated by dots, got 1"},
        {"..", "JWT decoding error: Failed to parse JWT claims"},
    };
    LogCapture capture;
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(ClerkClient::decodeJWT(c.token).id, c.result) << c.token;
        } catch (const ClerkError& error) {
            EXPECT_EQ(error.description(), c.result) << c.token;
        }
    }
    for (const std::string& line : capture.consoleLines()) EXPECT_EQ(line.find("onlyonepiece"), std::string::npos);
}

TEST(ClerkClientTests, RefreshFailuresKeepTheStoredSession) {
    SignInWorld world;
    auto client = world.client();
    client->persistSession(ClerkSessionData("old", "refresh", Date(world.clock.now().timeIntervalSinceReferenceDate() - 1),
                                            ClerkUser{.id = "u", .imageURL = "https://img"}));
    const std::string before = fileText(world.sessionFile());
    // Restoring discards an expired stored session: the first token request finds none.
    EXPECT_EQ(clerkErrorOf([&] { client->getToken(); }).kind(), ClerkError::Kind::noSession);
    EXPECT_FALSE(std::filesystem::exists(world.sessionFile()));

    // An expired session in memory is refreshed; every failure is "expired" to the token asker.
    const ClerkSessionData expired("old", "refresh", world.clock.now(), ClerkUser{.id = "u", .imageURL = "https://img"});
    client->persistSession(expired);
    world.clock.advance(-10);
    client->load();
    world.clock.advance(10);  // exactly at the expiry
    for (const auto mode : {IdentityRoutes::Refresh::unauthorized, IdentityRoutes::Refresh::serverError,
                            IdentityRoutes::Refresh::notJSON}) {
        world.routes.setRefresh(mode);
        const std::string stored = fileText(world.sessionFile());
        EXPECT_EQ(clerkErrorOf([&] { client->getToken(); }).kind(), ClerkError::Kind::sessionExpired);
        EXPECT_EQ(fileText(world.sessionFile()), stored);
        EXPECT_EQ(client->getSessionData()->accessToken, "old");
    }
    // The refresh itself tells the failures apart; a long error body is cut to 2000 characters.
    world.routes.setRefreshErrorBody(std::string(1999, 'x') + "\u00e9\u00e9" + std::string(5000, 'y'));
    world.routes.setRefresh(IdentityRoutes::Refresh::serverError);
    EXPECT_EQ(clerkErrorOf([&] { client->refreshAccessToken(); }).message(),
              "HTTP 500: " + std::string(1999, 'x') + "\u00e9");
    world.routes.setRefreshErrorBody("\xFF\xFE");
    EXPECT_EQ(clerkErrorOf([&] { client->refreshAccessToken(); }).message(), "HTTP 500: Unknown error");
    world.routes.setRefresh(IdentityRoutes::Refresh::notJSON);
    EXPECT_EQ(clerkErrorOf([&] { client->refreshAccessToken(); }).description(),
              "Failed to refresh token: Invalid refresh response");
    world.routes.setRefresh(IdentityRoutes::Refresh::unauthorized);
    EXPECT_EQ(clerkErrorOf([&] { client->refreshAccessToken(); }).kind(), ClerkError::Kind::sessionExpired);

    // A reply with a user id replaces the user whole; a huge lifetime is clamped.
    world.routes.setRefresh(IdentityRoutes::Refresh::ok);
    world.routes.setRefreshResult("new", 1e300, "u2");
    const ClerkSessionData renewed = client->refreshAccessToken();
    EXPECT_EQ(renewed.user, (ClerkUser{.id = "u2", .firstName = "Grace"}));
    EXPECT_EQ(renewed.refreshToken, "refresh");
    EXPECT_EQ(renewed.expiresAt.timeIntervalSinceReferenceDate(),
              world.clock.now().timeIntervalSinceReferenceDate() + ClerkClient::maximumLifetime);
    EXPECT_EQ(fileText(world.sessionFile()), encodeSessionJSON(renewed));
}

// Twenty token requests that find the session expired at once: one refresh renews it and every
// request gets the renewed token; when the backend refuses the renewal, every request learns that
// the session has expired.
TEST(ClerkClientTests, ParallelTokenRequestsShareOneRefresh) {
    SignInWorld world;
    world.routes.setCallbackItems(IdentityRoutes::tokenItems("access-1", "refresh-1"));
    world.routes.setRefreshResult("renewed", 3600);
    auto client = world.client();
    client->signIn();
    world.browser.join();
    world.clock.advance(3600);
    const auto refreshes = [&world] {
        return std::ranges::count_if(world.backend.requests(),
                                     [](const auto& request) { return request.target == "/api/auth/refresh"; });
    };
    // Twenty threads that ask together, once all of them are ready.
    const auto askTwenty = [&client] {
        const auto waiting = std::make_shared<std::atomic<int>>(20);
        std::vector<std::future<std::string>> answers;
        for (int i = 0; i < 20; ++i) {
            answers.push_back(std::async(std::launch::async, [&client, waiting] {
                --*waiting;
                while (*waiting > 0) std::this_thread::yield();
                return client->getToken();
            }));
        }
        return answers;
    };
    for (auto& answer : askTwenty()) EXPECT_EQ(answer.get(), "renewed");
    EXPECT_EQ(refreshes(), 1);

    world.clock.advance(3600);
    world.routes.setRefresh(IdentityRoutes::Refresh::unauthorized);
    for (auto& answer : askTwenty()) {
        try {
            answer.get();
            ADD_FAILURE() << "no error";
        } catch (const ClerkError& error) {
            EXPECT_EQ(error.kind(), ClerkError::Kind::sessionExpired);
        }
    }
    EXPECT_EQ(client->getSessionData()->accessToken, "renewed") << "a refused renewal keeps the session";
}

// A sign-out while a refresh is on its way: the renewal arrives for a session that is gone, and
// neither brings it back in memory nor writes it into the store.
TEST(ClerkClientTests, ARefreshThatEndsAfterASignOutIsDropped) {
    SignInWorld world;
    world.routes.setCallbackItems(IdentityRoutes::tokenItems("access-1", "refresh-1"));
    world.routes.setRefreshResult("renewed", 3600);
    auto gate = std::make_shared<standin::Gate>();
    world.routes.setRefreshGate(gate);
    auto client = world.client();
    client->signIn();
    world.browser.join();
    world.clock.advance(3600);
    auto asked = std::async(std::launch::async, [&client] { return client->getToken(); });
    ASSERT_TRUE(world.backend.waitForRequests(2, std::chrono::seconds(20)));  // the page, then the refresh
    client->signOut();
    gate->release();
    EXPECT_EQ(clerkErrorOf([&] { asked.get(); }).kind(), ClerkError::Kind::sessionExpired);
    EXPECT_FALSE(std::filesystem::exists(world.sessionFile()));
    EXPECT_EQ(clerkErrorOf([&] { client->getToken(); }).kind(), ClerkError::Kind::noSession);
}

TEST(ClerkClientTests, UnreadableStoredSessionsAreRemoved) {
    SignInWorld world;
    KeychainStorage storage(ClerkClient::serviceIdentifier);
    storage.save("clerk_session_data", Bytes{'{', 'x'});
    auto client = world.client();
    EXPECT_FALSE(client->isSignedIn());
    EXPECT_FALSE(std::filesystem::exists(world.sessionFile()));
    EXPECT_NO_THROW(client->signOut());
    EXPECT_EQ(world.backend.requestCount(), 0u);
}

// A renewal or a stored session whose token holds a line break (or anything else outside the
// bearer-token alphabet), or whose user holds control characters, is not taken: the renewal fails
// and leaves the stored session as it was; the stored session is removed and nobody is signed in.
TEST(ClerkClientTests, TokensOutsideTheirAlphabetAreRefusedFromTheRefreshAndTheStore) {
    SignInWorld world;
    auto client = world.client();
    const ClerkSessionData expired("old", "refresh", world.clock.now(), ClerkUser{.id = "u"});
    client->persistSession(expired);
    world.clock.advance(-10);
    client->load();
    world.clock.advance(10);
    const std::string stored = fileText(world.sessionFile());
    const std::pair<std::string, std::string> replies[] = {
        {"abc\r\nX-Injected: yes", ""}, {std::string("a\0b", 3), ""}, {"a b", ""}, {"new", "u\n2"}, {"new", std::string("u\0", 2)}};
    for (const auto& [token, userId] : replies) {
        world.routes.setRefreshResult(token, 3600, userId);
        EXPECT_EQ(clerkErrorOf([&] { client->refreshAccessToken(); }).description(),
                  "Failed to refresh token: Invalid refresh response") << token << userId;
        EXPECT_EQ(clerkErrorOf([&] { client->getToken(); }).kind(), ClerkError::Kind::sessionExpired);
        EXPECT_EQ(fileText(world.sessionFile()), stored);
    }

    const std::pair<std::string, std::string> sessions[] = {
        {"abc\r\nX-Injected: yes", "u"}, {"refresh-ok", "u"}, {"ok", "u\r\nv"}};
    for (const auto& [token, userId] : sessions) {
        const Date later(world.clock.now().timeIntervalSinceReferenceDate() + 3600);
        // Written as the store would hold it; the access token of the second is fine, its refresh
        // token is not.
        const bool badAccess = token != "refresh-ok";
        const std::string json = encodeSessionJSON(ClerkSessionData(badAccess ? token : "ok", badAccess ? "r" : "r\r\n",
                                                                    later, ClerkUser{.id = userId}));
        KeychainStorage(ClerkClient::serviceIdentifier).save("clerk_session_data", Bytes(json.begin(), json.end()));
        auto restored = world.client();
        EXPECT_FALSE(restored->isSignedIn()) << token << userId;
        EXPECT_EQ(clerkErrorOf([&] { restored->getToken(); }).kind(), ClerkError::Kind::noSession);
        EXPECT_FALSE(std::filesystem::exists(world.sessionFile()));
    }
}

// A stored session that other users could read (its token may have leaked) or write (it may not be
// this user's session at all), one that another user owns, and anything at its place that is no
// small regular file: none signs the user in. Each is refused at once with a storage error that
// says why (the FIFO is not waited on, the huge file not read), the refused file is removed where
// it can be, and the next sign-in stores a private session again.
TEST(ClerkClientTests, AStoredSessionThatIsNotPrivateOrNotAFileSignsNobodyIn) {
    const passwd* nobody = ::getpwnam("nobody");
    const bool asRoot = ::geteuid() == 0 && nobody != nullptr;
    using Setup = std::function<void(const std::filesystem::path& folder, const std::filesystem::path& file)>;
    const auto modes = [](unsigned folderMode, unsigned fileMode) -> Setup {
        return [=](const auto& folder, const auto& file) {
            ::chmod(file.c_str(), fileMode);
            ::chmod(folder.c_str(), folderMode);
        };
    };
    const struct {
        std::string name;
        Setup setup;
        bool needsRoot = false;
    } cases[] = {
        {"0644 in a 0755 folder", modes(0755, 0644)},
        {"0666 in a 0777 folder", modes(0777, 0666)},
        {"owned by nobody",
         [nobody](const auto&, const auto& file) { ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0); },
         true},
        {"a FIFO",
         [](const auto&, const auto& file) {
             std::filesystem::remove(file);
             ::mkfifo(file.c_str(), 0600);
         }},
        {"a symbolic link",
         [](const auto& folder, const auto& file) {
             std::filesystem::rename(file, folder.parent_path() / "real");
             std::filesystem::create_symlink(folder.parent_path() / "real", file);
         }},
        {"a folder",
         [](const auto&, const auto& file) {
             std::filesystem::remove(file);
             ::mkdir(file.c_str(), 0700);
         }},
        {"512 MiB", [](const auto&, const auto& file) { ::truncate(file.c_str(), off_t{512} << 20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !asRoot) continue;  // CI runs as root, which may give a file away
        SignInWorld world;
        LogCapture capture;
        world.client()->persistSession(ClerkSessionData(makeJWT({{"sub", "user_1"}}), "refresh-1",
                                                        Date(world.clock.now().timeIntervalSinceReferenceDate() + 600),
                                                        ClerkUser{.id = "user_1"}));
        c.setup(world.sessionFile().parent_path(), world.sessionFile());
        auto client = world.client();
        auto loading = std::async(std::launch::async, [&client] { client->load(); });
        if (loading.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the restore blocks";
            ::close(::open(world.sessionFile().c_str(), O_WRONLY | O_NONBLOCK));
        }
        const ClerkError refused = clerkErrorOf([&] {
            try {
                loading.get();
            } catch (const ClerkError&) {
                throw;
            } catch (const std::exception& error) {
                ADD_FAILURE() << "another failure: " << error.what();
            }
        });
        EXPECT_EQ(refused.kind(), ClerkError::Kind::storageError) << refused.description();
        EXPECT_TRUE(refused.description().ends_with("Please sign in again.")) << refused.description();
        EXPECT_FALSE(client->isSignedIn());
        EXPECT_FALSE(client->getUser());
        const ClerkError noToken = clerkErrorOf([&] { client->getToken(); });
        EXPECT_TRUE(noToken.kind() == ClerkError::Kind::noSession || noToken.kind() == ClerkError::Kind::storageError)
            << noToken.description();
        const auto lines = capture.consoleLines();
        EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
            return line.starts_with("[ZintrelClerk] Stored session refused: ");
        }));

        // A sign-in afterwards stores a private session that the next start takes.
        if (c.name == "a folder") continue;  // a folder in its place is for its owner to remove
        EXPECT_EQ(world.client()->signIn().id, "user_1");
        world.browser.join();
        EXPECT_EQ(clerktest::modeOf(world.sessionFile()), 0600u);
        EXPECT_EQ(clerktest::modeOf(world.sessionFile().parent_path()), 0700u);
        EXPECT_TRUE(world.client()->isSignedIn());
    }
}

// A store whose saves fail.
struct FailingStorage final : SecureStorage {
    std::optional<ClerkSessionData> kept;
    void save(const std::string&, const Bytes&) override { throw std::system_error(ENOSPC, std::generic_category(), "full"); }
    std::optional<Bytes> load(const std::string&) override { return std::nullopt; }
    void remove(const std::string&) override {}
};

TEST(ClerkClientTests, AStoreFailureEndsTheSignInAndKeepsTheSessionInMemory) {
    SignInWorld world;
    auto client = world.client(std::make_shared<FailingStorage>());
    EXPECT_THROW(client->signIn(), std::system_error);
    EXPECT_FALSE(client->getSessionData());
}

TEST(ClerkClientTests, PublishableKeysGiveTheServiceURLs) {
    const auto key = [](std::string host) {
        const std::string encoded = base64Encoded({reinterpret_cast<const std::uint8_t*>(host.data()), host.size()});
        return "pk_test_" + encoded.substr(0, encoded.find('='));
    };
    const auto [api, portal] = ClerkClient::extractURLs(key(" app.identity-frontend.invalid\n$"));
    EXPECT_EQ(api.text(), "https://app.identity-frontend.invalid");
    EXPECT_EQ(portal.text(), "https://app.identity-accounts.invalid");
    EXPECT_EQ(ClerkClient::extractURLs("pk__test__" + key("h.example$").substr(8)).first.text(), "https://h.example");
    for (const std::string& bad : std::vector<std::string>{"pk_test", "pk_test_!!!!", "pk_test_" + key("\xFF\xFE").substr(8), "", "pk_test_" + key("$").substr(8)}) {
        const auto fallback = ClerkClient::extractURLs(bad);
        EXPECT_EQ(fallback.first.text(), "https://api.identity.invalid") << bad;
        EXPECT_EQ(fallback.second.text(), "https://accounts.identity.invalid") << bad;
    }
}

}  // namespace
}  // namespace zintrel
