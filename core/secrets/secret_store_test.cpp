// The secret store contract (memory store, keyring sequence over a fake
// backend, and the real Secret Service when QV_HAVE_KEYRING=1), the move from
// the former service, failure sequences, and the keyring without a bus.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

#include "secrets/keyring.hpp"
#include "secrets/secret_store.hpp"

extern char** environ;

namespace quorvane_core::secrets {
namespace {

// Only the exact value "1" counts; unset, empty or "true" all skip the tests that need a real
// keyring.
bool have_keyring() {
    const char* v = std::getenv("QV_HAVE_KEYRING");
    return v != nullptr && std::string_view(v) == "1";
}

// Accounts unique per process and call, so runs sharing a keyring never collide.
std::string unique_account(std::string_view key) {
    static std::atomic<int> n{0};
    // The counter is shared by all keys: in process 42 the first two calls with "K" give
    // "qv-test-42-0:K" and "qv-test-42-1:K".
    return "qv-test-" + std::to_string(getpid()) + "-" + std::to_string(n++) + ":" + std::string(key);
}

// An in-memory keyring with a call log and failures injected per operation
// and service ("read app.tavilex.desktop").
class FakeBackend final : public KeyringBackend {
public:
    // Like the other two operations, it logs the call first and then either fails or touches the
    // map, so an injected failure leaves items as they were.
    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        if (auto e = record("read", service)) return fail(*e);
        auto it = items.find({std::string(service), std::string(account)});
        if (it == items.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Status write(std::string_view service, std::string_view account, std::string_view value) override {
        if (auto e = record("write", service)) return fail(*e);
        items[{std::string(service), std::string(account)}] = std::string(value);
        return {};
    }
    Status remove(std::string_view service, std::string_view account) override {
        if (auto e = record("remove", service)) return fail(*e);
        items.erase({std::string(service), std::string(account)});
        return {};
    }

    // Keyed by service and account. Tests plant and inspect entries here directly, which adds
    // nothing to the call log.
    std::map<std::pair<std::string, std::string>, std::string> items;
    std::map<std::string, Error> failures;
    std::vector<std::string> calls;

private:
    // The logged text is also the key into failures, so a test injects a failure with the same
    // string it later expects in calls. Failed calls are logged too.
    std::optional<Error> record(std::string_view op, std::string_view service) {
        std::string call = std::string(op) + " " + std::string(service);
        calls.push_back(call);
        if (auto it = failures.find(call); it != failures.end()) return it->second;
        return std::nullopt;
    }
};

// ---- The contract every SecretStore keeps ------------------------------

struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<SecretStore>()> make;
    // True for a store that needs a running Secret Service; its tests are skipped where there is
    // none.
    bool real = false;
};
// GoogleTest finds this by overload and prints the name in messages in place of the raw bytes of
// the struct.
void PrintTo(const StoreKind& k, std::ostream* os) { *os << k.name; }

// Runs each contract test once per StoreKind, with a new store each time. Tests must take their
// accounts from account() or add them to used, since a real keyring outlives the test.
class SecretStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (GetParam().real && !have_keyring())
            GTEST_SKIP() << "no Secret Service here; run under scripts/with-keyring.sh (sets QV_HAVE_KEYRING=1)";
        store = GetParam().make();
    }
    void TearDown() override {
        // This also runs after a skip in SetUp, when store is still null; used is empty then, so
        // the loop body is not reached.
        for (const auto& a : used) (void)store->remove(a);
    }
    // The account is noted before the test stores anything under it, so it is cleaned up even when
    // an assertion ends the test early.
    std::string account(std::string_view key) { return used.emplace_back(unique_account(key)); }

    std::shared_ptr<SecretStore> store;
    std::vector<std::string> used;
};

TEST_P(SecretStoreContract, SetGetReplaceRemove) {
    const std::string a = account("TOKEN");
    EXPECT_EQ(store->get(a).value(), std::nullopt);
    ASSERT_TRUE(store->set(a, "first"));
    ASSERT_TRUE(store->set(a, "第二个 value\nwith a line"));
    EXPECT_EQ(store->get(a).value(), "第二个 value\nwith a line");
    ASSERT_TRUE(store->remove(a));
    EXPECT_EQ(store->get(a).value(), std::nullopt);
    // The contract makes removal repeatable, so callers need not ask first whether an item exists.
    EXPECT_TRUE(store->remove(a));  // nothing left: still success
}

