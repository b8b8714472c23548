/*
 * Lets updater tests run without a network, a real install or long waits. A test queues answers
 * per URL; FakeTransport::get plays one into the updater's sink, and a chunk can move the shared
 * FakeClock just before its bytes arrive. Gates stop a request before or after its headers, so the
 * test can look at the state in between and then let it go on. FakeHost and FakeLauncher record
 * what they are asked to do and return errors set by the test. Recorded calls are kept under a
 * mutex, as they may come from updater threads while the test reads.
 */
#pragma once
// Test doubles of the updater's seams: a scripted transport with gates that
// hold a request open, a settable clock, a recording host and launcher.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "text/text.hpp"
#include "updater/app_folder.hpp"
#include "updater/install_script.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater::testing {

using namespace std::chrono_literals;

// Opens once; wait() returns when opened or when `stop` is set.
class Gate {
public:
    // Nothing closes a gate again, so later requests that share it pass straight through.
    void open() {
        {
            std::lock_guard lk(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Whoever sets `stop` does not notify cv_, so the loop wakes every 10 ms to look at it; a
    // cancelled request leaves within about that time.
    void wait(const std::atomic<bool>& stop) {
        std::unique_lock lk(mu_);
        // Set even when the gate is already open, so wait_entered() also works if open() came
        // first.
        entered_ = true;
        cv_.notify_all();
        while (!open_ && !stop.load()) cv_.wait_for(lk, 10ms);
    }
    // Blocks until a request reached the gate (at most 5 s).
    bool wait_entered() {
        std::unique_lock lk(mu_);
        // False means 5 s passed with no request. The flag is not reset, so it cannot tell a
        // second request from the first.
        return cv_.wait_for(lk, 5s, [&] { return entered_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
};

class FakeClock : public Clock {
public:
    std::chrono::steady_clock::time_point now() override {
        // Offsets count from a fixed base of 1000 h, not from the current reading: set(5s) and
        // then advance(2s) reads base + 7 s, and another set(5s) goes back to base + 5 s.
        return std::chrono::steady_clock::time_point{} + 1000h +
               std::chrono::nanoseconds(offset_ns_.load());
    }
    void set(std::chrono::nanoseconds d) { offset_ns_ = d.count(); }
    void advance(std::chrono::nanoseconds d) { offset_ns_ += d.count(); }

private:
    // Atomic because FakeTransport::get may set it on one thread while another reads now().
    std::atomic<int64_t> offset_ns_{0};
};

struct Chunk {
    std::string bytes;
    // Zero counts as a time and puts the clock at its base; only a negative value leaves it alone.
    std::chrono::milliseconds clock_at{-1};  // sets the fake clock first when >= 0
};

// The fields are independent: content_length is not checked against the chunks, so a test can
// announce one size and send another. A status of 400 or more wins over `end` and the chunks.
struct Scripted {
    long status = 200;
    uint64_t content_length = 0;  // as passed to on_headers
    std::vector<Chunk> chunks;
    FetchResult::Kind end = FetchResult::Ok;  // after the chunks (Ok, BodyFailed) or instead of them
    std::shared_ptr<Gate> hold_before;         // before the headers
    std::shared_ptr<Gate> hold_after_headers;  // between the headers and the body
};

inline Scripted body(std::string text) {
    Scripted s;
    // The size has to be read before the text is moved from on the next line.
    s.content_length = text.size();
    s.chunks.push_back({std::move(text)});
    return s;
}
// For codes of 400 and up, get() returns before the sink is called. A lower code plays as an empty
// body that ends with Ok.
inline Scripted http_status(long code) {
    Scripted s;
    s.status = code;
    return s;
}

class FakeTransport : public HttpTransport {
public:
    explicit FakeTransport(std::shared_ptr<FakeClock> clock = nullptr) : clock_(std::move(clock)) {}

    // Responses for `url` are used in order; the last one repeats.
    void script(const std::string& url, Scripted s) {
        std::lock_guard lk(mu_);
        scripts_[url].push_back(std::move(s));
    }
    // Drops answers still queued for the URL. A request already under way plays on from its own
    // copy.
    void replace(const std::string& url, Scripted s) {
        std::lock_guard lk(mu_);
        scripts_[url].clear();
        scripts_[url].push_back(std::move(s));
    }
    // Counted as get() begins, so requests held at a gate or lacking a script are included; an
    // unknown URL gives 0.
    int requests(const std::string& url) {
        std::lock_guard lk(mu_);
        return counts_[url];
    }
    std::vector<std::chrono::steady_clock::time_point> request_times() {
        std::lock_guard lk(mu_);
        return times_;
    }

    FetchResult get(const std::string& url, ResponseSink& sink,
                    const std::atomic<bool>& stop) override {
        Scripted s;
        {
            std::lock_guard lk(mu_);
            ++counts_[url];
            // Real time, not clock_: the schedule's pauses are condition-variable waits, which the
            // fake clock does not shorten.
            times_.push_back(std::chrono::steady_clock::now());
            auto& q = scripts_[url];
            // A URL without a script behaves like a connection that failed before an answer.
            if (q.empty()) return {FetchResult::BeforeResponse};
            // Copied, because the lock is released before the answer is played. With A and B
            // queued, the first request gets A and pops it; the second and later ones get B, which
            // stays.
            s = q.front();
            if (q.size() > 1) q.pop_front();
        }
        if (s.hold_before) s.hold_before->wait(stop);
        // Checked after each gate, since wait() also returns when stopped with the gate still
        // shut.
        if (stop.load()) return {FetchResult::Cancelled};
        if (s.status >= 400) return {FetchResult::HttpStatus, s.status};
        if (s.end == FetchResult::BeforeResponse) return {FetchResult::BeforeResponse};
        if (!sink.on_headers(s.content_length)) return {FetchResult::SinkAborted};
        if (s.hold_after_headers) s.hold_after_headers->wait(stop);
        if (stop.load()) return {FetchResult::Cancelled};
        for (const Chunk& c : s.chunks) {
            // Moved before the bytes are handed over, so the sink sees the new time when it
            // handles this chunk.
            if (clock_ && c.clock_at.count() >= 0) clock_->set(c.clock_at);
            if (!sink.on_data(c.bytes.data(), c.bytes.size())) return {FetchResult::SinkAborted};
        }
        return {s.end};
    }

private:
    std::shared_ptr<FakeClock> clock_;
    std::mutex mu_;
    std::map<std::string, std::deque<Scripted>> scripts_;
    std::map<std::string, int> counts_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

class FakeHost : public UpdaterHost {
public:
    explicit FakeHost(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

    std::string version() override { return "0.1.1"; }
    void emit(std::string_view name, const Json& payload) noexcept override {
        // Called before mu_ is taken, so the hook may use payloads() or event_count() without a
        // deadlock; the current event is not in them yet. emit() is noexcept, so a hook that
        // throws ends the program.
        if (on_emit) on_emit();
        std::lock_guard lk(mu_);
        events_.emplace_back(std::string(name), quorvane_core::text::dump(payload));
    }
    std::expected<fs::path, std::string> app_data_dir() override {
        if (data_dir_error) return std::unexpected(*data_dir_error);
        return data_dir_;
    }
    // Only records the request; the test process goes on. A second call overwrites the first code
    // and time.
    void request_exit(int code) override {
        std::lock_guard lk(mu_);
        exit_code_ = code;
        exit_at_ = std::chrono::steady_clock::now();
        cv_.notify_all();
    }

    std::vector<std::string> payloads() {
        std::lock_guard lk(mu_);
        std::vector<std::string> out;
        for (auto& [n, p] : events_) out.push_back(p);
        return out;
    }
    size_t event_count() {
        std::lock_guard lk(mu_);
        return events_.size();
    }
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lk(mu_);
        return events_;
    }
    // The exit request's time, waiting up to 5 s for it.
    std::optional<std::chrono::steady_clock::time_point> wait_exit() {
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, 5s, [&] { return exit_code_ >= 0; });
        // -1 stands for no request, so an exit with a negative code would look like none.
        if (exit_code_ < 0) return std::nullopt;
        return exit_at_;
    }
    int exit_code() {
        std::lock_guard lk(mu_);
        return exit_code_;
    }

    // Neither this nor data_dir_error is guarded by mu_, so set them before other threads use the
    // host.
    std::function<void()> on_emit;
    std::optional<std::string> data_dir_error;

private:
    fs::path data_dir_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
    int exit_code_ = -1;
    std::chrono::steady_clock::time_point exit_at_;
};

class FakeLauncher : public InstallLauncher {
public:
    quorvane_core::Result<fs::path> current_exe() override {
        if (exe_error) return quorvane_core::fail(quorvane_core::Error::io(*exe_error));
        return exe;
    }
    // Uses the real bundle_of, so the path a test puts in `exe` decides whether a bundle is found.
    std::optional<fs::path> locate_bundle(const fs::path& e) override { return bundle_of(e); }
    quorvane_core::Result<fs::path> write_script() override {
        if (write_error) return quorvane_core::fail(quorvane_core::Error::io(*write_error));
        // A fixed path; no file is written there.
        return fs::path("/private/linux-update.sh");
    }
    void remove_script(const fs::path& s) override {
        std::lock_guard lk(mu_);
        removed.push_back(s);
    }
    quorvane_core::Status spawn(const std::vector<std::string>& a, int fd) override {
        std::lock_guard lk(mu_);
        argv = a;
        lock_fd = fd;
        // Arguments and count are recorded before spawn_error is looked at, so failed attempts
        // count too.
        ++spawns;
        if (spawn_error) return quorvane_core::fail(quorvane_core::Error::io(*spawn_error));
        return {};
    }

    fs::path exe;
    std::optional<int> exe_error, write_error, spawn_error;
    // Public so that a test can hold it while reading argv, removed or spawns during an install.
    std::mutex mu_;
    std::vector<std::string> argv;
    std::vector<fs::path> removed;
    int spawns = 0;
    // Stays -2 until spawn() is called, which keeps "not called" apart from a passed -1.
    int lock_fd = -2;
};

// A release record with one package entry for `platform`.
inline std::string release_json(const std::string& version, const std::string& url,
                                const std::string& sha, const std::string& file_name = "Quorvane.tar.gz",
                                const std::string& platform = "linux") {
    quorvane_core::text::Json j;
    j["code"] = 0;
    j["data"]["version"] = version;
    j["data"]["updatePolicy"] = "recommend";
    j["data"]["releaseNotes"] = "修复";
    j["data"][platform]["updater"] = {{"fileUrl", url}, {"fileName", file_name}, {"sha512", sha}};
    return quorvane_core::text::dump(j);
}

// Base64 of the SHA-512 of `bytes`.
inline std::string sha512_base64(std::string_view bytes) {
    unsigned char md[64];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha512(), nullptr);
    unsigned char out[96] = {};
    // 64 bytes encode to 4 * 22 = 88 characters, and the closing NUL makes 89, which fits in 96.
    // The returned length leaves the NUL out.
    int n = EVP_EncodeBlock(out, md, 64);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

}  // namespace quorvane_desktop_lib::updater::testing
