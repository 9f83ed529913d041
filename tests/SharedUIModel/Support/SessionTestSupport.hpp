// Helpers of the file-session tests: a fixture whose own registry runs on a manual executor
// with a wall clock that follows its virtual time, in a scratch folder that is also the user's
// data folder; part files to open; waiting for file work; lock files of other processes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/FilesTestSupport.hpp"

namespace zintrel::sessiontest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for the life of the guard.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A process id that stands for another live process: init always runs (kill answers 0, or EPERM
// for a user who may not signal it, which also counts as alive).
inline constexpr std::int64_t livePeerProcess = 1;

// Saves a part document, its part and metadata named `name`, at `path` (replacing what is there).
inline fs::path writePart(const fs::path& path, const std::string& name = "Bracket") {
    DOdi::DocumentV1_0 document = filestest::partDocument(name);
    std::get<DOdi::PartV1_0>(document.content).name = name;
    FileIOActor().save(document, path);
    return path;
}

// An edit as the window makes one: the part changes, the document is marked modified and an
// auto-save is asked for.
inline void edit(OpenFileSession& session, const std::string& name) {
    session.modifyPart([&name](DOdi::PartV1_0& part) { part.name = name; });
    session.setHasUnsavedChanges(true);
    session.scheduleAutoSave();
}

// The name of the part in the document file at `path`.
inline std::string nameOnDisk(const fs::path& path) {
    return std::get<DOdi::PartV1_0>(FileIOActor().load(path).document.content).name;
}

// Runs `main` until only the `owners` it had when the test began hold it, and fails the test when
// something else still does after 20 s. Every session, worker and write in flight holds the
// executor: a write still on a worker posts its completion, which holds its session, when it ends,
// and a completion that reaches the executor after a test's last turn is never run, so the session
// and the executor it posted to would keep each other alive.
inline void awaitExecutorOwners(const std::shared_ptr<ManualExecutor>& main, long owners) {
    EXPECT_TRUE(main->runUntil([&] { return main.use_count() <= owners; }, 20s))
        << "sessions or their work still hold the executor";
}

class SessionFixture : public ::testing::Test {
protected:
    // Whole seconds, since lock files keep whole seconds.
    const Date origin = Date(800000000);
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    filestest::TempFolder folder;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (folder.path() / "data").string()};

    SessionFixture() { executorOwners_ = main.use_count(); }
    ~SessionFixture() override {
        registry().removeAll();
        // Cancelled timers are let go at the executor's next turn, with the sessions they hold;
        // writes still in flight are awaited.
        main->runReady();
        awaitExecutorOwners(main, executorOwners_);
    }

    FileRegistry& registry() { return registry_; }
    const FileLockManager& locks() const { return lockManager_; }

    // Runs the executor until `done` holds; work of worker threads and watchers arrives meanwhile.
    void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(main->runUntil(done, 20s)); }

    // Opens through the fixture's registry and waits for the answer.
    std::shared_ptr<OpenFileSession> open(const fs::path& path) {
        std::shared_ptr<OpenFileSession> result;
        std::exception_ptr failure;
        bool answered = false;
        registry().open(path, [&](std::optional<std::shared_ptr<OpenFileSession>> session, std::exception_ptr error) {
            answered = true;
            if (session) result = *session;
            failure = error;
        });
        EXPECT_TRUE(main->runUntil([&] { return answered; }, 20s));
        if (failure) std::rethrow_exception(failure);
        return result;
    }

    // Saves and waits; the error, if any.
    std::exception_ptr save(OpenFileSession& session, const fs::path& url) {
        std::exception_ptr failure;
        bool answered = false;
        session.save(url, [&](std::exception_ptr error) {
            answered = true;
            failure = error;
        });
        EXPECT_TRUE(main->runUntil([&] { return answered; }, 20s));
        return failure;
    }

    // Writes the lock of another process (session "OTHER-SESSION") at the clock's time.
    void lockByOther(const fs::path& document, std::int64_t processId = livePeerProcess,
                     const std::string& sessionId = "OTHER-SESSION") {
        const LockFile lock(sessionId, processId, *main->wallClock(origin)().iso8601Text());
        JSONEncoder encoder;
        encoder.options.sortedKeys = true;
        const std::string text = encoder.encode(lock);
        const fs::path scratch = document.parent_path() / "lock-scratch";
        filestest::writeBytes(scratch, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        fs::rename(scratch, FileLockManager::lockFileURL(document));
    }

private:
    FileRegistry registry_{{main, main->wallClock(origin)}};
    FileLockManager lockManager_{main->wallClock(origin), &FileLockManager::probeProcess};
    long executorOwners_ = 0;
};

}  // namespace zintrel::sessiontest
