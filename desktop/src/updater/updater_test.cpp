// The updater against a scripted transport, a settable clock and a recording
// host: status changes and their events, the schedule and focus gate, the
// download's bookkeeping and the install's refusals.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "testing/temp_tree.hpp"
#include "updater_fakes.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using quorvane_core::text::dump;

// Has to equal what UpdaterConfig::release_url() builds from the fixture's base_url, because the
// scripted answers are registered under the full URL.
const std::string release_url = "https://rel.test/api/quorvane/release/current";
const std::string package_url = "https://rel.test/files/Quorvane.tar.gz";
// The default digest in serve_release is computed from these bytes, so release and package agree
// unless a test passes something else.
const std::string package = "the package bytes";

const std::string idle_json = R"({"state":"idle","currentVersion":"0.1.1"})";
// Statuses are compared as text, so key order counts, and an optional value that is not set has no
// key at all, as minSupportedVersion here.
const std::string available_json =
    R"({"state":"available","currentVersion":"0.1.1","version":"0.2.0","releaseNotes":"修复","updatePolicy":"recommend","forceUpdate":false})";
const std::string downloaded_json =
    R"({"state":"downloaded","currentVersion":"0.1.1","version":"0.2.0","releaseNotes":"修复","updatePolicy":"recommend","forceUpdate":false})";

std::string json(const UpdaterStatus& s) { return dump(to_json(s)); }
std::string json(const InstallResult& r) { return dump(to_json(r)); }

// Runs a real Updater against the fakes. make() replaces only the updater: host, transport,
// launcher, clock and folder live on, so events and request counts add up over a test. That is why
// tests note event_count() before a step and compare against it.
class UpdaterTest : public ::testing::Test {
protected:
    // The short delays must be set before make(), since create() takes the configuration by value.
    // A test that changes cfg later has to call make() again for the change to count.
    UpdaterTest() {
        cfg.base_url = "https://rel.test";
        cfg.first_check_delay = 100ms;
        cfg.check_pause = 300ms;
        make();
    }
    // Ends the schedule and focus threads while the fakes and the temporary folder still exist;
    // the members are destroyed only after this body.
    ~UpdaterTest() override { u->stop(); }

    // The old updater is stopped first so that its threads no longer send requests or events
    // through the fakes that the new one shares.
    void make() {
        if (u) u->stop();
        u = Updater::create(cfg, net, launcher, clock);
    }
    // Passing another digest makes the same version look like a different release, or makes the
    // download of `package` fail its verification.
    void serve_release(const std::string& version = "0.2.0", const std::string& sha = sha512_base64(package)) {
        net->replace(release_url, body(release_json(version, package_url, sha)));
    }
    void serve_package(const std::string& bytes = package) { net->replace(package_url, body(bytes)); }
    // The stored name is the version, a dash and the package's file name. During the transfer the
    // same path carries ".part" at its end.
    fs::path stored() { return t / "data dir/updates/0.2.0-Quorvane.tar.gz"; }
    // check → available → download → downloaded.
    void reach_downloaded() {
        // Works from any status in which a check may run. A failed ASSERT leaves only this helper,
        // so the calling test goes on after it.
        serve_release();
        serve_package();
        ASSERT_EQ(json(u->check(host)), available_json);
        ASSERT_EQ(json(u->download(host)), downloaded_json);
    }
    // An installed application folder holding the running program.
    void installed_bundle() {
        // The marker file beside bin/ is what makes the folder count as an installed application;
        // a bin/ folder without it is refused, as a later test shows.
        t.write("apps/Quorvane/quorvane-bundle.json", "{}");
        launcher->exe = t.exe("apps/Quorvane/bin/quorvane-desktop");
    }

    // Declaration order matters here: `net` is built from `clock` and `host` from `t`, and members
    // are destroyed in reverse, so the updater goes first and the folder last.
    quorvane_core::testing::TempTree t;
    UpdaterConfig cfg;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeTransport> net = std::make_shared<FakeTransport>(clock);
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(t / "data dir");
    std::shared_ptr<Updater> u;
};

// ---- state and events ----------------------------------------------------------

TEST_F(UpdaterTest, FreshUpdaterIsIdleAndSnapshotSendsOneEvent) {
    EXPECT_EQ(json(u->snapshot(host)), idle_json);
    auto events = host->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "updater:status");
    EXPECT_EQ(events[0].second, idle_json);
}

