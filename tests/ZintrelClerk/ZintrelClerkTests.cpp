#include "ZintrelClerk/ZintrelClerk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "Support/IdentityRoutes.hpp"
#include "Support/ProcessResources.hpp"
#include "ZintrelChat/ChatClient.hpp"
#include "ZintrelClerk/ClerkTestSupport.hpp"
#include "ZintrelClerk/ClerkViews.hpp"
#include "ZintrelClerk/FakeBrowser.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using clerktest::TemporaryDataHome;
using clerktest::TestClock;
using standin::IdentityRoutes;
using standin::StandInBackend;

// A provider that answers with a callback of the given query, or throws, once released.
class ScriptedProvider final : public AuthProvider {
public:
    std::function<URL()> answer = [] { return URL::parse("http://127.0.0.1/callback?token=t-1&user_id=user_1"); };
    bool held = false;

    URL authenticate(const URL&, std::string_view, const HTTPCancellation&) override {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [this] { return !held; });
        return answer();
    }
    void release() {
        const std::lock_guard lock(mutex_);
        held = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A store that keeps values in memory and can be told to fail, or to hold its loads until released.
struct MemoryStorage final : SecureStorage {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, Bytes> values;
    bool failLoads = false;
    bool holdLoads = false;
    void save(const std::string& key, const Bytes& value) override {
        const std::lock_guard lock(mutex);
        values[key] = value;
    }
    std::optional<Bytes> load(const std::string& key) override {
        std::unique_lock lock(mutex);
        released.wait_for(lock, 10s, [this] { return !holdLoads; });
        if (failLoads) throw std::system_error(EACCES, std::generic_category(), "denied");
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void remove(const std::string& key) override {
        const std::lock_guard lock(mutex);
        values.erase(key);
    }
    void releaseLoads() {
        {
            const std::lock_guard lock(mutex);
            holdLoads = false;
        }
        released.notify_all();
    }
};

// A session of "user_1" in the store, expiring `expiresAfter` seconds after the clock's present.
void storeUserSession(SecureStorage& storage, const TestClock& clock, const std::string& access, double expiresAfter) {
    const std::string json = encodeSessionJSON(ClerkSessionData(
        access, "refresh-1", Date(clock.now().timeIntervalSinceReferenceDate() + expiresAfter), ClerkUser{.id = "user_1"}));
    storage.save("clerk_session_data", Bytes(json.begin(), json.end()));
}

struct ClerkStateFixture : ::testing::Test {
    TemporaryDataHome home;
    TestClock clock;
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    StandInBackend backend;
    IdentityRoutes routes;
    LogCapture quiet;
    ZintrelClerk clerk{main, clock.function()};
    std::map<ZintrelClerk::Property, int> notifications;

    ClerkStateFixture() {
        routes.attach(backend);
        using P = ZintrelClerk::Property;
        for (const P property : {P::user, P::isLoading, P::isLoaded, P::error, P::client, P::sessionData})
            clerk.observe(property, [this, property] { ++notifications[property]; });
    }
    // Runs the main thread's work until `done` holds; `done` may also change on other threads, so
    // it is asked again at short intervals, not only when work arrives.
    bool runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= limit) return false;
            main->runUntil(done, 10ms);
        }
        return true;
    }
    void configure() {
        clerk.configure("pk_test_key", URL::parse(backend.baseURL()), storage, provider);
        ASSERT_TRUE(runUntil([this] { return clerk.isLoaded(); }));
    }
    // Signs in and waits for the outcome; the error, if any.
    std::optional<ClerkError> signIn() {
        bool finished = false;
        std::optional<ClerkError> failure;
        clerk.signIn([&](std::optional<ClerkUser>, std::exception_ptr error) {
            finished = true;
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const ClerkError& e) {
                failure = e;
            }
        });
        EXPECT_TRUE(runUntil([&] { return finished; }));
        return failure;
    }
    void storeSession(const std::string& access, double expiresAfter) { storeUserSession(*storage, clock, access, expiresAfter); }
};

