// The updater's state, its one way of changing it, and the threads that start
// checks: the schedule (8 s after start, then 120 s after each check) and the
// focus-triggered checks (at most one per 45 s).

#include "updater/updater.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "bridge_protocol.hpp"
#include "model/product.hpp"
#include "process/thread.hpp"
#include "updater/flag_guard.hpp"
#include "updater/rules.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

// Does not return, so request_focused() need not take back the live_threads_ it has already
// counted.
[[noreturn]] void thread_spawn_failed(const char* what) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::shared_ptr<Updater> Updater::create(int instance_lock_fd) {
    UpdaterConfig cfg = UpdaterConfig::from_environment();
    cfg.instance_lock_fd = instance_lock_fd;
    // Built before the call below, which moves cfg away.
    auto transport = curl_transport(cfg);
    return create(std::move(cfg), std::move(transport), linux_launcher(), steady_clock());
}

std::shared_ptr<Updater> Updater::create(UpdaterConfig config,
                                         std::shared_ptr<HttpTransport> transport,
                                         std::shared_ptr<InstallLauncher> launcher,
                                         std::shared_ptr<Clock> clock) {
    // schedule() and request_focused() call shared_from_this(), so an Updater has to be owned by a
    // shared_ptr from the start.
    return std::make_shared<Updater>(Private{}, std::move(config), std::move(transport),
                                     std::move(launcher), std::move(clock));
}

Updater::Updater(Private, UpdaterConfig config, std::shared_ptr<HttpTransport> transport,
                 std::shared_ptr<InstallLauncher> launcher, std::shared_ptr<Clock> clock)
    : cfg_(std::move(config)),
      transport_(std::move(transport)),
      launcher_(std::move(launcher)),
      clock_(std::move(clock)),
      status_(state::Idle{std::string(quorvane_core::model::product_version)}) {}

Updater::~Updater() {
    {
        std::lock_guard lk(mu_);
        // Set under mu_ so that a waiter cannot test stop_, miss the notify and then sleep on.
        stop_ = true;
    }
    stop_cv_.notify_all();
    std::lock_guard join_lk(join_mu_);
    if (schedule_thread_.joinable()) {
        // The schedule thread may hold the last reference and end here.
        if (schedule_thread_.get_id() == std::this_thread::get_id())
            schedule_thread_.detach();
        else
            schedule_thread_.join();
    }
}

std::string Updater::running_version(UpdaterHost& host) {
    try {
        return host.version();
    } catch (...) {
        // A host that throws gives an empty version rather than a failed update step.
        return {};
    }
}

UpdaterStatus Updater::copy_status() {
    std::lock_guard lk(mu_);
    return status_;
}

UpdaterStatus Updater::peek_status() { return copy_status(); }

std::optional<PendingUpdate> Updater::peek_pending() {
    std::lock_guard lk(mu_);
    return pending_;
}

// Runs `change` under mu_, so it must not lock mu_ or call the host; the event goes out after the
// lock is released. After stop, or when guarded during a download or install, nothing changes, no
// event is sent and the current status comes back. So fail() cannot overwrite a running download's
// status, while fail_unguarded() can.
UpdaterStatus Updater::store(UpdaterHost& host, bool guarded, const std::function<void()>& change) {
    UpdaterStatus copy;
    {
        std::lock_guard lk(mu_);
        if (stop_.load() || (guarded && (downloading_ || installing_))) return status_;
        change();
        copy = status_;
    }
    host.emit(updater_event, to_json(copy));
    return copy;
}

UpdaterStatus Updater::fail_unguarded(UpdaterHost& host, const std::string& message) {
    std::string cv = running_version(host);
    return store(host, false, [&] { status_ = state::Error{cv, message}; });
}

UpdaterStatus Updater::fail(UpdaterHost& host, const std::string& message) {
    std::string cv = running_version(host);
    return store(host, true, [&] { status_ = state::Error{cv, message}; });
}

UpdaterStatus Updater::snapshot(const std::shared_ptr<UpdaterHost>& host) {
    std::string cv = running_version(*host);
    UpdaterStatus copy;
    {
        std::lock_guard lk(mu_);
        // Idle starts with the built-in product version; the host's answer replaces it here. Other
        // states keep theirs. The event is sent even if nothing changed.
        if (auto* idle = std::get_if<state::Idle>(&status_)) idle->current_version = cv;
        copy = status_;
    }
    host->emit(updater_event, to_json(copy));
    return copy;
}