// An event sent while the lock is held would deadlock a host whose event
// loop waits on the updater: a probe on another thread must get through.
TEST_F(UpdaterTest, EventsAreSentWithTheLockReleased) {
    // Atomic because on_emit runs on whichever thread sends the event.
    std::atomic<int> blocked{0};
    host->on_emit = [&] {
        // The promise is shared and the thread detached because a blocked probe would outlive this
        // callback: joining it would hang the test instead of counting the failure. The copy of
        // `u` keeps the updater alive for the probe.
        auto done = std::make_shared<std::promise<void>>();
        auto f = done->get_future();
        std::thread([self = u, done] {
            self->peek_status();
            done->set_value();
        }).detach();
        if (f.wait_for(1s) == std::future_status::timeout) ++blocked;
    };
    u->snapshot(host);
    u->fail(*host, "x");
    serve_release();
    serve_package(std::string(300, 'p'));
    net->replace(package_url, [] {
        Scripted s = body(std::string(300, 'p'));
        // The steps of 250 ms exceed the 200 ms progress interval, so progress events are sent
        // from inside the transfer and are probed as well.
        s.chunks = {{std::string(100, 'p'), 0ms}, {std::string(100, 'p'), 250ms},
                    {std::string(100, 'p'), 500ms}};
        return s;
    }());
    u->check(host);  // visible: "checking", then "available"
    u->download(host);  // progress, then an error (digest of other bytes)
    reach_downloaded();
    std::ofstream(stored(), std::ios::app) << "x";
    u->install(host);  // fails verification
    EXPECT_EQ(blocked.load(), 0);
    // Without this lower bound the test would also pass if hardly any event had been sent, since
    // `blocked` would then stay 0.
    EXPECT_GE(host->event_count(), 10u);
}

// An error replaces the status but not the pending update with its downloaded file. The next check
// finds the same release and returns to "downloaded" without a second transfer.
TEST_F(UpdaterTest, FailKeepsThePendingUpdate) {
    reach_downloaded();
    EXPECT_EQ(json(u->fail(*host, "x")), R"({"state":"error","currentVersion":"0.1.1","message":"x"})");
    EXPECT_EQ(json(u->check(host)), downloaded_json);
    EXPECT_EQ(net->requests(package_url), 1);
}

// ---- the release check -----------------------------------------------------------

TEST_F(UpdaterTest, CheckOutcomes) {
    // `entry` is the raw JSON of the linux entry, put in unquoted, while `version` is placed
    // inside quotes.
    auto with_linux = [](const std::string& entry, const std::string& version = "0.2.0") {
        return body(R"({"code":0,"data":{"version":")" + version + R"(","linux":)" + entry + "}}");
    };
    const std::string sha = sha512_base64(package);
    const std::string good = R"({"updater":{"fileUrl":"https://h/Q.tar.gz","sha512":")" + sha + R"("}})";
    Scripted short_body = body("{\"code\":0}");
    short_body.end = FetchResult::Ok;
    Scripted body_failed = body("{\"co");
    body_failed.end = FetchResult::BodyFailed;
    Scripted network;
    network.end = FetchResult::BeforeResponse;
    // Both prefixes stop before the end of the object. A row adds the rest, or just "}" where the
    // release is no newer than the running one, because that outcome carries no message.
    const std::string na = R"({"state":"not-available","currentVersion":"0.1.1")";
    const std::string err = R"({"state":"error","currentVersion":"0.1.1","message":")";
    // The rows also fix how the fields are read. An updater entry with an http address is not
    // replaced by a usable installer entry, a blank digest counts as none, and the suffix is
    // required of fileName too. "v0.1.1", "0.1.1-beta" and "abc" are not newer than 0.1.1, while
    // "1.0" is. Text is trimmed and the policy lower-cased, so " FORCE " gives "force" and
    // forceUpdate true, and blank release notes are left out.
    struct Row {
        Scripted response;
        std::string want;
    } rows[] = {
        {http_status(404), err + R"(检查更新失败（HTTP 404）"})"},
        {network, err + R"(网络异常，无法检查更新，请稍后重试"})"},
        {body_failed, err + R"(检查更新接口无响应"})"},
        {body("not json"), err + R"(检查更新接口返回非法 JSON"})"},
        {body(R"({"code":5,"message":"维护中"})"), err + R"(维护中"})"},
        {body(R"({"code":0})"), na + R"(,"message":"暂无已发布版本"})"},
        {body(R"({"code":0,"data":{"version":"0.0.1","mac":)" + good + "}}"),
         na + R"(,"message":"当前平台不支持应用内更新"})"},
        {with_linux(R"({"updater":{"fileUrl":"http://h/Q.tar.gz","sha512":"x"},"installer":{"fileUrl":"https://h/Q.tar.gz","sha512":"x"}})"),
         na + R"(,"message":"当前线上版暂未提供本平台安装包"})"},
        {with_linux(R"({"updater":{"fileUrl":"https://h/Q.tar.gz","sha512":" "}})"),
         na + R"(,"message":"当前线上版暂未提供本平台安装包"})"},
        {with_linux(R"({"installer":{"fileUrl":"https://h/Q.tar.gz","fileName":"Q.zip","sha512":"x"}})"),
         na + R"(,"message":"当前线上版暂未提供本平台安装包"})"},
        {with_linux(R"({})"), na + R"(,"message":"当前线上版暂未提供本平台安装包"})"},
        {with_linux(good, "  "), err + R"(发版数据缺少 version"})"},
        {with_linux(good, "v0.1.1"), na + "}"},
        {with_linux(good, "0.1.1-beta"), na + "}"},
        {with_linux(good, "abc"), na + "}"},
        {with_linux(good, "1.0"),
         R"({"state":"available","currentVersion":"0.1.1","version":"1.0","updatePolicy":"recommend","forceUpdate":false})"},
        {body(R"({"code":0,"data":{"version":" 0.3.0 ","updatePolicy":" FORCE ","releaseNotes":" ","minSupportedVersion":"0.1.0","linux":)" + good + "}}"),
         R"({"state":"available","currentVersion":"0.1.1","version":"0.3.0","updatePolicy":"force","minSupportedVersion":"0.1.0","forceUpdate":true})"},
    };
    for (auto& r : rows) {
        // A new updater for each row starts idle, which makes its check a visible one. After an
        // "available" row the same updater would check quietly and send no "checking" event.
        make();
        net->replace(release_url, r.response);
        size_t before = host->event_count();
        EXPECT_EQ(json(u->check(host)), r.want);
        // A visible check announces itself, then sends its outcome.
        auto payloads = host->payloads();
        // An ASSERT, because the two lines below index the payloads and would read past the end if
        // an event were missing.
        ASSERT_EQ(payloads.size(), before + 2) << r.want;
        EXPECT_EQ(payloads[before], R"({"state":"checking","currentVersion":"0.1.1"})");
        EXPECT_EQ(payloads[before + 1], r.want);
    }
}

