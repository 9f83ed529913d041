// Sessions of one file in two processes: each side is a FileSessionPeer, a separate process with a
// registry of its own on a real run loop, so locks, process probes, file watching and atomic saves
// meet as they do between two copies of the application.
#include <gtest/gtest.h>

#include <string>

#include "Support/PeerProcess.hpp"
#include "Support/SessionTestSupport.hpp"

namespace zintrel {
namespace {

using namespace sessiontest;

class TwoProcessTest : public ::testing::Test {
protected:
    filestest::TempFolder folder;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (folder.path() / "data").string()};

    fs::path partFile(const std::string& name) { return writePart(folder / (name + ".zpart"), name); }
    std::string lockHolder(const fs::path& document) const {
        const auto lock = FileLockManager().readLock(document);
        return lock ? lock->sessionId : "none";
    }
};

TEST_F(TwoProcessTest, TheSecondOpensReadOnlyFollowsSavesAndTakesOverByForce) {
    const fs::path path = partFile("Bracket");
    PeerProcess a;
    PeerProcess b;
    EXPECT_EQ(a.ask("open " + path.string()).substr(0, 40), "opened readOnly=0 dirty=0 lock=" + a.sessionId().substr(0, 9));
    const std::string opened = b.ask("open " + path.string());
    EXPECT_TRUE(opened.starts_with("opened readOnly=1 dirty=0 lock=none refresh=none following=1")) << opened;
    EXPECT_EQ(lockHolder(path), a.sessionId());

    // A saves twice; B reloads the part each time.
    for (const std::string name : {"First save", "Second save"}) {
        EXPECT_EQ(a.ask("rename " + name), "renamed");
        EXPECT_EQ(a.ask("save"), "saved");
        b.waitFor("callback part " + name);
    }

    // B takes the lock by force: A turns read-only, hears of the take-over once, stops refreshing
    // and follows B's saves.
    a.forgetLines();
    EXPECT_EQ(b.ask("force"), "forced");
    a.waitFor("callback lockTakenOver");
    EXPECT_EQ(a.lines(), (std::vector<std::string>{"callback readOnly 1", "callback lockTakenOver"}));
    a.forgetLines();
    const std::string state = a.ask("state");
    EXPECT_TRUE(state.find("readOnly=1") != std::string::npos && state.find("refresh=stopped") != std::string::npos &&
                state.find("following=1") != std::string::npos)
        << state;
    for (const std::string name : {"B one", "B two"}) {
        EXPECT_EQ(b.ask("rename " + name), "renamed");
        EXPECT_EQ(b.ask("save"), "saved");
        a.waitFor("callback part " + name);
    }
    for (const auto& line : a.lines()) EXPECT_NE(line, "callback lockTakenOver") << "once only";
    EXPECT_EQ(lockHolder(path), b.sessionId());

    // A closes: B's lock stays. B closes: the lock goes.
    EXPECT_EQ(a.ask("close"), "closed");
    EXPECT_EQ(lockHolder(path), b.sessionId());
    EXPECT_EQ(b.ask("close"), "closed");
    EXPECT_EQ(lockHolder(path), "none");
}

TEST_F(TwoProcessTest, ALockLeftByAKilledProcessIsTakenOver) {
    const fs::path path = partFile("Crashed");
    auto a = std::make_unique<PeerProcess>();
    EXPECT_TRUE(a->ask("open " + path.string()).starts_with("opened readOnly=0"));
    a->kill();
    EXPECT_EQ(lockHolder(path), a->sessionId()) << "left behind";
    PeerProcess b;
    const std::string opened = b.ask("open " + path.string());
    EXPECT_TRUE(opened.starts_with("opened readOnly=0 dirty=0 lock=" + b.sessionId())) << opened;
    EXPECT_EQ(lockHolder(path), b.sessionId());
}

// After "save as", A's lock watcher follows the new file: a take-over there turns A read-only.
TEST_F(TwoProcessTest, ATakeOverOfTheFileSavedAsIsNoticed) {
    const fs::path path = partFile("Original");
    const fs::path copy = folder / "Copy.zpart";
    PeerProcess a;
    EXPECT_TRUE(a.ask("open " + path.string()).starts_with("opened readOnly=0"));
    EXPECT_EQ(a.ask("saveas " + copy.string()), "saved");
    EXPECT_EQ(lockHolder(path), "none") << "the old file's lock went with the save";
    EXPECT_EQ(lockHolder(copy), a.sessionId());

    PeerProcess b;
    EXPECT_TRUE(b.ask("open " + copy.string()).starts_with("opened readOnly=1"));
    EXPECT_EQ(b.ask("force"), "forced");
    a.waitFor("callback lockTakenOver");
    EXPECT_TRUE(a.ask("state").starts_with("state readOnly=1"));
}

}  // namespace
}  // namespace zintrel