TEST_F(ClerkStateFixture, UnconfiguredUseFailsAndChangesNothing) {
    std::optional<std::string> description;
    clerk.getToken([&](std::optional<std::string>, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const ClerkError& e) {
            description = e.description();
        }
    });
    bool signedOut = false;
    clerk.signOut([&] { signedOut = true; });
    ASSERT_TRUE(runUntil([&] { return description && signedOut; }));
    EXPECT_EQ(description, "Invalid configuration: ZintrelClerk not configured. Call configure(publishableKey:) first.");
    EXPECT_EQ(signIn()->kind(), ClerkError::Kind::invalidConfiguration);
    EXPECT_FALSE(clerk.error());
    EXPECT_FALSE(clerk.isLoading());
    EXPECT_FALSE(clerk.isLoaded());
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(ClerkViewModel(clerk).content(), ClerkViewContent::progress);

    // The chat's provider reports the same as a failure it carries.
    std::thread request([this] {
        try {
            ClerkTokenProvider(clerk).getToken();
            ADD_FAILURE();
        } catch (const TokenError& error) {
            const auto* failed = std::get_if<TokenError::RefreshFailed>(&error.value());
            ASSERT_TRUE(failed);
            try {
                std::rethrow_exception(failed->underlying);
            } catch (const ClerkError& e) {
                EXPECT_EQ(e.kind(), ClerkError::Kind::invalidConfiguration);
            }
        }
    });
    main->runUntil([] { return false; }, 300ms);
    request.join();
}

TEST_F(ClerkStateFixture, RestoreWithNothingStoredEndsLoadedAndSignedOut) {
    ClerkViewModel view(clerk);
    SignInButtonModel button(clerk, "Sign In");
    storage->holdLoads = true;  // the restore waits until the views have been looked at
    clerk.configure("pk_test_key", URL::parse(backend.baseURL()), storage, provider);
    EXPECT_TRUE(clerk.isLoading() == false);  // the restore is posted, not run yet
    main->runReady();
    EXPECT_TRUE(clerk.isLoading());
    EXPECT_EQ(view.content(), ClerkViewContent::progress);
    EXPECT_EQ(button.state().showsProgress, true);
    EXPECT_FALSE(button.state().enabled);
    storage->releaseLoads();
    ASSERT_TRUE(runUntil([this] { return clerk.isLoaded(); }));
    EXPECT_FALSE(clerk.user());
    EXPECT_FALSE(clerk.error());
    EXPECT_FALSE(clerk.isLoading());
    EXPECT_EQ(view.content(), ClerkViewContent::signedOut);
    EXPECT_EQ(button.state().label, "Sign In");
    EXPECT_TRUE(button.state().enabled);
    EXPECT_EQ(notifications[ZintrelClerk::Property::isLoading], 2);
    EXPECT_EQ(notifications[ZintrelClerk::Property::isLoaded], 1);
    EXPECT_EQ(notifications[ZintrelClerk::Property::client], 1);
    EXPECT_EQ(notifications[ZintrelClerk::Property::sessionData], 0);
}

TEST_F(ClerkStateFixture, RestoreFindsAValidSessionAndAFailedRestoreIsRecorded) {
    storeSession("stored-token", 600);
    configure();
    EXPECT_TRUE(clerk.isSignedIn());
    EXPECT_EQ(clerk.token(), "stored-token");
    EXPECT_EQ(clerk.user()->id, "user_1");
    EXPECT_EQ(ClerkViewModel(clerk).content(), ClerkViewContent::signedIn);

    // A second configuration restores again without resetting anything first; this time it fails.
    storage->failLoads = true;
    clerk.configure("pk_test_key", URL::parse(backend.baseURL()), storage, provider);
    main->runReady();
    EXPECT_TRUE(clerk.isLoaded());
    EXPECT_TRUE(clerk.user());
    ASSERT_TRUE(runUntil([this] { return !clerk.isLoading(); }));
    ASSERT_TRUE(clerk.error());
    EXPECT_EQ(clerk.error()->kind(), ClerkError::Kind::authenticationFailed);
    EXPECT_TRUE(clerk.isSignedIn());  // the session copy stays
}