// While an offer stands, a check is quiet: it sends no "checking" event, and a failure leaves
// status, pending update and event count as they were. The three failures are an HTTP error, an
// unreadable body and a non-zero code.
TEST_F(UpdaterTest, QuietCheckKeepsTheOfferOnFailure) {
    serve_release();
    ASSERT_EQ(json(u->check(host)), available_json);
    for (Scripted failure : {http_status(404), body("not json"), body(R"({"code":7})")}) {
        net->replace(release_url, failure);
        size_t before = host->event_count();
        EXPECT_EQ(json(u->check(host)), available_json);
        EXPECT_EQ(host->event_count(), before);
        EXPECT_TRUE(u->peek_pending());
    }
    // A withdrawn release is reported even by a quiet check.
    net->replace(release_url, body(R"({"code":0})"));
    size_t before = host->event_count();
    EXPECT_EQ(json(u->check(host)),
              R"({"state":"not-available","currentVersion":"0.1.1","message":"暂无已发布版本"})");
    // One event and not two: the outcome is sent, but a quiet check does not announce itself.
    EXPECT_EQ(host->event_count(), before + 1);
    EXPECT_FALSE(u->peek_pending());
}

// A download survives a new check only if the release still has the same version and digest and
// the file still exists. The steps below break these conditions one at a time.
TEST_F(UpdaterTest, DownloadedPackageCarriesOverOnlyForTheSameRelease) {
    reach_downloaded();
    EXPECT_EQ(json(u->check(host)), downloaded_json);
    EXPECT_EQ(net->requests(package_url), 1);

    // The version is unchanged but the digest differs, so the stored file no longer belongs to the
    // offer and the status falls back to "available".
    serve_release("0.2.0", sha512_base64("other bytes"));
    EXPECT_EQ(json(u->check(host)), available_json);

    // The first digest is back, yet the check in between has dropped the record of the download.
    // The release is therefore only offered and has to be fetched again.
    serve_release();
    serve_package();
    ASSERT_EQ(json(u->check(host)), available_json);
    ASSERT_EQ(json(u->download(host)), downloaded_json);
    // The record of the download is still there, but a missing file cannot be installed, so the
    // check offers the update anew.
    fs::remove(stored());
    EXPECT_EQ(json(u->check(host)), available_json);

    ASSERT_EQ(json(u->download(host)), downloaded_json);
    net->replace(release_url, body(R"({"code":0})"));
    EXPECT_EQ(json(u->check(host)),
              R"({"state":"not-available","currentVersion":"0.1.1","message":"暂无已发布版本"})");
    EXPECT_FALSE(u->peek_pending());
    EXPECT_TRUE(fs::exists(stored()));  // the updates folder is never emptied
}

