// The test side of FileSessionPeer: starts the peer program with pipes on its standard input and
// output, sends commands and reads its lines with a time limit. The peer inherits the test's
// environment (its XDG_DATA_HOME, so auto-saves land in the test's folder).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/BuildPaths.hpp"

extern char** environ;

namespace zintrel::sessiontest {

class PeerProcess {
public:
    // Started, and ready once its first line came; many started at once wait for it afterwards.
    enum class Start { ready, spawned };
    // The user it runs as: the test's, or (for a test running as root) another user, `nobody`,
    // for what another user may and may not do.
    enum class User { same, nobody };

    explicit PeerProcess(Start start = Start::ready, User user = User::same) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        char* arguments[] = {const_cast<char*>(buildpaths::fileSessionPeer), nullptr};
        int spawned = 0;
        if (user == User::same) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
            posix_spawn_file_actions_adddup2(&actions, output[1], 1);
            spawned = ::posix_spawn(&pid_, buildpaths::fileSessionPeer, &actions, nullptr, arguments, environ);
            posix_spawn_file_actions_destroy(&actions);
        } else {
            // Only system calls between fork and exec: the test's other threads are not copied.
            pid_ = ::fork();
            if (pid_ == 0) {
                constexpr gid_t nogroup = 65534;
                constexpr uid_t nobody = 65534;
                if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0 || ::setgroups(0, nullptr) != 0 ||
                    ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
                    ::_exit(97);
                ::execve(buildpaths::fileSessionPeer, arguments, environ);
                ::_exit(96);
            }
            spawned = pid_ < 0 ? errno : 0;
        }
        ::close(input[0]);
        ::close(output[1]);
        toPeer_ = input[1];
        fromPeer_ = output[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + std::string(buildpaths::fileSessionPeer));
        if (start == Start::ready) waitUntilReady();
    }

    // Reads the peer's first line, which names its lock identity.
    void waitUntilReady(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        const std::string ready = waitFor("ready ", timeout);
        const auto space = ready.find(' ', 6);
        sessionId_ = ready.substr(6, space - 6);
    }
    ~PeerProcess() {
        if (toPeer_ >= 0) ::close(toPeer_);
        if (pid_ > 0) {
            // Closing its input ends the peer; one that does not end soon is killed.
            for (int i = 0; i < 500 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(10000);
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        ::close(fromPeer_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The lock identity of the peer's registry.
    const std::string& sessionId() const { return sessionId_; }

    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(toPeer_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("peer input closed");
    }

    // The next line the peer prints; throws when none comes in time.
    std::string nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                lines_.push_back(line);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd descriptor{fromPeer_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("no line from the peer in time; read so far: " + joined());
            char chunk[4096];
            const ssize_t count = ::read(fromPeer_, chunk, sizeof chunk);
            if (count <= 0) throw std::runtime_error("the peer ended; read so far: " + joined());
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Reads lines up to the first that starts with `prefix` and returns it.
    std::string waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::string line = nextLine(std::max(left, std::chrono::milliseconds(1)));
            if (line.starts_with(prefix)) return line;
        }
    }

    // Sends a command and returns the peer's answer: the first line that is no notice (a callback
    // run, "callback ...", or a followed value's change, "changed ...") and no console line of the
    // program's own ("[StateRestore] ...").
    std::string ask(const std::string& command) {
        send(command);
        while (true) {
            std::string line = nextLine();
            if (!line.starts_with("callback ") && !line.starts_with("changed ") && !line.starts_with("[")) return line;
        }
    }

    // Every line read so far, in order, notices included.
    const std::vector<std::string>& lines() const { return lines_; }
    void forgetLines() { lines_.clear(); }

    // Ends the peer at once, as a crash would: its lock file stays behind.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string joined() const {
        std::string text;
        for (const auto& line : lines_) text += line + " | ";
        return text + buffer_;
    }

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    std::string sessionId_;
};

}  // namespace zintrel::sessiontest