UpdaterStatus Updater::check(const std::shared_ptr<UpdaterHost>& host) {
    std::unique_lock lk(mu_);
    if (downloading_ || installing_) return status_;
    if (checking_) {
        // A second caller starts no check of its own. It waits for the running one, and on a
        // timeout or stop returns the status as it stands.
        while (checking_ && !stop_.load()) {
            if (cond_.wait_for(lk, cfg_.check_wait_limit) == std::cv_status::timeout) break;
        }
        return status_;
    }
    checking_ = true;
    // Scheduled checks set this too, so a focus soon after one is held back by the gate in
    // request_focused().
    last_check_ = clock_->now();
    // The check runs without mu_, so status reads and other callers of check() are not blocked by
    // it.
    lk.unlock();

    FlagGuard guard(*this, false);
    try {
        perform_check(*host);
    } catch (...) {
        // A fault in one check must not end the thread that runs it.
    }
    // Declared after `guard`, so mu_ is released before the guard's destructor runs.
    std::lock_guard relock(mu_);
    return status_;
}

// A repeated call reads the note and sends the status again, but starts no second thread.
void Updater::schedule(const std::shared_ptr<UpdaterHost>& host) {
    read_failure_note(*host);
    snapshot(host);
    auto self = shared_from_this();
    std::lock_guard join_lk(join_mu_);
    if (schedule_thread_.joinable() || stop_.load()) return;  // one schedule per updater
    try {
        // The captured `self` keeps the Updater alive while the loop runs, so dropping the other
        // references does not end the schedule; stop() does.
        schedule_thread_ = std::thread([self, host] {
            std::unique_lock lk(self->mu_);
            auto stopped = [&] { return self->stop_.load(); };
            if (self->stop_cv_.wait_for(lk, self->cfg_.first_check_delay, stopped)) return;
            for (;;) {
                // check() locks mu_ itself, and a std::mutex cannot be locked twice by one thread.
                lk.unlock();
                try {
                    self->check(host);
                } catch (...) {
                }
                lk.lock();
                // The pause begins when the check ends: with a pause of 120 s, a check taking 5 s
                // puts the starts 125 s apart.
                if (self->stop_cv_.wait_for(lk, self->cfg_.check_pause, stopped)) return;
            }
        });
    } catch (const std::system_error& e) {
        thread_spawn_failed(e.what());
    }
}

void Updater::request_focused(const std::shared_ptr<UpdaterHost>& host) {
    {
        std::lock_guard lk(mu_);
        if (stop_.load() || checking_ || downloading_ || installing_) return;
        auto now = clock_->now();
        if (last_check_ && !focus_gate_passes(now - *last_check_, cfg_.focus_gate_s)) return;
        // Set under the same lock as the test above, so two quick focus events cannot both pass
        // before check() sets checking_.
        last_check_ = now;
        // Counted before the thread exists, so stop() cannot see zero while one is about to start.
        ++live_threads_;
    }
    auto self = shared_from_this();
    bool started = quorvane_core::process::start_detached("", [self, host] {
        struct Done {
            Updater& u;
            // Runs even if check() throws, so stop() is not left waiting for this thread.
            ~Done() {
                std::lock_guard lk(u.mu_);
                --u.live_threads_;
                u.threads_cv_.notify_all();
            }
        } done{*self};
        self->check(host);
    });
    if (!started) thread_spawn_failed("the system refused a new thread");
}

// Returns once the schedule and focus threads are done. It must not be called from a focus check,
// whose own count would keep the last wait from ending.
void Updater::stop() {
    {
        std::lock_guard lk(mu_);
        stop_ = true;
    }
    stop_cv_.notify_all();
    cond_.notify_all();
    {
        std::lock_guard join_lk(join_mu_);
        // Joined without holding mu_, which the schedule thread needs in order to wake and leave.
        if (schedule_thread_.joinable() && schedule_thread_.get_id() != std::this_thread::get_id())
            schedule_thread_.join();
    }
    std::unique_lock lk(mu_);
    threads_cv_.wait(lk, [&] { return live_threads_ == 0; });
}

}  // namespace quorvane_desktop_lib::updater