// A check ending during a download or an install must not replace the status
// or the pending update: the download would then finish for a release the
// page no longer offers (or a withdrawn release would come back).
TEST_F(UpdaterTest, CheckEndingDuringDownloadOrInstallStoresNothing) {
    // Two outcomes that would otherwise replace the offer: the release withdrawn, and a newer one
    // published.
    for (std::string answer : {std::string(R"({"code":0})"),
                               release_json("0.3.0", package_url, sha512_base64("new"))}) {
        make();
        serve_release();
        ASSERT_EQ(json(u->check(host)), available_json);
        // The order is the point of the test. The check must be inside its request before the
        // download starts, because a check begun during a download sends no request. The second
        // gate then keeps the download running while the check ends.
        auto check_gate = std::make_shared<Gate>();
        Scripted held = body(answer);
        held.hold_before = check_gate;
        net->replace(release_url, held);
        // Failures below are EXPECTs: the gates must open or the futures would block.
        auto check = std::async(std::launch::async, [&] { return u->check(host); });
        EXPECT_TRUE(check_gate->wait_entered());

        auto transfer_gate = std::make_shared<Gate>();
        Scripted pkg = body(package);
        pkg.hold_after_headers = transfer_gate;
        net->replace(package_url, pkg);
        auto download = std::async(std::launch::async, [&] { return u->download(host); });
        EXPECT_TRUE(transfer_gate->wait_entered());

        size_t before = host->event_count();
        check_gate->open();
        // The check returns the status as it stands, not the outcome it fetched.
        EXPECT_EQ(state_name(check.get()), "downloading");
        EXPECT_EQ(host->event_count(), before);
        auto pending = u->peek_pending();
        EXPECT_EQ(pending ? pending->version : "<none>", "0.2.0");

        transfer_gate->open();
        EXPECT_EQ(json(download.get()), downloaded_json);
        pending = u->peek_pending();
        // The download completes for the release it began with, and its path is recorded in the
        // pending update that the check left alone.
        EXPECT_EQ(pending ? pending->downloaded : std::nullopt, stored());
    }

    // From "downloaded", with an install started in between.
    installed_bundle();
    // The updater of the last round is reused here, with its package already downloaded.
    auto check_gate = std::make_shared<Gate>();
    Scripted held = body(R"({"code":0})");
    held.hold_before = check_gate;
    net->replace(release_url, held);
    auto check = std::async(std::launch::async, [&] { return u->check(host); });
    EXPECT_TRUE(check_gate->wait_entered());
    // After a successful start the install counts as under way until the process exits, so the
    // withdrawal that the held check brings back is dropped.
    EXPECT_EQ(json(u->install(host)), R"({"ok":true})");
    size_t before = host->event_count();
    check_gate->open();
    EXPECT_EQ(json(check.get()), downloaded_json);
    EXPECT_EQ(host->event_count(), before);
}

// ---- schedule and focus --------------------------------------------------------

TEST_F(UpdaterTest, ConcurrentChecksShareOneRequest) {
    // The first check is held inside its request before the others start, so they find it running
    // and wait for its result instead of sending requests of their own.
    auto gate = std::make_shared<Gate>();
    Scripted held = body(release_json("0.2.0", package_url, "x"));
    held.hold_before = gate;
    net->replace(release_url, held);
    std::vector<std::future<UpdaterStatus>> checks;
    checks.push_back(std::async(std::launch::async, [&] { return u->check(host); }));
    EXPECT_TRUE(gate->wait_entered());
    for (int i = 0; i < 7; ++i)
        checks.push_back(std::async(std::launch::async, [&] { return u->check(host); }));
    // Gives the seven threads time to reach the wait. One that arrived after the gate opened could
    // start a second request and break the count below.
    std::this_thread::sleep_for(100ms);
    gate->open();
    for (auto& c : checks) EXPECT_EQ(json(c.get()), R"({"state":"available","currentVersion":"0.1.1","version":"0.2.0","releaseNotes":"修复","updatePolicy":"recommend","forceUpdate":false})");
    EXPECT_EQ(net->requests(release_url), 1);
}

TEST_F(UpdaterTest, WaitingCheckGivesUpAfterTheWaitLimit) {
    // Shortened from 60 s. The waiting check then returns the status it finds, which is still
    // "checking", and does not turn the long wait into an error.
    cfg.check_wait_limit = 1s;
    make();
    auto gate = std::make_shared<Gate>();
    Scripted held = body(R"({"code":0})");
    held.hold_before = gate;
    net->replace(release_url, held);
    auto first = std::async(std::launch::async, [&] { return u->check(host); });
    EXPECT_TRUE(gate->wait_entered());
    // Real time and not the fake clock, which nobody moves forward during this wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(json(u->check(host)), R"({"state":"checking","currentVersion":"0.1.1"})");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    // Must come before first.get(), which would otherwise wait for a request that stays held.
    gate->open();
    first.get();
}

TEST_F(UpdaterTest, FocusRequestsArePacedBy45Seconds) {
    net->replace(release_url, body(R"({"code":0})"));
    // The check runs on a thread of its own: wait for the expected count
    // (bounded), then a little longer for an unexpected extra request.
    auto requests_after = [&](std::chrono::milliseconds at, int expected) {
        // Sets the fake clock to an absolute time, so the 45 s pass without real waiting. The
        // polling below gives up after about 2 s (400 times 5 ms).
        clock->set(at);
        u->request_focused(host);
        for (int i = 0; i < 400 && net->requests(release_url) < expected; ++i)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(30ms);
        return net->requests(release_url);
    };
    EXPECT_EQ(requests_after(0ms, 1), 1);
    EXPECT_EQ(requests_after(10s, 1), 1);
    // The gate refuses anything less than 45 s after the last start: 44.999 s is refused and 45 s
    // passes. A refused request does not count as a start, otherwise the one at 45 s would be
    // refused too.
    EXPECT_EQ(requests_after(44999ms, 1), 1);
    EXPECT_EQ(requests_after(45s, 2), 2);
    // A check started by any caller counts as the last one.
    clock->set(200s);
    // This is the third request, at 200 s. The focus request at 230 s comes only 30 s later and
    // adds none.
    u->check(host);
    EXPECT_EQ(requests_after(230s, 3), 3);
}

