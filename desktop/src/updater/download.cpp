// Downloading the pending package into "updates/" of the data folder: written
// to "<name>.part", verified against the release record's SHA-512, then
// renamed into place. Progress goes out at most every 200 ms.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "bridge_protocol.hpp"
#include "error/error.hpp"
#include "updater/flag_guard.hpp"
#include "updater/rules.hpp"
#include "updater/updater.hpp"
#include "updater/verify.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

std::string io_text(int err) { return quorvane_core::Error::io(err).display(); }
std::string io_text(const std::error_code& ec) { return quorvane_core::Error::io(ec).display(); }

// The forced flag is worked out anew for each status from the policy, the running version and the
// minimum, so progress reports carry it as the offer does.
state::Downloading downloading_status(const std::string& cv, const PendingUpdate& p,
                                      uint64_t received, uint64_t total, double percent) {
    return state::Downloading{cv,      p.version,       percent,
                              received, total,          p.update_policy,
                              p.min_supported_version,
                              force_update(p.update_policy, cv, p.min_supported_version)};
}

}  // namespace

// Writes the body to the partial file, opened when the headers arrive so that
// an empty body still leaves a file to verify.
class Updater::PackageSink : public ResponseSink {
public:
    // The host and the pending package are held by reference and must outlive the sink; download()
    // keeps both until the transfer is over.
    PackageSink(Updater& u, UpdaterHost& host, const PendingUpdate& pending, std::string cv,
                fs::path dir, fs::path partial)
        : u_(u), host_(host), pending_(pending), cv_(std::move(cv)), dir_(std::move(dir)),
          partial_(std::move(partial)) {}
    // Closes the descriptor on the paths that never reach finish(). The partial file may stay on
    // disk.
    ~PackageSink() override { close_file(); }

    bool on_headers(uint64_t total) override {
        // A total of 0 passes here, which leaves the limit to the running count in on_data.
        if (total > u_.cfg_.package_limit) return refuse("更新包过大，请从官网下载");
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        if (ec) return refuse("无法创建更新目录: " + io_text(ec));
        // O_TRUNC discards what an earlier attempt left under this name, so old bytes cannot trail
        // the new body and spoil the hash. O_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return refuse("无法保存更新包: " + io_text(errno));
        total_ = total;
        // The interval is counted from the headers, so the first progress report is not sent with
        // the first chunk unless that much time has passed.
        last_report_ = u_.clock_->now();
        return true;
    }

    bool on_data(const char* data, size_t size) override {
        // Counted before writing: with a limit of 100 and 90 received, a chunk of 20 makes 110, so
        // none of it is written and the partial file is removed.
        received_ += size;
        if (received_ > u_.cfg_.package_limit) {
            close_file();
            ::unlink(partial_.c_str());
            return refuse("更新包过大，请从官网下载");
        }
        // write may accept only part of the data: if it takes 400 of 1000 bytes, the pointer moves
        // on by 400 and the loop writes the other 600. An interrupted call is simply repeated.
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return refuse("无法保存更新包: " + io_text(errno));
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        auto now = u_.clock_->now();
        if (now - last_report_ >= u_.cfg_.progress_interval) {
            u_.report_progress(host_, pending_, cv_, received_, total_);
            last_report_ = now;
        }
        return true;
    }

    // The end of the body: the last report, then the file closed. Empty on
    // success, else the user text.
    std::optional<std::string> finish() {
        // No descriptor means the headers never opened the file, or it was closed since; there is
        // nothing to verify then.
        if (fd_ < 0) return "无法保存更新包: " + io_text(EBADF);
        // When no total was announced, the received count stands in for it, so the last report
        // shows both figures equal.
        u_.report_progress(host_, pending_, cv_, received_, total_ > 0 ? total_ : received_);
        // The member is cleared before closing, so the destructor cannot close the same number
        // again, even if close fails. That failure is reported because a delayed write error may
        // surface only here.
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return "无法保存更新包: " + io_text(errno);
        return std::nullopt;
    }

    void close_file() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string reason;

private:
    // Returns false so that the callbacks can return it directly; download() picks up the reason
    // when the transfer ends as SinkAborted.
    bool refuse(std::string why) {
        reason = std::move(why);
        return false;
    }

    Updater& u_;
    UpdaterHost& host_;
    const PendingUpdate& pending_;
    std::string cv_;
    fs::path dir_;
    fs::path partial_;
    int fd_ = -1;
    uint64_t total_ = 0;
    uint64_t received_ = 0;
    std::chrono::steady_clock::time_point last_report_;
};

