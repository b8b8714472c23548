#pragma once
// Starts the test host as the end-to-end tests need it: a real child whose
// HOME, data and config directories are the test's own, so it never touches
// the user's, with its output in files the test can show when it fails.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorvane_test {

struct HostDirs {
    std::filesystem::path home;  // HOME; XDG_CONFIG_HOME is its .config
    std::filesystem::path data;  // XDG_DATA_HOME
    std::filesystem::path out, err;
};

// The host's pid, or -1 when it could not be started (`rc` says why).
inline pid_t spawn_test_host(const char* program, const HostDirs& dirs, const std::vector<std::string>& args,
                             const std::vector<std::string>& extra_env, int& rc) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        if (kv.starts_with("HOME=") || kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("XDG_CONFIG_HOME="))
            continue;
        env_text.emplace_back(kv);
    }
    env_text.push_back("HOME=" + dirs.home.string());
    env_text.push_back("XDG_DATA_HOME=" + dirs.data.string());
    env_text.push_back("XDG_CONFIG_HOME=" + (dirs.home / ".config").string());
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());

    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, dirs.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, dirs.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    rc = posix_spawn(&pid, program, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace quorvane_test