TEST_F(UpdaterTest, NoCheckRunsDuringADownload) {
    serve_release();
    ASSERT_EQ(json(u->check(host)), available_json);
    auto gate = std::make_shared<Gate>();
    Scripted pkg = body(package);
    pkg.hold_after_headers = gate;
    net->replace(package_url, pkg);
    auto download = std::async(std::launch::async, [&] { return u->download(host); });
    EXPECT_TRUE(gate->wait_entered());
    // Answered from the current status without a request. The figures are still those of the
    // start, since no data has arrived and the total is 0 until the first progress report.
    EXPECT_EQ(json(u->check(host)),
              R"({"state":"downloading","currentVersion":"0.1.1","version":"0.2.0","percent":0.0,"transferred":0,"total":0,"updatePolicy":"recommend","forceUpdate":false})");
    // Far beyond the 45 s gate, so only the running download can be what holds this focus request
    // back.
    clock->set(1000s);
    u->request_focused(host);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(net->requests(release_url), 1);
    // A second download answers the current status at once.
    EXPECT_EQ(state_name(u->download(host)), "downloading");
    EXPECT_EQ(json(u->install(host)), R"({"ok":false,"message":"更新正在进行"})");
    gate->open();
    EXPECT_EQ(json(download.get()), downloaded_json);
}

TEST_F(UpdaterTest, ScheduleChecksAfterTheDelayAndPausesBetweenChecks) {
    net->replace(release_url, body(R"({"code":0})"));
    auto start = std::chrono::steady_clock::now();
    // Runs on the real delays of the fixture, 100 ms before the first check and 300 ms between
    // checks.
    u->schedule(host);
    EXPECT_EQ(host->payloads().at(0), idle_json);  // before schedule returned
    for (int i = 0; i < 300 && net->request_times().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    auto times = net->request_times();
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times[0] - start, 100ms);
    // A lower bound only: the pause begins when a check has ended, so the time between two
    // requests is the pause plus the length of the check.
    EXPECT_GE(times[1] - times[0], 300ms);
    auto stop_start = std::chrono::steady_clock::now();
    u->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 2s);
    size_t after_stop = net->request_times().size();
    // Longer than the 300 ms pause, so a schedule thread that had survived stop() would have sent
    // another request by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(net->request_times().size(), after_stop);
}

// The gate is never opened, so the held request can end only through stop(). The status stays at
// "checking" because an outcome that arrives after stop() is not stored.
TEST_F(UpdaterTest, StopEndsAHeldCheckAndStoresNothing) {
    auto gate = std::make_shared<Gate>();
    Scripted held = body(release_json("0.2.0", package_url, "x"));
    held.hold_before = gate;
    net->replace(release_url, held);
    u->request_focused(host);
    EXPECT_TRUE(gate->wait_entered());
    u->stop();  // returns once the focus thread has ended
    EXPECT_EQ(json(u->peek_status()), R"({"state":"checking","currentVersion":"0.1.1"})");
}

// ---- download --------------------------------------------------------------------

TEST_F(UpdaterTest, DownloadRefusals) {
    // With nothing on offer the refusal is itself stored and sent as an error. A download that is
    // already complete, by contrast, answers with its status and sends nothing.
    EXPECT_EQ(json(u->download(host)),
              R"({"state":"error","currentVersion":"0.1.1","message":"当前没有可下载的更新，请先检查更新"})");
    EXPECT_EQ(host->event_count(), 1u);

    reach_downloaded();
    size_t before = host->event_count();
    EXPECT_EQ(json(u->download(host)), downloaded_json);
    EXPECT_EQ(host->event_count(), before);
    EXPECT_EQ(net->requests(package_url), 1);
}

TEST_F(UpdaterTest, DownloadFailures) {
    const std::string sha = sha512_base64(package);
    // Four of the 17 announced bytes arrive before the connection breaks.
    Scripted interrupted = body(package.substr(0, 4));
    interrupted.content_length = package.size();
    interrupted.end = FetchResult::BodyFailed;
    Scripted network;
    network.end = FetchResult::BeforeResponse;
    // `partial_left` is true only for the broken transfer, which leaves its ".part" file behind. A
    // complete body with the wrong digest leaves neither that file nor the final one.
    struct Row {
        std::string url;
        Scripted response;
        std::string message;
        bool partial_left;
    } rows[] = {
        {package_url, http_status(404), "下载更新失败（HTTP 404）", false},
        {package_url, network, "网络异常，无法下载更新，请稍后重试", false},
        {package_url, interrupted, "下载更新中断，请稍后重试", true},
        {package_url, body("other bytes"), "更新包校验失败，请重新下载", false},
    };
    for (auto& r : rows) {
        make();
        net->replace(release_url, body(release_json("0.2.0", r.url, sha)));
        net->replace(r.url, r.response);
        ASSERT_EQ(json(u->check(host)), available_json);
        size_t before = host->event_count();
        EXPECT_EQ(json(u->download(host)),
                  R"({"state":"error","currentVersion":"0.1.1","message":")" + r.message + R"("})");
        auto payloads = host->payloads();
        // The first event reports 0 bytes before any answer has come, so it is sent even when the
        // host then replies with 404.
        EXPECT_EQ(payloads.at(before),
                  R"({"state":"downloading","currentVersion":"0.1.1","version":"0.2.0","percent":0.0,"transferred":0,"total":0,"updatePolicy":"recommend","forceUpdate":false})");
        fs::path partial = stored();
        partial += ".part";
        EXPECT_EQ(fs::exists(partial), r.partial_left) << r.message;
        EXPECT_FALSE(fs::exists(stored())) << r.message;
        EXPECT_TRUE(u->peek_pending()) << r.message;
        // Only an offered update is downloaded; a new check offers it again.
        EXPECT_EQ(state_name(u->download(host)), "error");
    }
}

