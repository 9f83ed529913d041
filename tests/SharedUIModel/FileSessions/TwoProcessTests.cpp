// Sessions of one file in two processes: each side is a FileSessionPeer, a separate process with a
// registry of its own on a real run loop, so locks, process probes, file watching and atomic saves
// meet as they do between two copies of the application.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>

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
    static std::string partName(const fs::path& document) {
        return std::get<DOdi::PartV1_0>(FileIOActor().load(document).document.content).name;
    }

    // Asks the peer until its answer contains every piece, and returns that answer; the last one
    // read when that does not happen within a minute (the caller's expectation then shows it).
    static std::string askUntil(PeerProcess& peer, const std::string& command, const std::vector<std::string>& pieces) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string answer;
        do {
            answer = peer.ask(command);
            if (std::all_of(pieces.begin(), pieces.end(),
                            [&answer](const std::string& piece) { return answer.find(piece) != std::string::npos; }))
                return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return answer;
    }

    void expectBothOpenReadOnly(const fs::path& path, PeerProcess::User user, const std::string& why);
    void alternateTakeOvers(int rounds);

    // `count` peers, started side by side and then waited for.
    static std::vector<std::unique_ptr<PeerProcess>> startPeers(int count) {
        std::vector<std::unique_ptr<PeerProcess>> peers;
        for (int i = 0; i < count; ++i) peers.push_back(std::make_unique<PeerProcess>(PeerProcess::Start::spawned));
        for (auto& peer : peers) peer->waitUntilReady();
        return peers;
    }

    // Has each peer open the file at once (every command is written before any answer is read) and
    // returns their answers in order.
    static std::vector<std::string> openAtOnce(std::vector<std::unique_ptr<PeerProcess>>& peers, const fs::path& path) {
        for (auto& peer : peers) peer->send("open " + path.string());
        std::vector<std::string> answers;
        for (auto& peer : peers) answers.push_back(peer->waitFor("opened ", std::chrono::seconds(120)));
        return answers;
    }
};

// 100 copies of the application open one file at the same moment: exactly one may edit it, every
// other one opens it read-only and follows it, and the lock names the one that edits. When that one
// is killed (kill -9, its lock left behind), of 20 more that open the file at once exactly one takes
// over. (Following needs an inotify instance per process; the system's limit per user, 128 by
// default, is shared with whatever else runs, so only the followers whose watch came up are asked to
// follow.)
TEST_F(TwoProcessTest, OfOneHundredSimultaneousOpensExactlyOneEditsAndAfterKill9ExactlyOneTakesOver) {
    const fs::path path = partFile("Contended");
    std::vector<std::unique_ptr<PeerProcess>> peers = startPeers(100);
    const std::vector<std::string> answers = openAtOnce(peers, path);
    std::vector<std::size_t> editors;
    std::vector<std::size_t> followers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].starts_with("opened readOnly=0")) {
            editors.push_back(i);
            continue;
        }
        EXPECT_TRUE(answers[i].starts_with("opened readOnly=1 dirty=0 lock=none refresh=none following=")) << answers[i];
        if (answers[i].find("following=1") != std::string::npos) followers.push_back(i);
    }
    ASSERT_EQ(editors.size(), 1U);
    PeerProcess& holder = *peers[editors.front()];
    EXPECT_EQ(lockHolder(path), holder.sessionId());

    // The editor saves; the followers reload it.
    EXPECT_EQ(holder.ask("rename Saved by the editor"), "renamed");
    EXPECT_EQ(holder.ask("save"), "saved");
    for (const std::size_t i : followers) peers[i]->waitFor("changed part Saved by the editor", std::chrono::seconds(120));

    holder.kill();
    EXPECT_EQ(lockHolder(path), holder.sessionId()) << "left behind";
    peers = startPeers(20);
    const std::vector<std::string> after = openAtOnce(peers, path);
    const auto taken = std::count_if(after.begin(), after.end(),
                                     [](const std::string& answer) { return answer.starts_with("opened readOnly=0"); });
    EXPECT_EQ(taken, 1);
    const std::string newHolder = lockHolder(path);
    EXPECT_TRUE(std::any_of(peers.begin(), peers.end(), [&](const auto& peer) { return peer->sessionId() == newHolder; }));
}

