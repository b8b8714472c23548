/*
 * Tries a tool once before a run starts and turns the result into success or an error text for the
 * user. Each check is a ToolRun: begin() answers from the cache or spawns the child, finish()
 * waits for it and stores a pass. The Java and single-tool checks call the two back to back, while
 * the Node check begins its children before it waits for either. Calls given the same
 * ToolCheckCache share its map, which a mutex guards.
 */
#include "engine/tool_check.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/platform.hpp"
#include "platform/spawn.hpp"

namespace quorvane_core::engine {

namespace {

bool not_found(const Error& e) { return e.kind == ErrorKind::Io && e.os_error == ENOENT; }

enum class Outcome { Ok, NotFound, SpawnFailed, Failed };

// stat follows symbolic links, so the stamp is the target's: pointing a link at another
// installation changes it.
std::optional<ToolCheckCache::Stamp> stamp_of(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return ToolCheckCache::Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                 static_cast<uint64_t>(st.st_size),
                                 static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// One tool check: begun (spawned, or answered by the cache), then finished
// (waited for), so that two checks can run at once.
class ToolRun {
public:
    ToolRun(std::string program, std::string arg, std::optional<std::string> path, ToolCheckCache* cache)
        : cache_(cache) {
        opts_.program = std::move(program);
        opts_.args = {std::move(arg)};
        if (path) opts_.env.emplace_back("PATH", std::move(*path));
    }
    // Two copies would wait for the same pid, so a ToolRun stays where it was built.
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    // A begun check is always finished: no child is left unreaped.
    ~ToolRun() { (void)finish(); }

    // Runs the tool with null stdio (an undrained pipe could block it).
    void begin() {
        if (cache_) {
            std::string path = platform::child_path(opts_);
            if (auto file = platform::resolve_program(opts_.program, path, {}))
                if (auto stamp = stamp_of(*file)) {
                    // Key and stamp are taken before the spawn: if the file is replaced while the
                    // check runs, the pass is stored under the old stamp and the next lookup
                    // misses.
                    key_ = ToolCheckCache::Key{*file, opts_.args[0], std::move(path)};
                    stamp_ = *stamp;
                    if (cache_->passed(*key_, *stamp_)) {
                        // A hit leaves pid_ at 0, so finish() returns Ok without waiting.
                        outcome_ = Outcome::Ok;
                        return;
                    }
                }
        }
        // With a cache, a program that could not be resolved or stamped lands here too; key_ is
        // then empty and a pass is not stored.
        auto child = platform::spawn(opts_);
        if (!child) {
            spawn_error_ = child.error();
            outcome_ = not_found(spawn_error_) ? Outcome::NotFound : Outcome::SpawnFailed;
            return;
        }
        pid_ = child->pid;
    }

    // Clearing pid_ makes a second call, such as the destructor's after an explicit finish(),
    // return the stored outcome instead of waiting for a child already reaped.
    Outcome finish() {
        if (pid_ > 0) {
            auto st = platform::wait_child(pid_);
            pid_ = 0;
            outcome_ = st && st->code == 0 ? Outcome::Ok : Outcome::Failed;
            if (outcome_ == Outcome::Ok && cache_ && key_) cache_->remember(std::move(*key_), *stamp_);
        }
        return outcome_;
    }

    const Error& spawn_error() const { return spawn_error_; }

private:
    platform::SpawnOptions opts_;
    ToolCheckCache* cache_;
    std::optional<ToolCheckCache::Key> key_;
    std::optional<ToolCheckCache::Stamp> stamp_;
    pid_t pid_ = 0;
    Outcome outcome_ = Outcome::Failed;
    Error spawn_error_;
};

// The plan's PATH replaces the application's, the two are not joined; with neither, ToolRun adds
// no PATH entry.
std::optional<std::string> tool_path(const launch::EnvList& plan_env, const std::optional<std::string>& app_path) {
    std::optional<std::string> path = launch::env_value(plan_env, "PATH");
    return path ? path : app_path;
}

Status tool_status(ToolRun& run, std::string_view program, std::string_view not_found_text) {
    switch (run.finish()) {
    case Outcome::Ok: return {};
    case Outcome::NotFound: return fail(Error::invalid(std::string(not_found_text)));
    case Outcome::SpawnFailed:
        return fail(Error::invalid("检查 " + std::string(program) + " 失败: " + run.spawn_error().display()));
    case Outcome::Failed: return fail(Error::invalid(std::string(program) + " 无法执行"));
    }
    return {};
}

}  // namespace

// An outdated stamp is a miss; the old entry stays until remember() overwrites it or clears the
// map.
bool ToolCheckCache::passed(const Key& key, const Stamp& stamp) const {
    std::lock_guard hold(mu_);
    auto it = passed_.find(key);
    return it != passed_.end() && it->second == stamp;
}

void ToolCheckCache::remember(Key key, Stamp stamp) {
    std::lock_guard hold(mu_);
    // At the cap the whole map goes, not one entry: a 65th key leaves just itself, while renewing
    // a key already held drops nothing. A lost entry costs one more run of the tool.
    if (passed_.size() >= max_entries && !passed_.contains(key)) passed_.clear();
    passed_.insert_or_assign(std::move(key), stamp);
}

Status check_java(const launch::LaunchPlan& plan, const std::optional<std::string>& app_path,
                  ToolCheckCache* cache) {
    std::string java;
    if (platform::looks_like_java(plan.program)) {
        java = plan.program;
    } else if (auto home = launch::env_value(plan.env, "JAVA_HOME")) {
        // A JAVA_HOME that yields no java is an error at once; there is no fallback to the java on
        // PATH.
        auto found = platform::java_in_home(*home);
        if (!found) return fail(Error::invalid("JDK 路径无效: " + *home));
        java = found->string();
    } else {
        java = "java";
    }
    ToolRun run(java, "-version", app_path, cache);
    run.begin();
    switch (run.finish()) {
    case Outcome::Ok: return {};
    case Outcome::NotFound:
        return fail(Error::invalid("未找到可用的 java。请安装 JDK，或在启动配置里填写 JDK 路径。"));
    case Outcome::SpawnFailed: return fail(Error::invalid("检查 JDK 失败: " + run.spawn_error().display()));
    case Outcome::Failed: return fail(Error::invalid("JDK 无法执行: " + java + " -version"));
    }
    return {};
}

Status ensure_tool(std::string_view program, std::string_view arg, const launch::EnvList& plan_env,
                   std::string_view not_found_text, const std::optional<std::string>& app_path,
                   ToolCheckCache* cache) {
    ToolRun run(std::string(program), std::string(arg), tool_path(plan_env, app_path), cache);
    run.begin();
    return tool_status(run, program, not_found_text);
}

Status ensure_node(const launch::LaunchPlan& plan, bool node_path_configured,
                   const std::optional<std::string>& app_path, ToolCheckCache* cache) {
    bool bun = std::filesystem::path(plan.program).filename() == "bun";
    std::optional<std::string> path = tool_path(plan.env, app_path);
    std::optional<ToolRun> node;
    if (node_path_configured || !bun) {
        node.emplace("node", "-v", path, cache);
        node->begin();
    }
    // The package manager's check runs beside node's: each costs a process
    // start, npm's a whole Node start-up.
    ToolRun manager(plan.program, "--version", path, cache);
    manager.begin();
    if (node) {
        auto ok = tool_status(*node, "node",
                              "未找到可用的 node。请安装 Node.js，确认 nvm 或 fnm 中已有对应版本，或在启动配置里填写 Node 路径。");
        // Returning here destroys manager, whose destructor waits for its child: node's failure is
        // reported only after the package manager has exited, and a pass of the latter is still
        // cached.
        if (!ok) return ok;
    }
    return tool_status(manager, plan.program,
                       "未找到 " + plan.program + "。请安装该包管理器，或确认它在 PATH 中。");
}

// A missing program gets advice on what to install; other errors keep their own text, so an Io
// error 13 ends in "Permission denied (os error 13)".
Error map_spawn_error(const Error& e, std::string_view program) {
    if (not_found(e))
        return Error::invalid("未找到启动程序 " + std::string(program) +
                              "。请安装对应构建工具，或在项目中加入可执行的 Wrapper。");
    return Error::invalid("启动失败: " + e.display());
}

}  // namespace quorvane_core::engine