TEST_F(UpdaterTest, ProgressIsThrottled) {
    serve_release("0.2.0", sha512_base64("aabbccdd"));
    ASSERT_EQ(state_name(u->check(host)), "available");
    Scripted pkg;
    pkg.content_length = 8;
    // With an interval of 200 ms, the chunks at 0 and 100 ms are too early to be reported. The one
    // at 250 ms gives 6 of 8 bytes, 75 %. The one at 300 ms comes only 50 ms later, but the end of
    // the transfer is reported regardless of the interval, as 8 of 8. With the opening and
    // "downloaded" events that makes four.
    pkg.chunks = {{"aa", 0ms}, {"bb", 100ms}, {"cc", 250ms}, {"dd", 300ms}};
    net->replace(package_url, pkg);
    size_t before = host->event_count();
    EXPECT_EQ(state_name(u->download(host)), "downloaded");
    auto payloads = host->payloads();
    std::vector<std::string> got(payloads.begin() + static_cast<long>(before), payloads.end());
    auto progress = [](int n, const char* pct) {
        return R"({"state":"downloading","currentVersion":"0.1.1","version":"0.2.0","percent":)" +
               std::string(pct) + R"(,"transferred":)" + std::to_string(n) + R"(,"total":)" +
               (n ? "8" : "0") + R"(,"updatePolicy":"recommend","forceUpdate":false})";
    };
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], progress(0, "0.0"));
    EXPECT_EQ(got[1], progress(6, "75.0"));
    EXPECT_EQ(got[2], progress(8, "100.0"));
    EXPECT_EQ(state_name(u->peek_status()), "downloaded");

    // Without a length the total stays 0 until the end, which shows all of it.
    make();
    // The chunk times of the next transfer count from 0 again, which puts its second chunk past
    // the 200 ms interval.
    clock->set(0ms);
    serve_release("0.2.0", sha512_base64("aabb"));
    ASSERT_EQ(state_name(u->check(host)), "available");
    Scripted unknown;
    unknown.chunks = {{"aa", 0ms}, {"bb", 250ms}};
    net->replace(package_url, unknown);
    before = host->event_count();
    EXPECT_EQ(state_name(u->download(host)), "downloaded");
    payloads = host->payloads();
    ASSERT_EQ(payloads.size(), before + 4);
    EXPECT_EQ(Json::parse(payloads[before + 1])["total"], 0);
    EXPECT_EQ(Json::parse(payloads[before + 1])["transferred"], 4);
    EXPECT_EQ(Json::parse(payloads[before + 1])["percent"], 0.0);
    EXPECT_EQ(Json::parse(payloads[before + 2])["total"], 4);
    EXPECT_EQ(Json::parse(payloads[before + 2])["percent"], 100.0);
}

TEST_F(UpdaterTest, DownloadSizeLimitsAndReplacement) {
    cfg.package_limit = 1000;
    make();
    serve_release();
    ASSERT_EQ(json(u->check(host)), available_json);
    fs::path partial = stored();
    partial += ".part";

    Scripted announced = body(std::string(10, 'x'));
    // One byte over the limit of 1000. The announced length alone is enough to refuse the package,
    // although the body has only 10 bytes.
    announced.content_length = 1001;
    net->replace(package_url, announced);
    EXPECT_EQ(json(u->download(host)),
              R"({"state":"error","currentVersion":"0.1.1","message":"更新包过大，请从官网下载"})");
    EXPECT_FALSE(fs::exists(partial));

    make();
    serve_release();
    ASSERT_EQ(json(u->check(host)), available_json);
    Scripted chunked;
    // No length is announced, so the limit has to be applied to the bytes received: the first 600
    // fit, the second 600 make 1200. The partial file is removed.
    chunked.chunks = {{std::string(600, 'x')}, {std::string(600, 'x')}};
    net->replace(package_url, chunked);
    EXPECT_EQ(json(u->download(host)),
              R"({"state":"error","currentVersion":"0.1.1","message":"更新包过大，请从官网下载"})");
    EXPECT_FALSE(fs::exists(partial));

    // A file left by an earlier download is replaced.
    make();
    t.write("data dir/updates/0.2.0-Quorvane.tar.gz", "stale");
    serve_release();
    serve_package();
    ASSERT_EQ(json(u->check(host)), available_json);
    ASSERT_EQ(json(u->download(host)), downloaded_json);
    std::ifstream in(stored());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
}