// The road on which a linked part used to be overwritten. An assembly in one process (A) links
// p.zpart; another process (B) opens p.zpart and edits it. A follows B's saves, refuses its own
// edits of the part with a message while B holds the file, and its Save neither writes p.zpart
// nor takes B's lock. Once B has closed it, A edits the part and takes its lock, and a third
// process (C) opening p.zpart then follows A.
TEST_F(TwoProcessTest, ALinkedPartThatAnotherProcessEditsIsFollowedAndNeverOverwritten) {
    const fs::path part = partFile("Original");
    const UUID partId = std::get<DOdi::PartV1_0>(FileIOActor().load(part).document.content).id();
    const DOdi::AssemblyEntry link = DOdi::AssemblyEntry::externalPart({"Original.zpart", partId, std::nullopt});
    const fs::path assembly = folder / "Frame.zassembly";
    FileIOActor().save({DOdi::newDocumentMetadata("Frame"), DOdi::Assembly("Frame", {link}, {}, {})}, assembly);

    PeerProcess a;
    EXPECT_EQ(a.ask("assembly " + assembly.string()), "assembly opened");
    EXPECT_TRUE(askUntil(a, "linked", {"n=1"}).starts_with("linked n=1 readOnly=0 dirty=0 lock=none part=Original"));
    EXPECT_EQ(lockHolder(part), "none") << "following a linked file takes no lock";

    PeerProcess b;
    EXPECT_TRUE(b.ask("open " + part.string()).starts_with("opened readOnly=0"));
    EXPECT_TRUE(askUntil(a, "linked", {"readOnly=1"}).starts_with("linked n=1 readOnly=1"));

    // A follows B's save.
    EXPECT_EQ(b.ask("rename Changed by B"), "renamed");
    EXPECT_EQ(b.ask("save"), "saved");
    EXPECT_NE(askUntil(a, "linked", {"part=Changed by B"}).find("part=Changed by B"), std::string::npos);

    // A's edit of the part is refused with a message, and A's Save writes nothing of it.
    EXPECT_EQ(a.ask("select " + link.id().uuidString()), "selected");
    const std::string refused = a.ask("edit Changed by A");
    EXPECT_TRUE(refused.starts_with("edited landed=0 refusal=\"Original.zpart\" is being edited in another window")) << refused;
    EXPECT_EQ(a.ask("saveassembly"), "saved");
    EXPECT_EQ(partName(part), "Changed by B");
    EXPECT_EQ(lockHolder(part), b.sessionId());
    EXPECT_TRUE(b.ask("state").starts_with("state readOnly=0")) << "B keeps its lock";

    // B closes the file: A may edit the part now, takes its lock, and saves it.
    EXPECT_EQ(b.ask("close"), "closed");
    EXPECT_EQ(a.ask("edit Changed by A"), "edited landed=1 refusal=none");
    const std::string taken = a.ask("linked");
    EXPECT_TRUE(taken.starts_with("linked n=1 readOnly=0") && taken.find("lock=" + a.sessionId()) != std::string::npos) << taken;
    EXPECT_EQ(lockHolder(part), a.sessionId());
    EXPECT_EQ(a.ask("saveassembly"), "saved");
    EXPECT_EQ(partName(part), "Changed by A");

    // C, opening the part meanwhile, follows A.
    PeerProcess c;
    EXPECT_TRUE(c.ask("open " + part.string()).starts_with("opened readOnly=1")) << "A holds the lock";
    EXPECT_EQ(a.ask("edit Changed by A again"), "edited landed=1 refusal=none");
    c.waitFor("changed part Changed by A again", std::chrono::seconds(60));
}


