#pragma once
// The self-updater: asks the maker's host for the current release, downloads
// the package with SHA-512 verification and hands it to an install script that
// swaps the application folder once this process has exited.
//
// Threading:
// - Every public call may be made from any thread; all state sits behind one
//   mutex, and "updater:status" events are sent with the lock released.
// - check(), download() and install() block the calling thread (network,
//   hashing up to 800 MiB, waits of up to 60 s for a running check): call them
//   on a worker, never on the window's event loop.
// - snapshot(), schedule(), request_focused() and stop() return at once
//   (stop() within about 1 s: it joins the schedule thread and waits for the
//   focus threads).
// - UpdaterHost::emit is called from any of these threads and must only post
//   the event, never wait for the event loop.
// - curl_global_init(CURL_GLOBAL_DEFAULT) must have run (start of main,
//   before any thread); global_init() does it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib::updater {

namespace fs = std::filesystem;
using quorvane_core::text::Json;

// What the updater needs of the application. Passed as shared_ptr because the
// updater's threads keep their own reference.
class UpdaterHost {
public:
    virtual ~UpdaterHost() = default;
    // The running version, "0.1.1".
    virtual std::string version() = 0;
    // Posts an event to the page; never waits, never fails (failures are dropped).
    virtual void emit(std::string_view name, const Json& payload) noexcept = 0;
    // The application's data folder; the error is the text shown to the user.
    virtual std::expected<fs::path, std::string> app_data_dir() = 0;
    // Runs the application's normal exit path, ending with `code`.
    virtual void request_exit(int code) = 0;
};

// ---- status ------------------------------------------------------------------

struct UpdateOffer {
    std::string current_version;
    std::string version;
    std::string update_policy;  // "force" or "recommend"
    std::optional<std::string> release_notes;
    std::optional<std::string> min_supported_version;
    bool force_update = false;
};

namespace state {
struct Idle { std::string current_version; };
struct Checking { std::string current_version; };
struct Available { UpdateOffer offer; };
struct NotAvailable { std::string current_version; std::optional<std::string> message; };
struct Downloading {
    std::string current_version;
    std::string version;
    double percent = 0.0;
    uint64_t transferred = 0;
    uint64_t total = 0;
    std::string update_policy;
    std::optional<std::string> min_supported_version;
    bool force_update = false;
};
struct Downloaded { UpdateOffer offer; };
struct Error { std::string current_version; std::string message; };
}  // namespace state

using UpdaterStatus = std::variant<state::Idle, state::Checking, state::Available,
                                   state::NotAvailable, state::Downloading,
                                   state::Downloaded, state::Error>;

// {"state":…,"currentVersion":…,…}; optional keys are left out.
Json to_json(const UpdaterStatus& status);
// "idle", "checking", "available", "not-available", "downloading", "downloaded", "error".
std::string_view state_name(const UpdaterStatus& status);

struct InstallResult {
    bool ok = false;
    std::optional<std::string> message;
};
// {"ok":true} or {"ok":false,"message":…}.
Json to_json(const InstallResult& result);

// The update found by the last check, and the file once downloaded.
struct PendingUpdate {
    std::string version;
    std::string url;
    std::string sha512;
    std::string file_name;
    std::string update_policy;
    std::optional<std::string> release_notes;
    std::optional<std::string> min_supported_version;
    std::optional<fs::path> downloaded;
};

// ---- seams -----------------------------------------------------------------

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
};
std::shared_ptr<Clock> steady_clock();

// Receives one response body. false from either call aborts the transfer.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // Once, when the final response's headers are complete and its status is
    // below 400; 0 when the length is unknown or unreadable.
    virtual bool on_headers(uint64_t content_length) = 0;
    virtual bool on_data(const char* data, size_t size) = 0;
};

struct FetchResult {
    enum Kind { Ok, HttpStatus, BeforeResponse, BodyFailed, SinkAborted, Cancelled };
    Kind kind = Ok;
    long http_code = 0;       // HttpStatus
    bool short_body = false;  // Ok: the connection closed before Content-Length bytes
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // One HTTPS GET; aborts with Cancelled soon after `*stop` becomes true.
    virtual FetchResult get(const std::string& url, ResponseSink& sink,
                            const std::atomic<bool>& stop) = 0;
};

// Starting the install script. The Linux form runs /bin/bash in a new process
// group and never reaps it.
class InstallLauncher {
public:
    virtual ~InstallLauncher() = default;
    virtual quorvane_core::Result<fs::path> current_exe() = 0;
    // The application folder holding `exe`, or none when not installed as one.
    virtual std::optional<fs::path> locate_bundle(const fs::path& exe) = 0;
    // Writes the install script into a private folder; returns its path.
    virtual quorvane_core::Result<fs::path> write_script() = 0;
    // Removes a script written by write_script and its private folder.
    virtual void remove_script(const fs::path& script) = 0;
    // argv[0] is the program. `lock_fd`, when not -1, is the one-desktop lock
    // the script takes over: the child gets it as its descriptor 3, with
    // QV_INSTANCE_LOCK_FD=3 in its environment.
    virtual quorvane_core::Status spawn(const std::vector<std::string>& argv, int lock_fd) = 0;
};

// Platform-dependent names and texts.
struct UpdatePlatform {
    std::string key;            // the release record's platform entry
    std::string suffix;         // required package suffix (compared lower-cased)
    std::string default_name;   // when the file name is unusable
    std::string not_bundle_text;
    std::string script_name;
    static UpdatePlatform linux_profile();
    static UpdatePlatform mac_profile();
};