TEST_F(UpdaterTest, DownloadFolderFailures) {
    serve_release();
    serve_package();
    ASSERT_EQ(json(u->check(host)), available_json);
    host->data_dir_error = "无法定位本机数据目录";
    EXPECT_EQ(json(u->download(host)),
              R"({"state":"error","currentVersion":"0.1.1","message":"无法定位本机数据目录"})");

    make();
    host->data_dir_error.reset();
    // A plain file takes the folder's name, so creating the folder fails. It can be written only
    // because the download above stopped at the data folder error, before anything was created
    // there.
    t.write("data dir/updates", "a file where the folder belongs");
    ASSERT_EQ(json(u->check(host)), available_json);
    // The system's own text follows (the errno differs between library versions).
    auto status = to_json(u->download(host));
    EXPECT_EQ(status["state"], "error");
    EXPECT_TRUE(status["message"].get<std::string>().starts_with("无法创建更新目录: ")) << status;
}

// ---- install -------------------------------------------------------------------

TEST_F(UpdaterTest, InstallRefusesBeforeTheDownload) {
    EXPECT_EQ(json(u->install(host)), R"({"ok":false,"message":"更新尚未下载完成"})");
    serve_release();
    ASSERT_EQ(json(u->check(host)), available_json);
    EXPECT_EQ(json(u->install(host)), R"({"ok":false,"message":"更新尚未下载完成"})");
    EXPECT_EQ(launcher->spawns, 0);
}

TEST_F(UpdaterTest, InstallRefusesAChangedPackage) {
    reach_downloaded();
    installed_bundle();
    // The same 17 bytes in length as the original, so only the digest can reveal the change.
    std::ofstream(stored(), std::ios::binary | std::ios::trunc) << "the package bytez";
    size_t before = host->event_count();
    EXPECT_EQ(json(u->install(host)), R"({"ok":false,"message":"更新包校验失败，请重新下载"})");
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_EQ(json(u->peek_status()),
              R"({"state":"error","currentVersion":"0.1.1","message":"更新包校验失败，请重新下载"})");
    EXPECT_EQ(host->event_count(), before + 1);
    // The rejected file was deleted and its record cleared, while the release itself stays
    // pending, so a check offers it again.
    EXPECT_EQ(json(u->check(host)), available_json);
    EXPECT_EQ(launcher->spawns, 0);
}

TEST_F(UpdaterTest, InstallRefusesADeletedPackage) {
    reach_downloaded();
    installed_bundle();
    // A package that cannot be read puts the status into error, just as a wrong digest does.
    // Install failures that have nothing to do with the package leave "downloaded" in place.
    fs::remove(stored());
    const std::string text = "无法读取更新包: No such file or directory (os error 2)";
    EXPECT_EQ(json(u->install(host)), R"j({"ok":false,"message":")j" + text + "\"}");
    EXPECT_EQ(json(u->peek_status()),
              R"j({"state":"error","currentVersion":"0.1.1","message":")j" + text + "\"}");
    EXPECT_EQ(launcher->spawns, 0);
}

TEST_F(UpdaterTest, InstallRefusesOutsideAnInstalledApplicationFolder) {
    reach_downloaded();
    t.exe("build/bin/quorvane-desktop");  // a bin/ folder without the marker
    for (fs::path exe : {fs::path("/usr/bin/quorvane-desktop"), t / "build/bin/quorvane-desktop"}) {
        launcher->exe = exe;
        // The second try must give the same text. If a refusal left the install marked as under
        // way, the answer would be "更新正在进行".
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(json(u->install(host)),
                      R"({"ok":false,"message":"当前不是已安装的 Linux 应用，无法原地更新"})");
    }
    EXPECT_EQ(launcher->spawns, 0);
    EXPECT_EQ(json(u->peek_status()), downloaded_json);
}

// The install script moves the whole folder aside and deletes it: a folder
// holding anything a release package does not is refused before quitting.
TEST_F(UpdaterTest, InstallRefusesAFolderThatIsNotTheApplicationsAlone) {
    reach_downloaded();
    const fs::path bundle = t / "apps/Quorvane";
    const std::string refusal =
        R"({"ok":false,"message":"应用目录中还有其他文件，无法原地更新：)" + bundle.string() + "\"}";
    // Each row adds one foreign item and takes it away again, so a refusal can come only from that
    // item. The order matters at the end: the link can be created only because the row before it
    // removed the whole resources folder.
    struct Row {
        std::string name;
        std::function<void()> add, remove;
    } rows[] = {
        {"a file beside the marker", [&] { t.write("apps/Quorvane/notes.txt", "x"); },
         [&] { fs::remove(bundle / "notes.txt"); }},
        {"a hidden folder", [&] { t.dir("apps/Quorvane/.local"); }, [&] { fs::remove(bundle / ".local"); }},
        {"a prefix's share folder", [&] { t.write("apps/Quorvane/share/keyrings/login.keyring", "k"); },
         [&] { fs::remove_all(bundle / "share"); }},
        {"another program in bin", [&] { t.exe("apps/Quorvane/bin/pip"); }, [&] { fs::remove(bundle / "bin/pip"); }},
        {"another resource", [&] { t.write("apps/Quorvane/resources/data.db", "x"); },
         [&] { fs::remove_all(bundle / "resources"); }},
        {"resources as a link", [&] { fs::create_directory_symlink(t.dir("elsewhere"), bundle / "resources"); },
         [&] { fs::remove(bundle / "resources"); }},
    };
    installed_bundle();
    t.exe("apps/Quorvane/resources/quorvane");
    for (auto& r : rows) {
        r.add();
        EXPECT_EQ(json(u->install(host)), refusal) << r.name;
        r.remove();
    }
    EXPECT_EQ(launcher->spawns, 0);
    // -1 stands for no exit requested: a refusal must leave the application running.
    EXPECT_EQ(host->exit_code(), -1);
    EXPECT_EQ(json(u->peek_status()), downloaded_json);
    // What a release package holds is accepted.
    EXPECT_EQ(json(u->install(host)), R"({"ok":true})");
}

