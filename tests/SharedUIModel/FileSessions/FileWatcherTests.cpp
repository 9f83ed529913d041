#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SharedUIModel/FileSessions/FileWatcher.hpp"
#include "SharedUIModel/FileSessions/internal/InotifyHub.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Files/FilesTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filestest::TempFolder;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

void replaceByRename(const fs::path& path, const std::string& text, bool flushed = true) {
    AtomicWriteOptions options;
    options.synchronize = flushed;
    writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

// A watcher that counts its reports, and a sentinel file whose report proves that every event
// before it has been read and its report run: all watchers share one inotify queue, read in order,
// and reports run in the order they were posted.
class WatcherFixture : public ::testing::Test {
protected:
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    TempFolder folder;
    fs::path document = folder / "Part One.zpart";
    fs::path sibling = folder / "Other.zpart";

    WatcherFixture() {
        writeText(document, "v1");
        writeText(sibling, "x");
        sentinelFolder_ = std::make_unique<TempFolder>();
        sentinelPath_ = *sentinelFolder_ / "sentinel";
        writeText(sentinelPath_, "");
        sentinel_ = std::make_unique<FileWatcher>(main);
        sentinel_->setOnChange([this] { ++sentinelReports_; });
        sentinel_->watch(sentinelPath_);
    }

    std::unique_ptr<FileWatcher> counted(int& reports, const fs::path& path) {
        auto watcher = std::make_unique<FileWatcher>(main);
        watcher->setOnChange([&reports] { ++reports; });
        watcher->watch(path);
        return watcher;
    }

    // Waits until everything done so far has been reported and run. The sentinel is replaced by a
    // rename, one event, so that no late report of it satisfies a later wait.
    void settle() {
        const int before = sentinelReports_;
        replaceByRename(sentinelPath_, "tick", false);
        ASSERT_TRUE(main->runUntil([&] { return sentinelReports_ > before; }, 10s));
    }

private:
    std::unique_ptr<TempFolder> sentinelFolder_;
    fs::path sentinelPath_;
    std::unique_ptr<FileWatcher> sentinel_;
    int sentinelReports_ = 0;
};

TEST_F(WatcherFixture, AWriteReportsInALaterStepAndReplacementsKeepReporting) {
    int reports = 0;
    const auto watcher = counted(reports, document);
    ASSERT_TRUE(watcher->isWatching());
    EXPECT_EQ(watcher->watchedPath(), document);

    writeText(document, "v2");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(reports, 0) << "nothing runs inside the event's own delivery";
    settle();
    EXPECT_GE(reports, 1);

    // Saves replace the file by renaming a new one over it: each is one report, however many.
    for (int i = 0; i < 3; ++i) {
        reports = 0;
        replaceByRename(document, "v" + std::to_string(3 + i));
        settle();
        EXPECT_EQ(reports, 1) << "replacement " << i;
    }

    reports = 0;
    fs::rename(document, folder / "moved.zpart");
    settle();
    EXPECT_EQ(reports, 1) << "renamed away";
    writeText(folder / "incoming", "new");
    fs::rename(folder / "incoming", document);
    settle();
    EXPECT_EQ(reports, 2) << "renamed in";

    reports = 0;
    fs::remove(document);
    writeText(sibling, "changed");
    replaceByRename(sibling, "changed again");
    settle();
    EXPECT_EQ(reports, 0) << "a deletion, and changes of a sibling, report nothing";
}

TEST_F(WatcherFixture, WatchersOfOneFolderShareOneKernelWatchAndStopAlone) {
    auto& hub = filewatching::InotifyHub::shared();
    const std::size_t foldersBefore = hub.folderCount();
    int documentReports = 0;
    int siblingReports = 0;
    const auto first = counted(documentReports, document);
    const auto second = counted(siblingReports, sibling);
    EXPECT_EQ(hub.folderCount(), foldersBefore + 1);

    first->stop();
    first->stop();
    EXPECT_FALSE(first->isWatching());
    EXPECT_TRUE(first->watchedPath().empty());
    writeText(document, "a");
    writeText(sibling, "b");
    settle();
    EXPECT_EQ(documentReports, 0);
    EXPECT_GE(siblingReports, 1);

    second->stop();
    EXPECT_EQ(hub.folderCount(), foldersBefore) << "the last share gives the kernel watch up";
}

TEST_F(WatcherFixture, MissingFilesLeaveItIdleAndASecondWatchReplacesTheFirst) {
    int reports = 0;
    FileWatcher watcher(main);
    watcher.setOnChange([&] { ++reports; });
    watcher.watch(folder / "missing.zpart");
    EXPECT_FALSE(watcher.isWatching());
    watcher.watch(folder / "no-folder" / "missing.zpart");
    EXPECT_FALSE(watcher.isWatching());

    watcher.watch(document);
    watcher.watch(sibling);
    EXPECT_EQ(watcher.watchedPath(), sibling);
    writeText(document, "a");
    settle();
    EXPECT_EQ(reports, 0);
    writeText(sibling, "b");
    settle();
    EXPECT_GE(reports, 1);

    // Without a callback changes are dropped; one set later hears later changes.
    reports = 0;
    watcher.setOnChange(nullptr);
    writeText(sibling, "c");
    settle();
    watcher.setOnChange([&] { ++reports; });
    EXPECT_EQ(reports, 0);
    writeText(sibling, "d");
    settle();
    EXPECT_GE(reports, 1);
}

// A watcher destroyed while a report is on its way: the report is dropped, nothing touches the
// watcher's memory (the sanitizers would tell).
TEST_F(WatcherFixture, ADestroyedWatcherDropsReportsOnTheirWay) {
    int reports = 0;
    auto watcher = counted(reports, document);
    writeText(document, "a");
    std::this_thread::sleep_for(20ms);
    watcher.reset();
    settle();
    EXPECT_EQ(reports, 0);

    // The same for a stop: a report already posted does not run.
    watcher = counted(reports, document);
    writeText(document, "b");
    std::this_thread::sleep_for(20ms);
    watcher->stop();
    settle();
    EXPECT_EQ(reports, 0);
}

TEST_F(WatcherFixture, AQueueOverflowMakesEveryWatcherReportOnce) {
    int documentReports = 0;
    int siblingReports = 0;
    const auto first = counted(documentReports, document);
    const auto second = counted(siblingReports, sibling);
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    std::byte bytes[sizeof overflow];
    std::memcpy(bytes, &overflow, sizeof overflow);
    filewatching::InotifyHub::shared().deliver(bytes);
    filewatching::InotifyHub::shared().deliver(bytes);  // coalesced with the first
    settle();
    EXPECT_EQ(documentReports, 1);
    EXPECT_EQ(siblingReports, 1);
}

// Names with spaces, bytes that are not UTF-8 and the longest name the file system allows (too
// long for an atomic save's scratch name beside it, so that one is renamed in from elsewhere).
TEST_F(WatcherFixture, OddNamesAreMatchedByteForByte) {
    const std::vector<std::string> names = {"with  spaces .zpart", std::string("bad\xff\xfe name.zpart"),
                                            std::string(255, 'n')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const fs::path path = folder / name;
        writeText(path, "a");
        int reports = 0;
        const auto watcher = counted(reports, path);
        ASSERT_TRUE(watcher->isWatching());
        writeText(folder / "scratch", "b");
        fs::rename(folder / "scratch", path);
        settle();
        EXPECT_EQ(reports, 1);
    }
}

// A folder the kernel refuses to watch (here: gone before the watch; full inotify tables and
// forbidden folders take the same way) leaves the watcher idle, with one line per kind of refusal.
TEST_F(WatcherFixture, RefusedKernelWatchesAreLoggedOncePerKind) {
    LogCapture log;
    auto& hub = filewatching::InotifyHub::shared();
    const auto refuse = [&](const std::string& name) {
        return hub.add(folder / "gone" / name, main, [] {}, [] {});
    };
    const auto refusals = [&] {
        const auto lines = log.consoleLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("[FileWatcher] Cannot watch the folder");
        });
    };
    EXPECT_EQ(refuse("a.zpart"), nullptr);
    const auto afterFirst = refusals();
    EXPECT_LE(afterFirst, 1) << "none when a repeated run of this test logged it already";
    EXPECT_EQ(refuse("b.zpart"), nullptr);
    EXPECT_EQ(refusals(), afterFirst) << "the same refusal again logs nothing";
    EXPECT_EQ(hub.add(folder / "", main, [] {}, [] {}), nullptr) << "no file name";
}

// The folder removed under a watcher: the kernel drops its watch, the watcher falls back to idle,
// and one line says so.
TEST_F(WatcherFixture, ARemovedFolderLeavesItsWatchersIdleLoggedOnce) {
    LogCapture log;
    const fs::path inner = folder / "inner";
    fs::create_directory(inner);
    writeText(inner / "a.zpart", "a");
    writeText(inner / "b.zpart", "b");
    int reports = 0;
    const auto first = counted(reports, inner / "a.zpart");
    const auto second = counted(reports, inner / "b.zpart");
    fs::remove_all(inner);
    settle();
    EXPECT_FALSE(first->isWatching());
    EXPECT_FALSE(second->isWatching());
    const auto lines = log.consoleLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("[FileWatcher] Stopped watching"); }),
              1);
    first->stop();  // the kernel watch is gone already: nothing to give up, nothing breaks
}

}  // namespace
}  // namespace zintrel
