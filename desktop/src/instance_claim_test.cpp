#include "instance_claim.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_desktop_lib::AskResult;
using quorvane_desktop_lib::Claim;
using quorvane_desktop_lib::claim_instance;
using quorvane_desktop_lib::ClaimTimes;
using quorvane_desktop_lib::InstanceLock;
using quorvane_desktop_lib::LockState;

// What the holder does once it holds the lock: each step waits for the
// test's word (given from the ask) or a moment, then marks or ends.
struct Step {
    enum class Wait { Word, Moment } wait;
    enum class Then { Mark, End } then;
    LockState state = LockState::Running;
    std::chrono::milliseconds moment = std::chrono::milliseconds(200);
};

// Another process holding the lock of `dir` with a first line of `first`
// (written raw, so torn lines can be held too; "{pid}" becomes its pid),
// then following its steps.
class Holder {
public:
    Holder(const fs::path& dir, const std::string& first, std::vector<Step> steps) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(word_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(word_[1]);
            InstanceLock lock = InstanceLock::take(dir);
            if (lock.outcome() != InstanceLock::Outcome::Taken) _exit(1);
            std::string text = first;
            if (auto at = text.find("{pid}"); at != std::string::npos) text.replace(at, 5, std::to_string(::getpid()));
            if (::pwrite(lock.fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) _exit(2);
            (void)!::write(ready[1], "x", 1);
            for (const Step& s : steps) {
                char c;
                if (s.wait == Step::Wait::Word && ::read(word_[0], &c, 1) != 1) _exit(3);
                if (s.wait == Step::Wait::Moment) std::this_thread::sleep_for(s.moment);
                if (s.then == Step::Then::End) _exit(0);
                (void)lock.write_mark(s.state);
            }
            // Held until the test ends it.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        ::close(word_[0]);
        char c;
        ready_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~Holder() {
        ::close(word_[1]);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    void say() { (void)!::write(word_[1], "x", 1); }

private:
    pid_t pid_ = -1;
    int word_[2] = {-1, -1};
    bool ready_ = false;
};

// A pid that no process has: a child that has ended and been reaped.
pid_t gone_pid() {
    pid_t p = ::fork();
    if (p == 0) _exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

ClaimTimes short_times() {
    ClaimTimes t;
    t.stopping = 1500ms;
    t.installing = 3000ms;
    t.starting = 800ms;
    t.asking = 600ms;
    t.poll = 20ms;
    return t;
}

// A shut-down that writes its mark again every `every`, `times` times.
std::vector<Step> remarking(std::chrono::milliseconds every, int times) {
    return std::vector<Step>(static_cast<size_t>(times),
                             Step{Step::Wait::Moment, Step::Then::Mark, LockState::Stopping, every});
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

// The second start beside each kind of holder: whom it waits for, whom it
// asks, what it ends with; and that it asks only a holder that should
// answer (never one that is ending or installing).
TEST(InstanceClaim, ASecondStartWaitsOrAsksByTheHoldersMark) {
    const std::string dead = "installing " + std::to_string(gone_pid()) + "\n";
    using W = Step::Wait;
    using T = Step::Then;
    struct Case {
        const char* name;
        std::string first;  // "{pid}": the holder's pid
        std::vector<Step> steps;
        AskResult answer;      // what every ask gets
        bool say_when_asked;   // the ask gives the holder its word
        Claim::Kind want;
        bool asked;
        LockState seen = LockState::Running;  // the mark at the first ask
    };
    const Case cases[] = {
        {"running: asked, shows its window", "running {pid}\n", {}, AskResult::Shown, false, Claim::Kind::Shown, true},
        {"starting for longer than a start-up takes: asked", "starting {pid}\n", {}, AskResult::Shown, false,
         Claim::Kind::Shown, true, LockState::Starting},
        {"starting by a process that is gone: asked", "starting " + std::to_string(gone_pid()) + "\n", {},
         AskResult::Shown, false, Claim::Kind::Shown, true, LockState::Starting},
        {"a torn line is a desktop to ask", "stopp", {}, AskResult::Shown, false, Claim::Kind::Shown, true},
        {"an older desktop's empty file", "", {}, AskResult::Shown, false, Claim::Kind::Shown, true},
        {"no session bus: nothing more to do", "running {pid}\n", {}, AskResult::NoBus, false, Claim::Kind::Shown,
         true},
        {"hung: no answer in the time given", "running {pid}\n", {}, AskResult::NoAnswer, false,
         Claim::Kind::NotAnswering, true},
        {"its name never appears", "starting {pid}\n", {}, AskResult::NotThere, false, Claim::Kind::NotAnswering,
         true, LockState::Starting},
        {"stopping: waited for, then this start is the desktop", "stopping {pid}\n",
         {{W::Moment, T::End}}, AskResult::Shown, false, Claim::Kind::Taken, false},
        {"a shut-down that never ends", "stopping {pid}\n", {}, AskResult::Shown, false,
         Claim::Kind::NotAnswering, false},
        {"asked just as its shut-down begins", "running {pid}\n",
         {{W::Word, T::Mark, LockState::Stopping}, {W::Moment, T::End}}, AskResult::NotThere, true,
         Claim::Kind::Taken, true},
        {"installing: waited for, then the new program is asked", "installing {pid}\n",
         {{W::Moment, T::Mark, LockState::Starting}}, AskResult::Shown, false, Claim::Kind::Shown, true,
         LockState::Starting},
        {"installing: the lock handed to nobody comes free", "installing {pid}\n", {{W::Moment, T::End}},
         AskResult::Shown, false, Claim::Kind::Taken, false},
        {"installing by a script that is gone: asked", dead, {}, AskResult::Shown, false, Claim::Kind::Shown, true,
         LockState::Installing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvane_core::testing::TempTree dir;
        Holder holder(dir.root(), c.first, c.steps);
        ASSERT_TRUE(holder.ready());
        int asks = 0;
        std::optional<LockState> seen;
        Claim claim = claim_instance(dir.root(), std::nullopt, [&](std::chrono::milliseconds budget) {
            EXPECT_GT(budget.count(), 0);
            if (!seen) seen = InstanceLock::read_mark(dir.root()).state;
            ++asks;
            if (c.say_when_asked && asks == 1) holder.say();
            // A call that is not answered takes the time it was given.
            if (c.answer == AskResult::NoAnswer) std::this_thread::sleep_for(budget);
            return c.answer;
        }, short_times());
        EXPECT_EQ(claim.kind, c.want);
        EXPECT_EQ(asks > 0, c.asked) << asks;
        if (c.asked && seen) {
            EXPECT_EQ(*seen, c.seen);
        }
        if (c.want == Claim::Kind::Shown) {
            EXPECT_EQ(claim.holder, InstanceLock::read_mark(dir.root()).pid);
        }
        if (c.want == Claim::Kind::Taken) {
            ASSERT_TRUE(claim.lock);
            auto mark = InstanceLock::read_mark(dir.root());
            EXPECT_EQ(mark.state, LockState::Starting);
            EXPECT_EQ(mark.pid, ::getpid());
        }
    }
}

// A shut-down that stops one stubborn run after another takes far longer
// than `stopping`, writing its mark after each: the start waits as long as
// the mark moves (the overall bound too), and gives up only once it has
// stood still for `stopping`. Told once that it waits.
TEST(InstanceClaim, AShutDownIsWaitedForAsLongAsItsMarkMoves) {
    ClaimTimes t = short_times();
    t.stopping = 500ms;
    t.installing = 300ms;
    t.starting = 300ms;
    t.asking = 200ms;
    t.notice = 300ms;
    // The overall bound: 1.5 s; the shut-down below moves for 3 s.
    const auto moving = 3000ms;
    const auto every = 150ms;
    const int marks = static_cast<int>(moving / every);
    using W = Step::Wait;
    using T = Step::Then;
    struct Case {
        const char* name;
        std::vector<Step> steps;  // after the first mark "stopping"
        Claim::Kind want;
    };
    std::vector<Step> ends = remarking(every, marks);
    ends.push_back({W::Moment, T::End, LockState::Stopping, every});
    const Case cases[] = {
        {"it keeps moving, then lets go: this start is the desktop", ends, Claim::Kind::Taken},
        {"it stops moving: not answering once the mark stood still", remarking(every, marks),
         Claim::Kind::NotAnswering},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvane_core::testing::TempTree dir;
        Holder holder(dir.root(), "stopping {pid}\n", c.steps);
        ASSERT_TRUE(holder.ready());
        std::vector<LockState> told;
        const auto t0 = std::chrono::steady_clock::now();
        Claim claim = claim_instance(dir.root(), std::nullopt, [&](std::chrono::milliseconds) {
            ADD_FAILURE() << "a desktop that is ending was asked";
            return AskResult::NoAnswer;
        }, t, [&](LockState s) { told.push_back(s); });
        const auto took = since(t0);
        EXPECT_EQ(claim.kind, c.want);
        // Not before the holder's last mark and `stopping` after it (a
        // little slack for the file time's coarse clock).
        EXPECT_GE(took, c.want == Claim::Kind::Taken ? moving : moving + t.stopping - 50ms) << took.count();
        EXPECT_EQ(told, std::vector<LockState>{LockState::Stopping});
    }
}

// A desktop still starting (its mark "starting", its pid alive) is given the
// time a start-up takes before it is asked: beside one that takes longer
// than `asking` to serve, the start shows its window.
TEST(InstanceClaim, ADesktopStillStartingIsWaitedForThenAsked) {
    quorvane_core::testing::TempTree dir;
    ClaimTimes t = short_times();
    t.starting = 3000ms;
    t.asking = 300ms;
    const auto start_up = 1200ms;  // four times `asking`
    Holder holder(dir.root(), "starting {pid}\n",
                  {{Step::Wait::Moment, Step::Then::Mark, LockState::Running, start_up}});
    ASSERT_TRUE(holder.ready());
    std::vector<LockState> asked;
    Claim claim = claim_instance(dir.root(), std::nullopt, [&](std::chrono::milliseconds budget) {
        const LockState s = InstanceLock::read_mark(dir.root()).state;
        asked.push_back(s);
        if (s == LockState::Running) return AskResult::Shown;
        // Its main loop is not running yet: the call waits out its time.
        std::this_thread::sleep_for(budget);
        return AskResult::NoAnswer;
    }, t);
    EXPECT_EQ(claim.kind, Claim::Kind::Shown);
    EXPECT_EQ(claim.holder, holder.pid());
    EXPECT_EQ(asked, std::vector<LockState>{LockState::Running});
}

// The lock handed down is adopted without asking anyone; a variable that
// names something else is ignored and the start goes on as usual.
TEST(InstanceClaim, AHandedDownLockIsAdoptedAndAnyOtherIgnored) {
    quorvane_core::testing::TempTree dir;
    std::optional<InstanceLock> script(InstanceLock::take(dir.root()));
    ASSERT_TRUE(script->write_mark(LockState::Installing));
    int handed = ::dup(script->fd());
    auto never = [](std::chrono::milliseconds) {
        ADD_FAILURE() << "asked";
        return AskResult::NoAnswer;
    };
    Claim claim = claim_instance(dir.root(), handed, never, short_times());
    ASSERT_EQ(claim.kind, Claim::Kind::Taken);
    EXPECT_EQ(claim.lock->fd(), handed);
    EXPECT_EQ(InstanceLock::read_mark(dir.root()).state, LockState::Starting);
    script.reset();
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), InstanceLock::Outcome::HeldElse);

    // Beside that desktop, a start with a stray variable asks it.
    int stray = ::open(dir.write("stray", "x").c_str(), O_RDONLY);
    int asks = 0;
    Claim second = claim_instance(dir.root(), stray, [&](std::chrono::milliseconds) {
        ++asks;
        return AskResult::Shown;
    }, short_times());
    EXPECT_EQ(second.kind, Claim::Kind::Shown);
    EXPECT_EQ(asks, 1);
    ::close(stray);

    // No folder to lock in: refused, with the reason.
    Claim none = claim_instance(dir.root() / "missing", std::nullopt, never, short_times());
    EXPECT_EQ(none.kind, Claim::Kind::Failed);
    EXPECT_EQ(none.lock->error(), ENOENT);
}

}  // namespace
