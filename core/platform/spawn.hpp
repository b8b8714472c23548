#pragma once
// Starting child processes without a shell: posix_spawn of an absolute path
// resolved against the child's own PATH, a new process group, default signal
// dispositions, an empty mask and every inherited descriptor >= 3 closed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "error/error.hpp"
#include "platform/fd.hpp"

namespace quorvane_core::platform {

namespace fs = std::filesystem;

enum class Stdio { Null, Pipe };

struct SpawnOptions {
    std::string program;  // absolute, relative with "/", or a bare name looked up in PATH
    std::vector<std::string> args;  // without argv[0]
    // Applied over the inherited environment in order; a later entry with the
    // same key replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> env;
    fs::path cwd;  // empty: the application's own
    Stdio out = Stdio::Null;
    Stdio err = Stdio::Null;
    bool new_group = true;  // the child leads a new process group
    // The child leads a new session (and so a new group) without a
    // controlling terminal: a login shell in a mere background group of our
    // terminal would stop itself on reading it. Takes the place of new_group.
    bool new_session = false;
    // A descriptor of ours the child gets as its descriptor 3 (a lock it
    // takes over); -1 for none.
    int pass_fd = -1;
};

struct Child {
    pid_t pid = 0;
    Fd out;  // read ends (close-on-exec), invalid unless Stdio::Pipe
    Fd err;
};

// The PATH value the child will see: the last "PATH" entry of `env`, else the
// application's own PATH.
std::string child_path(const SpawnOptions& opts);

// A program containing "/" is returned as is; a bare name is looked up in
// `path_value` (empty and relative entries against `cwd`); the first regular
// executable file wins. Io(ENOENT) when nothing is found.
Result<std::string> resolve_program(std::string_view program, std::string_view path_value,
                                    const fs::path& cwd);

// Io(errno) when the program cannot be found or started.
Result<Child> spawn(const SpawnOptions& opts);

struct ExitStatus {
    std::optional<int> code;  // only for a normal exit
    int signal = 0;           // the terminating signal, 0 otherwise
};

// waitpid on exactly this pid, retried on EINTR.
Result<ExitStatus> wait_child(pid_t pid);

struct Captured {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;  // the child was killed after the time-out
};

// Runs a child with null stdin, collects both outputs without deadlock and
// waits for it. With a time-out, one deadline bounds the whole call: reading,
// and the wait for a child that closed its outputs but lingers. When it passes
// the child's group is killed (the child alone when it leads none) and
// `timed_out` is set; a child that had already exited keeps its exit status,
// with what was read so far (a background job may hold its pipes). A failure
// to poll or read is returned as the system's error after the child is killed.
Result<Captured> run_capture(SpawnOptions opts,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace quorvane_core::platform
