#pragma once
// The parsed command line: exactly one command with the fields its options
// fill. Texts hold what was typed (no trimming); an optional text is absent
// when its option was not given.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvane::cli {

using OptText = std::optional<std::string>;

struct ProjectList { bool json = false; };
struct Status { std::string project; bool json = false; };
struct Start { std::string project; OptText config; OptText profile; bool json = false; };
struct Stop { std::string project; bool json = false; };
struct Restart { std::string project; OptText config; OptText profile; bool json = false; };
struct Logs { std::string project; uint64_t tail = 200; OptText grep; bool json = false; };
struct ConfigList { std::string project; bool json = false; };
struct ProfileList { std::string project; bool json = false; };
struct Exec {
    std::string project;
    OptText script;
    OptText config;
    OptText version;
    bool cancel = false;
    bool json = false;
};
struct Forget { std::string project; bool json = false; };
struct GroupList { bool json = false; };
struct GroupStart { std::string group; bool json = false; };
struct GroupStop { std::string group; bool json = false; };
struct GroupRestart { std::string group; bool json = false; };
struct Mcp {};

// In the order of the root's help.
using Command = std::variant<ProjectList, Status, Start, Stop, Restart, Logs, ConfigList, ProfileList, Exec,
                             Forget, GroupList, GroupStart, GroupStop, GroupRestart, Mcp>;

struct Cli {
    Command command;
};

// True when the command was given --json (never for mcp).
bool json_mode(const Command& command);

}  // namespace quorvane::cli
