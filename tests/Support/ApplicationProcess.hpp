// Running the real application from outside, for the end-to-end tests and the start benchmark: a
// child process (its output to a file, or line by line to a callback on a reader thread of its
// own), a virtual X server on a display of its own, and a blocking client of the application's
// automation socket. Header only; POSIX.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace zintrel::process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process, killed and waited for when the object goes unless it has ended.
class ChildProcess {
public:
    using LineHandler = std::function<void(const std::string& line)>;

    // Standard output and error go to `output` (appended).
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const fs::path& output) {
        spawn(arguments, environment, [&output](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        });
    }
    // Each line of standard output is handed to `onLine` as it arrives, on a thread of its own;
    // standard error goes to /dev/null.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 LineHandler onLine) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        spawn(arguments, environment, [&ends](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        });
        ::close(ends[1]);
        reader_ = std::thread([fd = ends[0], onLine = std::move(onLine)] {
            std::string pending;
            char chunk[4096];
            for (;;) {
                const ssize_t count = ::read(fd, chunk, sizeof chunk);
                if (count <= 0) break;
                pending.append(chunk, static_cast<std::size_t>(count));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    onLine(pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
            }
            ::close(fd);
        });
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // The exit status (128 + the signal for a process a signal ended) once it has ended within the
    // timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    // The CPU time (user and system) the running process has used so far, from /proc.
    std::chrono::duration<double> cpuTime() const {
        FILE* stat = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
        if (stat == nullptr) return {};
        char text[1024] = {};
        const std::size_t read = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const char* after = std::strrchr(text, ')');
        if (after == nullptr || read == 0) return {};
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) {
            return {};
        }
        return std::chrono::duration<double>(static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
    }

private:
    template <class Redirect>
    void spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               Redirect redirect) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        redirect(actions);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    std::thread reader_;
};

// An X server of its own (Xvfb) on the first free display, gone with the object. Absent where the
// machine has no Xvfb.
class VirtualDisplay {
public:
    static constexpr const char* program = "/usr/bin/Xvfb";

    static std::unique_ptr<VirtualDisplay> start(const fs::path& log) {
        if (!fs::exists(program)) return nullptr;
        int ends[2];
        if (::pipe(ends) != 0) return nullptr;
        auto display = std::unique_ptr<VirtualDisplay>(new VirtualDisplay);
        // Xvfb writes the number of the display it chose to the descriptor it is given.
        display->server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-displayfd", std::to_string(ends[1]), "-screen", "0", "1600x1000x24",
                                     "-nolisten", "tcp"},
            std::vector<std::string>{}, log);
        ::close(ends[1]);
        pollfd entry{ends[0], POLLIN, 0};
        char number[16] = {};
        if (::poll(&entry, 1, 10000) == 1) (void)::read(ends[0], number, sizeof number - 1);
        ::close(ends[0]);
        if (number[0] == '\0') return nullptr;
        display->name_ = ":" + std::string(number, std::strcspn(number, "\n"));
        return display;
    }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    VirtualDisplay() = default;
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

// A blocking client of the automation socket: one request line out, one reply line back.
class AutomationClient {
public:
    AutomationClient() = default;
    ~AutomationClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    // Connects once the application listens (right after its first window appeared).
    bool connect(const fs::path& socketPath, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds retry = 50ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(retry);
        }
        return false;
    }

    // The reply to the request; null when none came in time or the connection is gone.
    nlohmann::json call(const nlohmann::json& request, std::chrono::milliseconds timeout = 30s) {
        const std::string line = request.dump() + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                const std::string reply = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return nlohmann::json::parse(reply, nullptr, false);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace zintrel::process