// A note left by an install script that gave up is told once, as the status
// the page shows at start.
TEST_F(UpdaterTest, FailedInstallIsToldOnceAfterTheRestart) {
    t.write("data dir/update-failed", "new version did not start; previous version restored\n");
    // The make() further down stops this updater with almost an hour left to sleep, so the test
    // also relies on stop() waking the schedule thread.
    cfg.first_check_delay = 1h;  // no check replaces the status meanwhile
    make();
    u->schedule(host);
    const std::string told =
        R"({"state":"error","currentVersion":"0.1.1","message":"上次更新未完成，详见 update.log"})";
    ASSERT_FALSE(host->payloads().empty());
    EXPECT_EQ(host->payloads().front(), told);
    EXPECT_EQ(json(u->snapshot(host)), told);
    EXPECT_FALSE(fs::exists(t / "data dir/update-failed"));
    // Stands for the next start. The note was removed when it was read, so the new updater begins
    // idle.
    make();
    u->schedule(host);
    EXPECT_EQ(json(u->snapshot(host)), idle_json);
}

TEST_F(UpdaterTest, InstallFailuresLeaveTheDownloadInPlace) {
    reach_downloaded();
    installed_bundle();
    size_t before = host->event_count();

    // The failures follow the install's steps: data folder, running program, writing the script,
    // starting it. Each error is reset before the next is set, so that the install gets as far as
    // the step under test.
    host->data_dir_error = "无法定位本机数据目录";
    EXPECT_EQ(json(u->install(host)), R"({"ok":false,"message":"无法定位本机数据目录"})");
    host->data_dir_error.reset();

    launcher->exe_error = ENOENT;
    // The raw strings use the delimiter j because the message ends in a bracket followed by a
    // quote, which would close a plain raw string early.
    EXPECT_EQ(json(u->install(host)),
              R"j({"ok":false,"message":"无法定位当前程序: No such file or directory (os error 2)"})j");
    launcher->exe_error.reset();

    launcher->write_error = ENOSPC;
    EXPECT_EQ(json(u->install(host)),
              R"j({"ok":false,"message":"无法写入更新脚本: No space left on device (os error 28)"})j");
    launcher->write_error.reset();

    launcher->spawn_error = ENOENT;
    EXPECT_EQ(json(u->install(host)),
              R"j({"ok":false,"message":"无法启动安装程序: No such file or directory (os error 2)"})j");
    // Only the failed start has a script to remove. The earlier failures came before one was
    // written, so the list holds exactly this path.
    EXPECT_EQ(launcher->removed, std::vector<fs::path>{"/private/linux-update.sh"});

    EXPECT_EQ(json(u->peek_status()), downloaded_json);
    EXPECT_EQ(host->event_count(), before);
    EXPECT_EQ(host->exit_code(), -1);
}

TEST_F(UpdaterTest, InstallStartsTheScriptAndAsksToExit) {
    cfg.instance_lock_fd = 7;
    make();
    reach_downloaded();
    installed_bundle();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(json(u->install(host)), R"({"ok":true})");
    // The first install is still waiting for the exit, and a second script must not be started on
    // the same folder.
    EXPECT_EQ(json(u->install(host)), R"({"ok":false,"message":"更新正在进行"})");
    // The script receives its arguments by position, so their order is a contract with it:
    // application folder, package, log, process id to wait for, version, digest, failure note and
    // lock file.
    EXPECT_EQ(launcher->argv,
              (std::vector<std::string>{"/bin/bash", "/private/linux-update.sh",
                                        (t / "apps/Quorvane").string(), stored().string(),
                                        (t / "data dir/update.log").string(),
                                        std::to_string(::getpid()), "0.2.0", sha512_base64(package),
                                        (t / "data dir/update-failed").string(),
                                        (t / "data dir/quorvane-desktop.lock").string()}));
    EXPECT_EQ(launcher->lock_fd, 7);  // the script takes the lock over
    auto exit_at = host->wait_exit();
    ASSERT_TRUE(exit_at);
    // `start` was taken before install(), so verification time is included and only the lower
    // bound of the 300 ms delay can be checked.
    EXPECT_GE(*exit_at - start, 300ms);
    EXPECT_EQ(host->exit_code(), 0);
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