// A stored session that is not private, or a FIFO in its place, leaves the user signed out and
// says why in `error`; the restore never hangs, so neither does quitting (which joins it).
TEST_F(ClerkStateFixture, ARefusedStoredSessionEndsSignedOutWithTheReason) {
    const auto file = home.path() / ClerkClient::serviceIdentifier / "clerk%5Fsession%5Fdata";
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"0644 in a 0755 folder",
         [&] {
             ::chmod(file.c_str(), 0644);
             ::chmod(file.parent_path().c_str(), 0755);
         }},
        {"a FIFO",
         [&] {
             std::filesystem::remove(file);
             ::mkfifo(file.c_str(), 0600);
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        KeychainStorage stored(ClerkClient::serviceIdentifier);
        storeUserSession(stored, clock, "stored-token", 600);
        spoil();
        const int errorsBefore = notifications[ZintrelClerk::Property::error];
        clerk.configure("pk_test_key", URL::parse(backend.baseURL()), nullptr, provider);
        const bool restored = runUntil([&] { return notifications[ZintrelClerk::Property::error] > errorsBefore; });
        // A restore blocked on the FIFO would keep the state from ever going: a writer releases it.
        if (!restored) ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
        ASSERT_TRUE(restored);
        EXPECT_TRUE(clerk.isLoaded());
        EXPECT_FALSE(clerk.isLoading());
        EXPECT_FALSE(clerk.isSignedIn());
        EXPECT_EQ(ClerkViewModel(clerk).content(), ClerkViewContent::signedOut);
        ASSERT_TRUE(clerk.error());
        EXPECT_EQ(clerk.error()->kind(), ClerkError::Kind::storageError);
        EXPECT_TRUE(clerk.error()->description().starts_with("Storage error: The stored session was refused: "))
            << clerk.error()->description();
        EXPECT_THROW(clerk.currentToken(), ClerkError);
    }
}

