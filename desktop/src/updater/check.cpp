// The release check: one GET of the release record, then the outcome stored
// as a status. A check started while an update is offered or downloaded is
// quiet: its failures are dropped so a passing network fault does not take
// the offer away.


#include "text/text.hpp"
#include "updater/release.hpp"
#include "updater/rules.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

namespace text = quorvane_core::text;

// Collects a body of at most `limit` bytes.
class BodySink : public ResponseSink {
public:
    explicit BodySink(uint64_t limit) : limit_(limit) {}
    // The announced size is ignored, because on_data counts the bytes that really arrive.
    bool on_headers(uint64_t) override { return true; }
    bool on_data(const char* data, size_t size) override {
        // A chunk that would pass the limit is dropped whole: with a limit of 10 and 8 bytes held,
        // a chunk of 3 is refused and the body stays at 8.
        if (body.size() + size > limit_) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    }
    std::string body;
    bool too_large = false;

private:
    uint64_t limit_;
};

// The result refers into `r`, so the record must outlive it. Any key other than "mac" and "win"
// selects the Linux entry.
const std::optional<PlatformPackage>& platform_entry(const CurrentRelease& r,
                                                     const std::string& key) {
    if (key == "mac") return r.mac;
    if (key == "win") return r.win;
    return r.linux_;
}

}  // namespace

void Updater::perform_check(UpdaterHost& host) {
    const std::string cv = running_version(host);
    // Decided once, before the status is overwritten below; the failures further down all follow
    // this first answer.
    bool quiet = false;
    {
        std::lock_guard lk(mu_);
        quiet = std::holds_alternative<state::Available>(status_) ||
                std::holds_alternative<state::Downloading>(status_) ||
                std::holds_alternative<state::Downloaded>(status_);
    }
    // A quiet check does not show Checking either, as that would replace the offer while the
    // request runs.
    if (!quiet) store(host, true, [&] { status_ = state::Checking{cv}; });

    auto failed = [&](const std::string& message) {
        if (!quiet) fail(host, message);
    };
    // Unlike a failure, this is not silenced by `quiet`: a record that offers nothing usable
    // withdraws the earlier offer and drops the pending package.
    auto not_available = [&](std::optional<std::string> message) {
        store(host, true, [&] {
            pending_.reset();
            status_ = state::NotAvailable{cv, std::move(message)};
        });
    };
    auto platform_missing = [&] { not_available("当前线上版暂未提供本平台安装包"); };

    BodySink sink(cfg_.body_limit);
    FetchResult r = transport_->get(cfg_.release_url(), sink, stop_);
    switch (r.kind) {
        case FetchResult::Cancelled: return;
        case FetchResult::HttpStatus:
        case FetchResult::BeforeResponse: return failed(request_failure_text("检查更新", r));
        case FetchResult::BodyFailed:
        case FetchResult::SinkAborted: return failed("检查更新接口无响应");
        case FetchResult::Ok:
            // The transfer ended without an error but delivered too little, so the text must not
            // reach the parser.
            if (r.short_body) return failed("检查更新接口无响应");
            break;
    }

    ReleaseReading reading = read_release(sink.body);
    if (reading.kind == ReleaseReading::Unreadable) return failed("检查更新接口返回非法 JSON");
    if (reading.kind == ReleaseReading::Failure) return failed(reading.message);
    if (reading.kind == ReleaseReading::NoRelease) return not_available("暂无已发布版本");

    const CurrentRelease& rel = reading.release;
    std::string version(rel.version ? text::trim(*rel.version) : std::string_view());
    // A missing version and one made of blanks are treated alike, and both stop the check before
    // any comparison.
    if (version.empty()) return failed("发版数据缺少 version");
    std::string policy = normalize_policy(rel.update_policy ? *rel.update_policy : std::string());
    std::optional<std::string> min_supported = blank_to_none(rel.min_supported_version);
    std::optional<std::string> notes = blank_to_none(rel.release_notes);

    const auto& entry = platform_entry(rel, cfg_.platform.key);
    if (!entry) return not_available("当前平台不支持应用内更新");
    // The updater package is preferred and the installer is the fallback; an entry with neither is
    // answered as a missing package.
    const std::optional<Artifact>& artifact = entry->updater ? entry->updater : entry->installer;
    if (!artifact) return platform_missing();
    std::string url(artifact->file_url ? text::trim(*artifact->file_url) : std::string_view());
    std::string sha(artifact->sha512 ? text::trim(*artifact->sha512) : std::string_view());
    // Without a hash the download could not be verified later, and plain http is not accepted, so
    // either leaves nothing to offer.
    if (sha.empty() || !url.starts_with("https://")) return platform_missing();
    std::optional<std::string> file_name = package_file_name(artifact->file_name, cfg_.platform);
    if (!file_name) return platform_missing();

    // An equal version compares as 0 and is no update, nor is an older one. Since the package
    // checks come first, a missing package is reported even when the running version is current.
    if (compare_semver(version, cv) <= 0) return not_available(std::nullopt);

    UpdateOffer offer{cv, version, policy, notes, min_supported,
                      force_update(policy, cv, min_supported)};
    // Starts without a downloaded file; the callback below fills that in only when version and
    // hash both match the previous package.
    PendingUpdate next{version, url, sha, *file_name, policy, notes, min_supported, std::nullopt};
    store(host, true, [&] {
        // A package already downloaded for this very release stays usable;
        // installing verifies it again.
        if (pending_ && pending_->version == version && pending_->sha512 == sha &&
            pending_->downloaded) {
            // The file may have been deleted since it was downloaded. In that case the release
            // goes back to Available and has to be fetched again.
            std::error_code ec;
            if (std::filesystem::is_regular_file(*pending_->downloaded, ec))
                next.downloaded = pending_->downloaded;
        }
        pending_ = next;
        if (next.downloaded)
            status_ = state::Downloaded{offer};
        else
            status_ = state::Available{offer};
    });
}

}  // namespace quorvane_desktop_lib::updater