// Two accounts that differ only by surrounding spaces must stay two items; a store that trimmed
// would let the second set overwrite the first. The empty value checks that a stored "" is told
// apart from no item.
TEST_P(SecretStoreContract, AccountsAreExactAndValuesKeepEveryByte) {
    const std::string a = account("KEY");
    const std::string padded = " " + a + " ";
    used.push_back(padded);
    ASSERT_TRUE(store->set(a, ""));
    // The length is given because a plain literal would end at the NUL: 3 bytes, the NUL and 6
    // more make 10.
    ASSERT_TRUE(store->set(padded, std::string("nul\0inside", 10)));
    EXPECT_EQ(store->get(a).value(), "");
    EXPECT_EQ(store->get(padded).value(), std::string("nul\0inside", 10));
    ASSERT_TRUE(store->remove(padded));
    EXPECT_EQ(store->get(a).value(), "");
}

// Puts the real read, move and delete sequence over the fake, so the contract is checked on it
// even where no keyring runs.
std::shared_ptr<SecretStore> keyring_on_fake() {
    return std::make_shared<KeyringSecretStore>(std::make_shared<FakeBackend>());
}

// The last argument turns each kind's name into the test name suffix, so names must be unique and
// hold only characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Stores, SecretStoreContract,
    ::testing::Values(StoreKind{"Memory", [] { return std::make_shared<MemorySecretStore>(); }},
                      StoreKind{"KeyringOnFake", keyring_on_fake},
                      StoreKind{"Keyring", [] { return std::make_shared<KeyringSecretStore>(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The move from the former service, on a fake and a real keyring -------

struct BackendKind {
    const char* name;
    std::function<std::shared_ptr<KeyringBackend>()> make;
    bool real = false;
};
void PrintTo(const BackendKind& k, std::ostream* os) { *os << k.name; }

// The test and the store share one backend. The test can therefore plant an item under either
// service and look at the result without going through the store's own sequence.
class KeyringMove : public ::testing::TestWithParam<BackendKind> {
protected:
    void SetUp() override {
        if (GetParam().real && !have_keyring())
            GTEST_SKIP() << "no Secret Service here; run under scripts/with-keyring.sh (sets QV_HAVE_KEYRING=1)";
        backend = GetParam().make();
        // The store is an optional because its backend is known only once the parameter has been
        // read here.
        store.emplace(backend);
    }
    void TearDown() override {
        // Both services are cleared for each account, since a test may leave an item under either
        // one.
        for (const auto& a : used)
            for (auto s : {keyring_service, former_keyring_service}) (void)backend->remove(s, a);
    }
    std::string account(std::string_view key) { return used.emplace_back(unique_account(key)); }
    // Reads one service directly, because store->get could itself move the item being looked at. A
    // read failure is reported as a test failure and then treated as no item, so the remaining
    // checks still run.
    std::optional<std::string> at(std::string_view service, const std::string& a) {
        auto r = backend->read(service, a);
        EXPECT_TRUE(r) << r.error().display();
        return r.value_or(std::nullopt);
    }

    std::shared_ptr<KeyringBackend> backend;
    std::optional<KeyringSecretStore> store;
    std::vector<std::string> used;
};

TEST_P(KeyringMove, GetAcrossTheFourStartingStates) {
    using O = std::optional<std::string>;
    struct Case {
        const char* what;
        // The first two are planted before the read; the other three are the answer and what each
        // service must hold afterwards. An empty optional means no item.
        O current, former;
        O got, current_after, former_after;
    };
    const Case cases[] = {
        {"current only", "cur", {}, "cur", "cur", {}},
        {"former only: moved", {}, "old", "old", "old", {}},
        {"both: former left alone", "cur", "old", "cur", "cur", "old"},
        {"neither", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // A new account per case keeps items left by one case out of the next.
        const std::string a = account("K");
        if (c.current) {
            ASSERT_TRUE(backend->write(keyring_service, a, *c.current));
        }
        if (c.former) {
            ASSERT_TRUE(backend->write(former_keyring_service, a, *c.former));
        }
        auto got = store->get(a);
        ASSERT_TRUE(got) << c.what << ": " << got.error().display();
        EXPECT_EQ(*got, c.got) << c.what;
        EXPECT_EQ(at(keyring_service, a), c.current_after) << c.what;
        EXPECT_EQ(at(former_keyring_service, a), c.former_after) << c.what;
        // For the moved item this second answer comes from the current service, as the former one
        // is empty by now; the caller must see no difference.
        EXPECT_EQ(store->get(a).value(), c.got) << c.what << " (second read)";
    }
}

// After set the former item is still there, hidden behind the current one. Remove must therefore
// clear both, or the next get would bring "old" back.
TEST_P(KeyringMove, SetWritesCurrentOnlyAndRemoveClearsBoth) {
    const std::string a = account("K");
    ASSERT_TRUE(backend->write(former_keyring_service, a, "old"));
    ASSERT_TRUE(store->set(a, "new"));
    EXPECT_EQ(at(keyring_service, a), "new");
    EXPECT_EQ(at(former_keyring_service, a), "old");
    ASSERT_TRUE(store->remove(a));
    EXPECT_EQ(at(keyring_service, a), std::nullopt);
    EXPECT_EQ(at(former_keyring_service, a), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Backends, KeyringMove,
                         ::testing::Values(BackendKind{"Fake", [] { return std::make_shared<FakeBackend>(); }},
                                           BackendKind{"Libsecret", libsecret_backend, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The real backend reads bytes, never a lossy text.
TEST(Libsecret, DataThatIsNotUtf8IsAFailure) {
    if (!have_keyring()) GTEST_SKIP() << "no Secret Service here; run under scripts/with-keyring.sh (sets QV_HAVE_KEYRING=1)";
    auto backend = libsecret_backend();
    KeyringSecretStore store(backend);
    const std::string a = unique_account("K");
    // Written through the backend to plant raw bytes; 0xff and 0xfe occur in no valid UTF-8 text.
    // The space after \xfe also ends the escape, which would otherwise swallow the "ba" of "bad"
    // as hex digits.
    ASSERT_TRUE(backend->write(keyring_service, a, "\xff\xfe bad"));
    auto r = store.get(a);
    (void)backend->remove(keyring_service, a);
    // The item is removed before the first assertion that could end the test, so a failure here
    // leaves nothing in the keyring.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
    // The store adds the operation's prefix and the backend supplies the rest.
    EXPECT_EQ(r.error().display(), "读取钥匙串失败: Data is not UTF-8 encoded");
}

// ---- Failure sequences (fake backend with injected failures) -------------

class KeyringFailures : public ::testing::Test {
protected:
    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
    // Built from fake, so it must stay declared after it: members are initialised in declaration
    // order.
    KeyringSecretStore store{fake};
    const std::string cur{keyring_service};
    const std::string old{former_keyring_service};
    Error locked = Error::invalid("Couldn't access platform secure storage: Collection is locked");
};

TEST_F(KeyringFailures, ReadFailureOfTheCurrentServiceDoesNotFallBack) {
    fake->items[{old, "c:K"}] = "old";
    fake->failures.emplace("read " + cur, locked);
    auto r = store.get("c:K");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(r.error().display(), "读取钥匙串失败: Couldn't access platform secure storage: Collection is locked");
    // One call in the log proves that the former service was not even asked, although it holds a
    // value.
    EXPECT_EQ(fake->calls, std::vector<std::string>{"read " + cur});
}

// The current service answers "no item" here, which is what sends get on to the former one. Its
// failure must reach the caller, not turn into "no item".
TEST_F(KeyringFailures, ReadFailureOfTheFormerServiceIsReturned) {
    fake->failures.emplace("read " + old, Error::invalid("Platform secure storage failure: boom"));
    auto r = store.get("c:K");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "读取钥匙串失败: Platform secure storage failure: boom");
}

TEST_F(KeyringFailures, FailedMoveStillAnswersAndKeepsTheFormerItem) {
    fake->items[{old, "c:K"}] = "old";
    fake->failures.emplace("write " + cur, locked);
    EXPECT_EQ(store.get("c:K").value(), "old");
    // No remove follows the failed write: deleting the former item now would destroy the only
    // copy.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"read " + cur, "read " + old, "write " + cur}));
    EXPECT_EQ(fake->items.count({old, "c:K"}), 1u);

    // Tried again on the next read; a failing delete of the former item is ignored.
    fake->failures.clear();
    // Now the write succeeds and only the delete fails. The value ends up under both services,
    // which is harmless because get stops at the current one.
    fake->failures.emplace("remove " + old, locked);
    EXPECT_EQ(store.get("c:K").value(), "old");
    EXPECT_EQ(fake->items.at({cur, "c:K"}), "old");
}

TEST_F(KeyringFailures, DeleteOrder) {
    struct Case {
        const char* what;
        // The operation and service that must fail, or null for none. The text is matched exactly
        // against the call log form, so it has to follow the service constants.
        const char* failing;
        std::vector<std::string> calls;
        std::string display;
    };
    const Case cases[] = {
        {"both deleted", nullptr, {"remove " + cur, "remove " + old}, ""},
        {"current fails: former untouched", "remove app.quorvane.desktop", {"remove " + cur},
         "删除钥匙串失败: Couldn't access platform secure storage: Collection is locked"},
        {"former fails: its failure is the result", "remove app.tavilex.desktop", {"remove " + cur, "remove " + old},
         "删除钥匙串失败: Couldn't access platform secure storage: Collection is locked"},
    };
    for (const auto& c : cases) {
        // The fake is shared by all cases, so the log and the failures of the previous one are
        // dropped first.
        fake->calls.clear();
        fake->failures.clear();
        if (c.failing) fake->failures.emplace(c.failing, locked);
        auto r = store.remove("c:K");
        EXPECT_EQ(fake->calls, c.calls) << c.what;
        // Success is shown as an empty string, which lets one comparison cover both outcomes.
        EXPECT_EQ(r ? std::string() : r.error().display(), c.display) << c.what;
    }
}

TEST_F(KeyringFailures, WriteFailureAndEmptyAttributes) {
    fake->failures.emplace("write " + cur, locked);
    auto w = store.set("c:K", "secret-value");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display(), "写入钥匙串失败: Couldn't access platform secure storage: Collection is locked");

    fake->calls.clear();
    EXPECT_EQ(store.get("").error().display(), "读取钥匙串失败: Attribute user is invalid: cannot be empty");
    EXPECT_EQ(store.set("", "v").error().display(), "写入钥匙串失败: Attribute user is invalid: cannot be empty");
    EXPECT_EQ(store.remove("").error().display(), "删除钥匙串失败: Attribute user is invalid: cannot be empty");
    // A NUL would cut the account short and name another item.
    EXPECT_FALSE(store.get(std::string_view("c:K\0x", 5)));
    // The log was cleared after the failed write, so an empty one shows that the attribute checks
    // refused all four calls before the backend was reached. The NUL case passes length 5 (c, :,
    // K, NUL, x) to keep the bytes after the NUL.
    EXPECT_TRUE(fake->calls.empty());
}

// ---- Memory store extras -------------------------------------------------

TEST(MemorySecretStore, InjectedFailureAndConcurrentUse) {
    MemorySecretStore m;
    m.fail_with(Error::invalid("写入钥匙串失败: test"));
    // The injected error comes back as given; the memory store adds no prefix of its own.
    EXPECT_EQ(m.set("a", "1").error().display(), "写入钥匙串失败: test");
    EXPECT_FALSE(m.get("a"));
    EXPECT_FALSE(m.remove("a"));
    m.fail_with(std::nullopt);

    std::vector<std::thread> threads;
    // Each thread prefixes its accounts with its own number, so the threads share the map and its
    // lock but no item, and the final count is exact.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&m, t] {
            for (int i = 0; i < 200; ++i) {
                std::string a = std::to_string(t) + ":" + std::to_string(i);
                (void)m.set(a, a);
                (void)m.get(a);
                if (i % 2) (void)m.remove(a);
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads store 200 items each, 800 in all, and remove the 100 with an odd i: 4 * 100 = 400
    // remain.
    EXPECT_EQ(m.items().size(), 400u);
}

// ---- No Secret Service: the keyring fails, it never falls back -----------

// In the child started by the test below (libsecret keeps its bus connection
// for the life of a process, so a process of its own is needed): one line per
// operation with its failure text, then exit before any test runs.
[[maybe_unused]] const bool no_bus_child = [] {
    // This runs during static initialisation in every start of the test binary, before main.
    // Without the variable it returns at once and the tests run as usual.
    if (std::getenv("QV_KEYRING_NO_BUS_CHILD") == nullptr) return false;
    KeyringSecretStore store;
    const std::string a = unique_account("K");
    auto g = store.get(a);
    auto s = store.set(a, "secret-value");
    auto r = store.remove(a);
    std::printf("%s\n%s\n%s\n", g ? "ok" : g.error().display().c_str(), s ? "ok" : s.error().display().c_str(),
                r ? "ok" : r.error().display().c_str());
    // _exit does not flush stdio, and output to a pipe is buffered, so without this the parent
    // would read nothing.
    std::fflush(stdout);
    _exit(0);
}();

// ---- A locked keyring: a read fails, it never answers "no item" ----------

// In a child with a keyring of its own (locking the shared one would lock it
// for every later test): stores an item, locks the default collection, reads
// through the store with no display for the unlock prompt, prints the result.
[[maybe_unused]] const bool locked_child = [] {
    if (std::getenv("QV_KEYRING_LOCKED_CHILD") == nullptr) return false;
    KeyringSecretStore store;
    const std::string a = unique_account("TOKEN");
    if (auto s = store.set(a, "secret-value"); !s) {
        std::printf("set: %s\n", s.error().display().c_str());
        _exit(0);
    }
    GError* e = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
    SecretCollection* def = svc ? secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT,
                                                                   SECRET_COLLECTION_NONE, nullptr, &e)
                                : nullptr;
    GList* which = g_list_append(nullptr, def);
    // The result is the number of collections locked, so 1 is the only good answer for a list of
    // one. It stays 0 when the service or its default collection could not be had.
    int locked = def ? secret_service_lock_sync(svc, which, nullptr, nullptr, &e) : 0;
    g_list_free(which);
    if (locked != 1) {
        std::printf("lock: %s\n", e ? e->message : "not locked");
        _exit(0);
    }
    // Three outcomes stay distinct in the output: a value, no item, or the failure text. The
    // parent accepts only the last, since "none" would mean that a locked item passes for a
    // missing one.
    auto g = store.get(a);
    std::printf("%s\n", g ? (*g ? "value" : "none") : g.error().display().c_str());
    std::fflush(stdout);
    _exit(0);
}();

TEST(Keyring, LockedCollectionIsAReadFailure) {
    if (!have_keyring()) GTEST_SKIP() << "no Secret Service here; run under scripts/with-keyring.sh (sets QV_HAVE_KEYRING=1)";
    // Resolved to a real path here, because the shell starts the binary later and /proc/self/exe
    // would then name the shell. The script receives the path as $0 and hands it to the inner
    // shell as $2; $1 there is the temporary home directory.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QV_KEYRING_LOCKED_CHILD", "1", 1);
        // As scripts/with-keyring.sh: a bus and an unlocked keyring of its own.
        const char* script =
            "d=$(mktemp -d); trap 'rm -rf \"$d\"' EXIT; "
            "dbus-run-session -- sh -c 'eval \"$(printf pw | HOME=\"$1\" XDG_DATA_HOME=\"$1\" "
            "gnome-keyring-daemon --unlock --components=secrets)\"; \"$2\"' sh \"$d\" \"$0\" 2>/dev/null";
        ::execl("/bin/sh", "sh", "-c", script, self.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec fails. It ends the forked copy at once, which would otherwise
        // go on running the tests as a second parent.
        _exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buf[4096];
    // Reads until end of file, which comes only when no write end is open any more; that is why
    // the parent closes its own first.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // An exact match, so the child must have stored and locked successfully and printed nothing
    // but this line.
    EXPECT_EQ(output, "读取钥匙串失败: Couldn't access platform secure storage: Collection is locked\n");
}

TEST(Keyring, FailsWithoutASessionBus) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        // The inherited bus address must be dropped, not just followed by a new one: with two
        // entries of the same name a lookup commonly finds the first, and the child would reach
        // the real bus.
        if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("DISPLAY=")) continue;
        env.emplace_back(v);
    }
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qv-no-bus");
    env.emplace_back("QV_KEYRING_NO_BUS_CHILD=1");
    std::vector<char*> envp;
    // Taken only after env is complete, since the pointers lead into its strings and a growing
    // vector would move them. The array ends with a null pointer, as exec requires.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // This works unresolved, unlike in the test above, because the spawned child is still this
    // program when it looks the link up.
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child before the exec, in this order: standard output becomes the
    // pipe, then the unused read end is closed.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno, hence the
    // comparison of rc with 0.
    int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    ASSERT_EQ(rc, 0);
    std::string output;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child leaves through _exit(0) in no_bus_child, so another status means it ended before
    // all three operations had reported.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // No fallback file, no silent success: each operation fails as unreachable.
    const std::string why = "钥匙串失败: Couldn't access platform secure storage: Could not connect: ";
    // The child prints one line each for get, set and remove. The first must open the output; the
    // other two are searched with a leading newline, so they match only at the start of a line. An
    // operation that succeeded would print "ok" and miss its match.
    EXPECT_TRUE(output.starts_with("读取" + why)) << output;
    EXPECT_NE(output.find("\n写入" + why), std::string::npos) << output;
    EXPECT_NE(output.find("\n删除" + why), std::string::npos) << output;
    // The value given to set must not leak into an error text.
    EXPECT_EQ(output.find("secret-value"), std::string::npos) << output;
}

}  // namespace
}  // namespace quorvane_core::secrets
