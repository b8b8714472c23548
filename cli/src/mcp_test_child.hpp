#pragma once
// Runs the built `quorvane mcp` as an assistant application does: a child
// process with pipes on its standard input, output and error.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvane::mcp::fake {

inline const std::filesystem::path quorvane_program = QV_BINARY_DIR "/cli/quorvane";

struct Exit {
    int code = -1;   // for a normal exit
    int signal = 0;  // the terminating signal, 0 otherwise
};

class McpChild {
public:
    // `env` is added to the inherited environment. With close_stdout the read
    // end of the child's standard output is closed before it writes anything.
    McpChild(const std::vector<std::pair<std::string, std::string>>& env, bool close_stdout = false) {
        // Writing to a child that has gone must fail, not kill the test.
        std::signal(SIGPIPE, SIG_IGN);
        int in_p[2], out_p[2], err_p[2];
        if (pipe2(in_p, O_CLOEXEC) != 0 || pipe2(out_p, O_CLOEXEC) != 0 || pipe2(err_p, O_CLOEXEC) != 0) return;
        // Everything the child needs is built before fork: only async-signal-safe
        // calls may follow it while other test threads run.
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            std::string_view kv(*e);
            bool replaced = false;
            for (const auto& [k, v] : env) replaced |= kv.starts_with(k + "=");
            if (!replaced) entries.emplace_back(kv);
        }
        for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = "quorvane", arg1 = "mcp";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in_p[0], 0);
            dup2(out_p[1], 1);
            dup2(err_p[1], 2);
            ::signal(SIGPIPE, SIG_DFL);
            execve(quorvane_program.c_str(), argv, envp.data());
            _exit(127);
        }
        close(in_p[0]);
        close(out_p[1]);
        close(err_p[1]);
        in_ = in_p[1];
        out_ = out_p[0];
        err_ = err_p[0];
        if (close_stdout) {
            close(out_);
            out_ = -1;
        }
    }
    ~McpChild() {
        close_input();
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    McpChild(const McpChild&) = delete;
    McpChild& operator=(const McpChild&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const std::string& bytes) {
        size_t off = 0;
        while (in_ >= 0 && off < bytes.size()) {
            ssize_t n = write(in_, bytes.data() + off, bytes.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // The next line of standard output without its line feed; empty after
    // the end of output or the time-out.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = out_buf_.find('\n'); nl != std::string::npos) {
                std::string line = out_buf_.substr(0, nl);
                out_buf_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) {
                close(out_);
                out_ = -1;
            } else {
                out_buf_.append(buf, static_cast<size_t>(n));
            }
        }
    }

    // Ends the input, collects the rest of both outputs and waits for the exit.
    Exit finish(std::string* out, std::string* err) {
        close_input();
        std::vector<pollfd> fds;
        if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
        if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
        while (!fds.empty()) {
            if (poll(fds.data(), fds.size(), 60000) <= 0) break;
            for (size_t i = 0; i < fds.size();) {
                if (!fds[i].revents) {
                    ++i;
                    continue;
                }
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (fds[i].fd == err_ ? err_buf_ : out_buf_).append(buf, static_cast<size_t>(n));
                    ++i;
                } else {
                    fds.erase(fds.begin() + static_cast<long>(i));
                }
            }
        }
        Exit e;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            waited_ = true;
            if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
        }
        if (out) *out = std::move(out_buf_);
        if (err) *err = std::move(err_buf_);
        return e;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_buf_, err_buf_;
};

}  // namespace quorvane::mcp::fake