// Where the lock cannot be written, no process believes it holds it: both processes open the
// document read-only, say why (`why`), write no lock, and neither's save replaces the file. (Before, each
// said it held the lock, no lock file existed, both edited and one side's edits were lost.)
void TwoProcessTest::expectBothOpenReadOnly(const fs::path& path, PeerProcess::User user, const std::string& why) {
    const std::string before = partName(path);
    PeerProcess a(PeerProcess::Start::ready, user);
    PeerProcess b(PeerProcess::Start::ready, user);
    for (PeerProcess* peer : {&a, &b}) {
        const std::string opened = peer->ask("open " + path.string());
        EXPECT_TRUE(opened.starts_with("opened readOnly=1 dirty=0 lock=none refresh=none")) << opened;
        EXPECT_NE(opened.find("reason=\"" + path.filename().string() + "\" is opened read-only: " + why), std::string::npos)
            << opened;
    }
    EXPECT_FALSE(fs::exists(FileLockManager::lockFileURL(path)));
    EXPECT_EQ(a.ask("rename Changed by A"), "renamed");
    EXPECT_TRUE(a.ask("save").starts_with("error ")) << "a save is refused";
    EXPECT_EQ(partName(path), before);
}

// A folder the user may not write, tried by two processes running as another user (root may
// write anywhere); the file itself is writable by them.
TEST_F(TwoProcessTest, InAFolderTheUserMayNotWriteBothProcessesOpenReadOnlyAndSayWhy) {
    if (const std::string reason = filestest::otherUserSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    const int mayRun = filestest::runInChildAsOtherUser([] { return ::access(buildpaths::fileSessionPeer, X_OK) == 0 ? 0 : 1; });
    if (!WIFEXITED(mayRun) || WEXITSTATUS(mayRun) != 0)
        GTEST_SKIP() << "the other user may not run " << buildpaths::fileSessionPeer << " (a folder on its way is closed to it)";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const fs::path path = partFile("Shared");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    expectBothOpenReadOnly(path, PeerProcess::User::nobody, "its lock file cannot be written (Permission denied)");
}

// A disk mounted read-only by the test.
TEST_F(TwoProcessTest, OnADiskMountedReadOnlyBothProcessesOpenReadOnlyAndSayWhy) {
    filestest::TestMount disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    const fs::path path = writePart(disk / "Mounted.zpart", "Mounted");
    if (!disk.makeReadOnly()) GTEST_SKIP() << "the system refused to remount the test's tmpfs read-only";
    expectBothOpenReadOnly(path, PeerProcess::User::same, "it lies on a disk that cannot be written");
}

// Every file name the system allows works between processes as a short one does: of two
// processes exactly one edits, its lock lies beside the file, and the other follows its saves.
// (Names from 218 bytes used to leave no lock file and both processes editing; from 224 bytes the
// file could not be saved at all.)
TEST_F(TwoProcessTest, LongFileNamesAreLockedAndFollowedLikeShortOnes) {
    for (const std::size_t length : {218, 223, 224, 255}) {
        SCOPED_TRACE(length);
        const std::string stem(length - 6, static_cast<char>('a' + length % 26));
        const fs::path path = writePart(folder / (stem + ".zpart"), "Long");
        PeerProcess a;
        PeerProcess b;
        EXPECT_TRUE(a.ask("open " + path.string()).starts_with("opened readOnly=0"));
        EXPECT_TRUE(b.ask("open " + path.string()).starts_with("opened readOnly=1"));
        EXPECT_EQ(lockHolder(path), a.sessionId());
        EXPECT_EQ(a.ask("rename Saved"), "renamed");
        EXPECT_EQ(a.ask("save"), "saved");
        b.waitFor("changed part Saved");
        EXPECT_EQ(partName(path), "Saved");
        EXPECT_EQ(a.ask("close"), "closed");
        EXPECT_EQ(lockHolder(path), "none");
    }
}

// Another program replaces a document a process has open (a sync client, a checkout): while the
// process has no edits it follows the newer file; with an edit pending, the edit goes beside the
// file and the newer file is never written over (before, the auto-save wrote over it 0.3 s later).
TEST_F(TwoProcessTest, AFileReplacedByAnotherProgramIsFollowedOrKeptBeside) {
    const fs::path path = partFile("Bracket");
    PeerProcess a;
    EXPECT_TRUE(a.ask("open " + path.string()).starts_with("opened readOnly=0"));
    writePart(path, "Theirs 1");
    a.waitFor("changed part Theirs 1");
    EXPECT_EQ(a.ask("rename Mine"), "renamed");
    writePart(path, "Theirs 2");
    const std::string state = askUntil(a, "state", {"part=Theirs 2", "dirty=0"});
    EXPECT_NE(state.find("part=Theirs 2"), std::string::npos) << state;
    // Well past the auto-save's moment: nothing has written over the newer file.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(partName(path), "Theirs 2");
    ASSERT_TRUE(fs::exists(folder / "Bracket (my changes).zpart"));
    EXPECT_EQ(partName(folder / "Bracket (my changes).zpart"), "Mine");
    // It says where the edit went, and nothing failed.
    const std::string after = a.ask("state");
    EXPECT_NE(after.find(" status=saved "), std::string::npos) << after;
    EXPECT_NE(after.find(" notice=\"Bracket.zpart\" was changed by another program; your changes were saved as "
                         "\"Bracket (my changes).zpart\"."),
              std::string::npos)
        << after;
}

// Two processes take a file over from each other, each saving at once after its take-over: the
// side taken over always shows that save within seconds (before, 4 and 2 of 200 stayed on their
// stale copy 10 s later), and the file ends with the last save.
void TwoProcessTest::alternateTakeOvers(int rounds) {
    const fs::path path = partFile("Contested");
    PeerProcess a;
    PeerProcess b;
    EXPECT_TRUE(a.ask("open " + path.string()).starts_with("opened readOnly=0"));
    EXPECT_TRUE(b.ask("open " + path.string()).starts_with("opened readOnly=1"));
    PeerProcess* holder = &a;
    PeerProcess* follower = &b;
    int stale = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string name = "Take " + std::to_string(round);
        follower->send("force");
        follower->send("rename " + name);
        follower->send("save");
        follower->waitFor("forced");
        follower->waitFor("saved");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string state;
        do {
            state = holder->ask("state");
            if (state.find("readOnly=1") != std::string::npos && state.find("part=" + name + " ") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        if (state.find("part=" + name + " ") == std::string::npos) {
            ++stale;
            ADD_FAILURE() << "round " << round << ": the side taken over still shows " << state;
        }
        holder->forgetLines();
        std::swap(holder, follower);
    }
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(partName(path), "Take " + std::to_string(rounds - 1));
}

TEST_F(TwoProcessTest, TheSideTakenOverShowsTheSaveThatFollows) { alternateTakeOvers(20); }

using TwoProcessLongRun = TwoProcessTest;

TEST_F(TwoProcessLongRun, TwoHundredAlternatingTakeOversLeaveNoStaleSide) { alternateTakeOvers(200); }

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
        b.waitFor("changed part " + name);
    }

    // B takes the lock by force: A turns read-only, hears of the take-over once, stops refreshing
    // and follows B's saves.
    a.forgetLines();
    EXPECT_EQ(b.ask("force"), "forced");
    a.waitFor("callback lockTakenOver");
    EXPECT_EQ(a.lines(), (std::vector<std::string>{"changed readOnly 1", "callback lockTakenOver"}));
    a.forgetLines();
    const std::string state = a.ask("state");
    EXPECT_TRUE(state.find("readOnly=1") != std::string::npos && state.find("refresh=stopped") != std::string::npos &&
                state.find("following=1") != std::string::npos)
        << state;
    for (const std::string name : {"B one", "B two"}) {
        EXPECT_EQ(b.ask("rename " + name), "renamed");
        EXPECT_EQ(b.ask("save"), "saved");
        a.waitFor("changed part " + name);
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