struct UpdaterConfig {
    std::string base_url;          // without the trailing "/"
    std::optional<std::string> ca_file;
    std::string user_agent = "Quorvane/0.1.1";
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds read_idle_timeout{120000};
    long max_redirects = 5;
    std::chrono::milliseconds progress_interval{200};
    std::chrono::milliseconds first_check_delay{8000};
    std::chrono::milliseconds check_pause{120000};
    std::chrono::milliseconds check_wait_limit{60000};
    int64_t focus_gate_s = 45;
    std::chrono::milliseconds exit_delay{300};
    uint64_t body_limit = 10485760;
    uint64_t package_limit = 838860800;
    UpdatePlatform platform = UpdatePlatform::linux_profile();
    // The descriptor of the one-desktop lock this process holds, handed to
    // the install script so that no other start takes the lock before the
    // new version does; -1 when there is none.
    int instance_lock_fd = -1;

    // The production settings: QUORVANE_UPDATE_BASE_URL (default the maker's
    // host) and QUORVANE_UPDATE_CA_FILE (default the system trust store).
    static UpdaterConfig from_environment();
    // base_url + "/api/quorvane/release/current".
    std::string release_url() const;
};

std::shared_ptr<HttpTransport> curl_transport(const UpdaterConfig& config);
std::shared_ptr<InstallLauncher> linux_launcher();

// curl_global_init(CURL_GLOBAL_DEFAULT); call once at the start of main.
void global_init();

// ---- the updater -------------------------------------------------------------

class Updater : public std::enable_shared_from_this<Updater> {
public:
    // The production updater: settings from the environment, libcurl, the
    // Linux install launcher and the steady clock, handing the install script
    // the lock held on `instance_lock_fd` (-1: none). Idle with "0.1.1";
    // cannot fail.
    static std::shared_ptr<Updater> create(int instance_lock_fd = -1);
    static std::shared_ptr<Updater> create(UpdaterConfig config,
                                           std::shared_ptr<HttpTransport> transport,
                                           std::shared_ptr<InstallLauncher> launcher,
                                           std::shared_ptr<Clock> clock);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Reads the note of a failed earlier install, emits the current status,
    // then starts the thread that checks 8 s later and every 120 s after each
    // check, until stop(). Call once.
    void schedule(const std::shared_ptr<UpdaterHost>& host);
    // Starts one check on its own thread unless one is under way or the last
    // started less than 45 s ago. Returns at once.
    void request_focused(const std::shared_ptr<UpdaterHost>& host);
    // Blocks for the release check (or waits for a running one).
    UpdaterStatus check(const std::shared_ptr<UpdaterHost>& host);
    // The current status, also sent as an event.
    UpdaterStatus snapshot(const std::shared_ptr<UpdaterHost>& host);
    // Blocks for the transfer and its verification.
    UpdaterStatus download(const std::shared_ptr<UpdaterHost>& host);
    // Verifies the package, starts the install script and asks the host to
    // exit 300 ms later.
    InstallResult install(const std::shared_ptr<UpdaterHost>& host);
    // Ends the schedule and focus threads and aborts transfers; outcomes that
    // arrive afterwards are neither stored nor sent. Call first at exit.
    void stop();

    // For tests: the status and pending update, copied without an event.
    UpdaterStatus peek_status();
    std::optional<PendingUpdate> peek_pending();
    // For tests: fail(message) as a check does.
    UpdaterStatus fail(UpdaterHost& host, const std::string& message);

private:
    struct Private {};

public:
    Updater(Private, UpdaterConfig config, std::shared_ptr<HttpTransport> transport,
            std::shared_ptr<InstallLauncher> launcher, std::shared_ptr<Clock> clock);

private:
    class FlagGuard;
    class PackageSink;

    // Turns an idle status into the error of a failed earlier install when
    // the install script left its note; the note is removed.
    void read_failure_note(UpdaterHost& host);
    // The release check proper; runs with `checking_` set.
    void perform_check(UpdaterHost& host);
    // The one way a status changes: `change` runs under the lock, then the new
    // status is copied and sent with the lock released. A guarded change (the
    // outcome of a check) is dropped while a download or install is under way,
    // so a withdrawn release cannot come back; after stop() nothing is stored.
    UpdaterStatus store(UpdaterHost& host, bool guarded, const std::function<void()>& change);
    UpdaterStatus fail_unguarded(UpdaterHost& host, const std::string& message);
    void report_progress(UpdaterHost& host, const PendingUpdate& pending, const std::string& cv,
                         uint64_t received, uint64_t total);
    UpdaterStatus copy_status();
    std::string running_version(UpdaterHost& host);

    UpdaterConfig cfg_;
    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<InstallLauncher> launcher_;
    std::shared_ptr<Clock> clock_;

    std::mutex mu_;
    std::condition_variable cond_;
    UpdaterStatus status_;
    std::optional<PendingUpdate> pending_;
    std::optional<std::chrono::steady_clock::time_point> last_check_;
    bool checking_ = false;
    bool downloading_ = false;
    bool installing_ = false;

    std::atomic<bool> stop_{false};
    std::condition_variable stop_cv_;  // wakes the schedule's sleep (uses mu_)
    int live_threads_ = 0;             // focus and exit threads, under mu_
    std::condition_variable threads_cv_;
    std::mutex join_mu_;  // stop() may be called from several threads
    std::thread schedule_thread_;
};

}  // namespace quorvane_desktop_lib::updater