void Updater::report_progress(UpdaterHost& host, const PendingUpdate& pending,
                              const std::string& cv, uint64_t received, uint64_t total) {
    UpdaterStatus copy;
    {
        std::lock_guard lk(mu_);
        // Once stopping has begun, neither the status nor the page is touched.
        if (stop_.load()) return;
        // If something else has replaced the Downloading status, it is kept and sent as it stands,
        // so late progress cannot overwrite it.
        if (std::holds_alternative<state::Downloading>(status_))
            status_ = downloading_status(cv, pending, received, total,
                                         transfer_percent(received, total));
        copy = status_;
    }
    // Sent from a copy after the lock is released, so the host's code does not run while mu_ is
    // held.
    host.emit(updater_event, to_json(copy));
}

UpdaterStatus Updater::download(const std::shared_ptr<UpdaterHost>& host_ptr) {
    UpdaterHost& host = *host_ptr;
    const std::string cv = running_version(host);
    PendingUpdate pending;
    {
        std::unique_lock lk(mu_);
        // A second call during a download or an install gets the current status and starts
        // nothing.
        if (downloading_ || installing_) return status_;
        if (!pending_) {
            lk.unlock();
            return fail_unguarded(host, "当前没有可下载的更新，请先检查更新");
        }
        // Only a standing offer starts a transfer; for example, a package already in Downloaded is
        // not fetched again.
        if (!std::holds_alternative<state::Available>(status_)) return status_;
        // Set under the same lock as the tests above, so two calls cannot both get through. The
        // package is copied so that a later change to pending_ cannot swap the address or hash
        // during the transfer.
        downloading_ = true;
        pending = *pending_;
    }
    // Created before the first return below, so its destructor runs on every way out.
    FlagGuard guard(*this, true);

    auto dir = host.app_data_dir();
    if (!dir) return fail_unguarded(host, dir.error());
    fs::path updates = *dir / "updates";
    std::error_code ec;
    std::filesystem::create_directories(updates, ec);
    if (ec) return fail_unguarded(host, "无法创建更新目录: " + io_text(ec));
    fs::path final_path = updates / stored_name(pending.version, pending.file_name);
    // The partial file sits in the same folder as the final one, which keeps the rename within one
    // directory.
    fs::path partial = final_path;
    partial += ".part";

    store(host, false, [&] { status_ = downloading_status(cv, pending, 0, 0, 0.0); });

    if (!(pending.url.size() >= 8 && pending.url.starts_with("https://")))
        return fail_unguarded(host, "更新包地址无效");

    PackageSink sink(*this, host, pending, cv, updates, partial);
    FetchResult r = transport_->get(pending.url, sink, stop_);
    switch (r.kind) {
        case FetchResult::Cancelled: return copy_status();
        case FetchResult::HttpStatus:
        case FetchResult::BeforeResponse:
            return fail_unguarded(host, request_failure_text("下载更新", r));
        case FetchResult::SinkAborted: return fail_unguarded(host, sink.reason);
        case FetchResult::BodyFailed: return fail_unguarded(host, "下载更新中断，请稍后重试");
        case FetchResult::Ok: break;
    }
    // The file has to be closed successfully before it is hashed.
    if (auto err = sink.finish()) return fail_unguarded(host, *err);

    // Checked under the partial name, so bytes that fail never get the final name; the bad file is
    // deleted.
    if (auto ok = verify_sha512(partial, pending.sha512); !ok) {
        ::unlink(partial.c_str());
        return fail_unguarded(host, ok.error());
    }
    // The result of this removal is overwritten by the rename, so a missing old package is no
    // failure.
    std::filesystem::remove(final_path, ec);
    std::filesystem::rename(partial, final_path, ec);
    if (ec) return fail_unguarded(host, "无法保存更新包: " + io_text(ec));

    pending.downloaded = final_path;
    UpdateOffer offer{cv,
                      pending.version,
                      pending.update_policy,
                      pending.release_notes,
                      pending.min_supported_version,
                      force_update(pending.update_policy, cv, pending.min_supported_version)};
    // The package with its file path and the Downloaded status are set in one step, so the status
    // does not announce a file that pending_ lacks.
    return store(host, false, [&] {
        pending_ = pending;
        status_ = state::Downloaded{offer};
    });
}

}  // namespace quorvane_desktop_lib::updater