TEST_F(ClerkStateFixture, SignInAndSignOutSwitchTheViews) {
    configure();
    ClerkViewModel view(clerk);
    int viewChanges = 0;
    view.observe([&] { ++viewChanges; });
    SignInButtonModel signInButton(clerk, "Sign In");
    SignOutButtonModel signOutButton(clerk, "Sign Out");

    provider->held = true;
    signInButton.press();
    EXPECT_TRUE(signInButton.state().showsProgress);
    EXPECT_FALSE(signInButton.state().enabled);
    EXPECT_TRUE(signOutButton.enabled());  // never disabled, also during a sign-in
    provider->release();
    ASSERT_TRUE(runUntil([this] { return clerk.isSignedIn(); }));
    EXPECT_EQ(view.content(), ClerkViewContent::signedIn);
    EXPECT_EQ(clerk.user()->id, "user_1");
    EXPECT_EQ(signInButton.state().label, "Sign In");
    EXPECT_GE(viewChanges, 1);

    // A failed sign-in while signed in keeps the session and records the failure.
    provider->answer = [] { return URL::parse("http://127.0.0.1/callback?error=denied"); };
    const auto failure = signIn();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(), "Authentication failed: denied: Unknown error");
    EXPECT_EQ(clerk.error(), failure);
    EXPECT_TRUE(clerk.isSignedIn());
    EXPECT_EQ(clerk.user()->id, "user_1");
    // A failure of another kind is recorded and handed on as a sign-in failure with its text.
    provider->answer = []() -> URL { throw std::runtime_error("browser gone"); };
    EXPECT_EQ(signIn()->description(), "Authentication failed: browser gone");

    // Signing out clears session, user and error; isLoading is not written.
    const int loadingBefore = notifications[ZintrelClerk::Property::isLoading];
    signOutButton.press();
    ASSERT_TRUE(runUntil([this] { return !clerk.user(); }));
    EXPECT_FALSE(clerk.error());
    EXPECT_EQ(view.content(), ClerkViewContent::signedOut);
    EXPECT_EQ(notifications[ZintrelClerk::Property::isLoading], loadingBefore);
    EXPECT_FALSE(storage->load("clerk_session_data"));
    // Equal writes: a second sign-out writes the same absent user (no notification) and the error
    // and session again (a notification each).
    const auto before = notifications;
    bool done = false;
    clerk.signOut([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(notifications[ZintrelClerk::Property::user], before.at(ZintrelClerk::Property::user));
    EXPECT_EQ(notifications[ZintrelClerk::Property::error], before.at(ZintrelClerk::Property::error) + 1);
    EXPECT_EQ(notifications[ZintrelClerk::Property::sessionData], before.at(ZintrelClerk::Property::sessionData) + 1);
}

TEST_F(ClerkStateFixture, ExpiryIsJudgedAtEachReadWithoutNotifying) {
    storeSession("stored-token", 60);
    configure();
    EXPECT_TRUE(clerk.isSignedIn());
    const auto before = notifications;
    clock.advance(60);
    EXPECT_FALSE(clerk.isSignedIn());
    EXPECT_FALSE(clerk.token());
    EXPECT_EQ(notifications, before);
}

TEST_F(ClerkStateFixture, ParallelChatRequestsWithAnExpiredSessionEachGetATokenOrExpired) {
    storeSession("stale", 60);
    configure();
    clock.advance(120);
    routes.setRefreshResult("fresh", 3600);
    auto http = std::make_shared<HTTPSession>();
    const ZintrelChatClient chat(URL::parse(backend.baseURL()), "1.0", std::make_shared<ClerkTokenProvider>(clerk), http);
    for (const auto mode : {IdentityRoutes::Refresh::ok, IdentityRoutes::Refresh::unauthorized}) {
        routes.setRefresh(mode);
        // The renewed session is expired again, so every request must refresh once more.
        if (mode == IdentityRoutes::Refresh::unauthorized) clock.advance(7200);
        const std::size_t chatRequestsBefore = std::ranges::count_if(
            backend.requests(), [](const auto& request) { return request.target == "/api/chat"; });
        std::vector<ChatEventStream> streams;
        for (int i = 0; i < 20; ++i) streams.push_back(chat.stream("gpt-4o", {ChatMessage::user("hi")}));
        // The main thread keeps running while the requests wait for it: no deadlock.
        ASSERT_TRUE(runUntil([&] {
            return std::ranges::all_of(streams, [](ChatEventStream& stream) { return stream.waitFor(0ms); });
        }));
        for (ChatEventStream& stream : streams) {
            try {
                stream.next();
                ADD_FAILURE() << "the stand-in has no chat route";
            } catch (const TokenError& error) {
                EXPECT_EQ(mode, IdentityRoutes::Refresh::unauthorized);
                EXPECT_TRUE(std::holds_alternative<TokenError::TokenExpired>(error.value()));
            } catch (const ChatClientError&) {
                EXPECT_EQ(mode, IdentityRoutes::Refresh::ok);  // sent, and refused by the stand-in
            }
        }
        std::size_t chatRequests = 0;
        for (const auto& request : backend.requests()) {
            if (request.target != "/api/chat") continue;
            ++chatRequests;
            EXPECT_EQ(request.header("Authorization"), "Bearer fresh");
        }
        EXPECT_EQ(chatRequests - chatRequestsBefore, mode == IdentityRoutes::Refresh::ok ? 20u : 0u);
        if (mode == IdentityRoutes::Refresh::ok) {
            // One refresh renewed the session; every other request waited for it.
            EXPECT_EQ(std::ranges::count_if(backend.requests(),
                                            [](const auto& request) { return request.target == "/api/auth/refresh"; }),
                      1);
        }
    }
    // Renewing inside the client does not touch the copy here.
    EXPECT_FALSE(clerk.isSignedIn());
}

// Chat requests whose token waits for a renewal that the backend holds: a request whose reader
// leaves ends at once, and a request that waited for its renewal makes its own; the chat's session
// ends at once (as when the application quits) without waiting for the renewal, and its reader
// learns that the request was cancelled.
TEST_F(ClerkStateFixture, AChatRequestWaitingForARenewalEndsWithItsReaderOrItsSession) {
    storeSession("stale", 60);
    configure();
    clock.advance(120);
    routes.setRefreshResult("fresh", 3600);
    const auto gate = std::make_shared<standin::Gate>();
    routes.setRefreshGate(gate);
    const auto refreshes = [this] {
        return std::ranges::count_if(backend.requests(),
                                     [](const auto& request) { return request.target == "/api/auth/refresh"; });
    };
    // Ends the chat and its session on another thread, and says whether that took less than the
    // renewal (held until the end of the test).
    std::vector<std::future<void>> endings;
    const auto endsAtOnce = [&endings](std::optional<ZintrelChatClient>& chat, std::shared_ptr<HTTPSession>& http) {
        endings.push_back(std::async(std::launch::async, [chat = std::exchange(chat, std::nullopt),
                                                          http = std::exchange(http, nullptr)]() mutable {
            chat.reset();
            http.reset();
        }));
        return endings.back().wait_for(20s) == std::future_status::ready;
    };

    // The application quits while a request waits for its token.
    auto http = std::make_shared<HTTPSession>();
    std::optional<ZintrelChatClient> chat(std::in_place, URL::parse(backend.baseURL()), "1.0",
                                          std::make_shared<ClerkTokenProvider>(clerk), http);
    ChatEventStream events = chat->stream("gpt-4o", {ChatMessage::user("hi")});
    ASSERT_TRUE(process::eventually([&] { return refreshes() == 1; }));
    EXPECT_TRUE(endsAtOnce(chat, http)) << "the session's end waited for the renewal";
    EXPECT_TRUE(events.waitFor(0s)) << "the request outlived its session";

    // Two requests wait for their tokens, and the reader of the one that renews leaves.
    http = std::make_shared<HTTPSession>();
    chat.emplace(URL::parse(backend.baseURL()), "1.0", std::make_shared<ClerkTokenProvider>(clerk), http);
    {
        std::optional<ChatEventStream> first = chat->stream("gpt-4o", {ChatMessage::user("hi")});
        EXPECT_TRUE(process::eventually([&] { return refreshes() == 2; }));
        const ChatEventStream second = chat->stream("gpt-4o", {ChatMessage::user("hi")});
        first.reset();
        EXPECT_TRUE(process::eventually([&] { return refreshes() == 3; })) << "the waiting request made no renewal";
    }
    EXPECT_TRUE(endsAtOnce(chat, http)) << "the session waited for the renewals of requests nobody reads";

    gate->release();
    EXPECT_THROW(events.next(), CancellationError);
    for (const std::future<void>& ending : endings) ending.wait();
    EXPECT_EQ(ClerkTokenProvider(clerk).getToken(), "fresh") << "the session is renewed when nobody leaves";
}

// The chat's token provider never waits for work posted to the main thread: asked from another
// thread while the main thread runs nothing, or on the main thread itself (where such a wait could
// never end), it answers, renewing an expired session on the spot; unconfigured, it fails at once.
TEST_F(ClerkStateFixture, TheTokenProviderAnswersWithoutTheMainThread) {
    storeSession("stored-token", 600);
    configure();
    auto asked = std::async(std::launch::async, [this] { return ClerkTokenProvider(clerk).getToken(); });
    const bool answered = asked.wait_for(10s) == std::future_status::ready;
    if (!answered) main->runUntil([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10s);
    ASSERT_TRUE(answered) << "the provider waited for the main thread";
    EXPECT_EQ(asked.get(), "stored-token");

    EXPECT_EQ(ClerkTokenProvider(clerk).getToken(), "stored-token");
    clock.advance(1200);
    routes.setRefreshResult("fresh", 3600);
    EXPECT_EQ(ClerkTokenProvider(clerk).getToken(), "fresh");
    routes.setRefresh(IdentityRoutes::Refresh::unauthorized);
    clock.advance(7200);
    try {
        ClerkTokenProvider(clerk).getToken();
        ADD_FAILURE() << "no error";
    } catch (const TokenError& error) {
        EXPECT_TRUE(std::holds_alternative<TokenError::TokenExpired>(error.value()));
    }

    ZintrelClerk unconfigured(main, clock.function());
    try {
        ClerkTokenProvider(unconfigured).getToken();
        ADD_FAILURE() << "no error";
    } catch (const TokenError& error) {
        EXPECT_TRUE(std::holds_alternative<TokenError::RefreshFailed>(error.value()));
    }
    EXPECT_EQ(main->pendingCount(), 0u) << "nothing was left for the main thread";
}

TEST_F(ClerkStateFixture, NoSessionGivesNoToken) {
    configure();
    std::atomic<bool> finished = false;
    std::thread request([&] {
        EXPECT_THROW(
            try { ClerkTokenProvider(clerk).getToken(); } catch (const TokenError& error) {
                EXPECT_TRUE(std::holds_alternative<TokenError::NoToken>(error.value()));
                throw;
            },
            TokenError);
        finished = true;
    });
    EXPECT_TRUE(runUntil([&] { return finished.load(); }));
    request.join();
}


// The application owns the sign-in state and lets it go when it quits, also while a call waits on
// something that may take minutes or never answer: the state goes at once, what the call would
// have reported is dropped, and what it opened is closed.
struct ClerkStateOwnerFixture : ::testing::Test {
    TemporaryDataHome home;
    TestClock clock;
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    StandInBackend backend;
    IdentityRoutes routes;
    LogCapture quiet;
    std::optional<ZintrelClerk> owner{std::in_place, main, clock.function()};

    ClerkStateOwnerFixture() { routes.attach(backend); }
    void storeSession(const std::string& access, double expiresAfter) { storeUserSession(*storage, clock, access, expiresAfter); }
    void configure(std::shared_ptr<AuthProvider> provider = nullptr) {
        owner->configure("pk_test_key", URL::parse(backend.baseURL()), storage, std::move(provider));
        ASSERT_TRUE(main->runUntil([this] { return owner->isLoaded(); }, 10s));
    }
    // Lets the state go on this thread and says whether it went by itself. `release` ends the
    // call's wait from outside (the browser's callback, the backend's reply); it is used only when
    // the state has not gone after half a minute, so that a state that waits for it still lets the
    // test end.
    bool goesWithoutHelp(const std::function<void()>& release) {
        std::atomic<bool> gone = false;
        bool helped = false;
        std::thread rescuer([&] {
            if (process::eventually([&] { return gone.load(); }, 30s)) return;
            helped = true;
            release();
        });
        owner.reset();
        gone = true;
        rescuer.join();
        main->runReady();
        return !helped;
    }
};

// A browser sign-in whose user never comes back: the listener would wait five minutes.
TEST_F(ClerkStateOwnerFixture, GoingDuringABrowserSignInEndsTheListenersWait) {
    clerktest::FakeBrowser browser;
    browser.visits = false;
    configure(std::make_shared<LocalServerAuthProvider>(300, "127.0.0.1", browser.opener()));
    const std::size_t descriptorsBefore = process::openDescriptorCount();
    bool completed = false;
    owner->signIn([&](std::optional<ClerkUser>, std::exception_ptr) { completed = true; });
    ASSERT_TRUE(process::eventually([&] { return !browser.opened().empty(); }));
    const int port = clerktest::callbackPort(browser.opened()[0]);

    EXPECT_TRUE(goesWithoutHelp([port] {
        const int fd = clerktest::connectToLoopback(port);
        clerktest::sendText(fd, "GET /callback?error=quit HTTP/1.1\r\n\r\n");
        clerktest::readToEnd(fd);
        ::close(fd);
    })) << "the sign-in state waited for the browser";
    EXPECT_FALSE(completed);
    EXPECT_EQ(main->pendingCount(), 0u);
    EXPECT_EQ(clerktest::connectToLoopback(port), -1) << "the listener outlived its sign-in";
    EXPECT_EQ(process::openDescriptorCount(), descriptorsBefore);
}

// A token renewal whose backend accepts the request and never answers (it would time out after a
// minute without data).
TEST_F(ClerkStateOwnerFixture, GoingDuringARenewalEndsItsTransfer) {
    storeSession("stale", 60);
    configure();
    clock.advance(120);
    const auto silence = std::make_shared<standin::Gate>();
    routes.setRefreshGate(silence);
    bool completed = false;
    owner->getToken([&](std::optional<std::string>, std::exception_ptr) { completed = true; });
    ASSERT_TRUE(backend.waitForRequests(1, 20s));

    EXPECT_TRUE(goesWithoutHelp([&] { silence->release(); })) << "the sign-in state waited for the backend";
    EXPECT_FALSE(completed);
    EXPECT_EQ(main->pendingCount(), 0u);
}

// A chat request that asks for its token after the state has gone (a turn still ending at quit)
// is answered by the client the state had.
TEST_F(ClerkStateOwnerFixture, ATokenProviderOutlivesItsState) {
    storeSession("stored-token", 600);
    configure();
    ClerkTokenProvider provider(*owner);
    owner.reset();
    EXPECT_EQ(provider.getToken(), "stored-token");
}

}  // namespace
}  // namespace zintrel
