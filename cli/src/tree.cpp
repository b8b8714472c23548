/*
 * Builds the CLI11 command tree, adjusts the arguments before the parse and turns the result into
 * a Command value. A Tree registers its commands in its constructor, and CLI11 then writes a
 * command's options into its Slot. parse_command_line() first answers what CLI11 would treat
 * differently, such as a bare parent command or a value on a flag, then parses, then serves the
 * `help` commands, and last calls convert(). That order matters, since convert() expects a real
 * command to have been chosen.
 */
#include "tree.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "model/product.hpp"
#include "text/text.hpp"

namespace quorvane::cli {

namespace {

// The storage CLI11 writes into for one command, and its options, so that
// presence can be told apart from an empty value.
struct Slot {
    CLI::App* app = nullptr;
    std::string project, group, config, profile, tail, grep, script, version;
    bool json = false;
    bool cancel = false;
    // These pointers stay null on commands that lack the option, and given() reads null as not
    // given. Required options need no pointer, because a successful parse proves their presence.
    CLI::Option* config_opt = nullptr;
    CLI::Option* profile_opt = nullptr;
    CLI::Option* grep_opt = nullptr;
    CLI::Option* script_opt = nullptr;
    CLI::Option* version_opt = nullptr;

    // count() is how often the option appeared on the command line, so `--grep=` yields an empty
    // string while leaving the option out yields nullopt. Testing value.empty() instead would
    // merge the two.
    OptText given(CLI::Option* opt, const std::string& value) const {
        if (opt && opt->count() > 0) return value;
        return std::nullopt;
    }
};

// Options that take a value: their next argument is a value even when it
// starts with "-", which the pre-scan below must not mistake for an option.
constexpr std::array<std::string_view, 8> value_options = {"--project", "--group", "--config", "--profile",
                                                           "--tail",    "--grep",  "--script", "--version"};
constexpr std::array<std::string_view, 4> parents = {"project", "config", "profile", "group"};

// Owns the parser together with the storage it writes to. CLI11 keeps references to the strings
// and bools in the slots, so a Tree must stay at one address from build() until convert().
struct Tree {
    CLI::App root{"控制已经打开的 Quorvane 桌面应用", std::string(program_name)};
    Slot project_list, status, start, stop, restart, logs, config_list, profile_list, exec, forget, group_list,
        group_start, group_stop, group_restart, mcp;
    CLI::App* project = nullptr;
    CLI::App* config = nullptr;
    CLI::App* profile = nullptr;
    CLI::App* group = nullptr;
    // The `help` commands and the names given to each.
    std::vector<std::pair<CLI::App*, std::unique_ptr<std::vector<std::string>>>> helps;

    Tree() { build(); }
    // Deleting the copy also removes the implicit move, which would leave the CLI11 options bound
    // to the old object's slots.
    Tree(const Tree&) = delete;

    static void json(Slot& s) {
        // A flag given twice is refused like a repeated value option.
        s.app->add_flag("--json", s.json)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
    static void project_opt(Slot& s) {
        s.app->add_option("--project", s.project)->required()->type_name("PROJECT");
    }
    static void group_opt(Slot& s) { s.app->add_option("--group", s.group)->required()->type_name("GROUP"); }
    static void start_opts(Slot& s) {
        project_opt(s);
        s.config_opt = s.app->add_option("--config", s.config)->type_name("CONFIG");
        s.profile_opt = s.app->add_option("--profile", s.profile, "本次启动使用的 Spring Profile。省略时用启动配置里保存的值")
                            ->type_name("PROFILE");
        json(s);
    }

    Slot& sub(CLI::App* parent, Slot& s, std::string name, std::string description) {
        s.app = parent->add_subcommand(std::move(name), std::move(description));
        return s;
    }

    // CLI11 holds a reference to *names, so the vector lives on the heap: growing helps moves the
    // pointer but not the vector itself. The option is not required and takes several words, as in
    // `help group start`.
    void add_help(CLI::App* parent) {
        auto names = std::make_unique<std::vector<std::string>>();
        CLI::App* h = parent->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
        h->add_option("command", *names, "The subcommand whose help to print")->type_name("COMMAND");
        helps.emplace_back(h, std::move(names));
    }

    // Called after the parent's real commands are added, so `help` comes last among them. Exactly
    // one subcommand is then required, and `help` counts as one.
    void nested(CLI::App* parent) {
        add_help(parent);
        parent->require_subcommand(1);
    }

    void build() {
        root.set_version_flag("-V,--version", std::string(program_name) + " " + std::string(quorvane_core::model::product_version));

        project = root.add_subcommand("project", "查看已添加的项目");
        json(sub(project, project_list, "list", ""));
        nested(project);

        project_opt(sub(&root, status, "status", "查看运行状态"));
        json(status);

        start_opts(sub(&root, start, "start", "启动项目"));

        project_opt(sub(&root, stop, "stop", "停止项目"));
        json(stop);

        start_opts(sub(&root, restart, "restart", "重启项目"));

        project_opt(sub(&root, logs, "logs", "查看日志"));
        // Bound to a string so that parse_tail() judges the text as typed and CLI11's own number
        // conversion never comes into play. The default fills logs.tail when the option is left
        // out.
        logs.app->add_option("--tail", logs.tail)
            ->type_name("TAIL")
            ->default_val("200")
            ->check(CLI::Validator(
                [](std::string& value) {
                    return parse_tail(value) ? std::string() : "expected a whole number, got " + value;
                },
                "", "TAIL"));
        logs.grep_opt = logs.app->add_option("--grep", logs.grep)->type_name("GREP");
        json(logs);

        config = root.add_subcommand("config", "查看启动配置");
        project_opt(sub(config, config_list, "list", ""));
        json(config_list);
        nested(config);

        profile = root.add_subcommand("profile", "查看项目中的 Spring Profile");
        project_opt(sub(profile, profile_list, "list", "列出项目里可以切换的 Spring Profile"));
        json(profile_list);
        nested(profile);

        project_opt(sub(&root, exec, "exec", "执行 Node 项目 package.json 里的一次性脚本，不改变项目运行状态"));
        exec.script_opt =
            exec.app->add_option("--script", exec.script, "package.json 里的脚本名，例如 build")->type_name("SCRIPT");
        exec.config_opt =
            exec.app->add_option("--config", exec.config, "使用哪条启动配置里的 Node 路径和环境变量。省略时用默认配置")
                ->type_name("CONFIG");
        exec.version_opt =
            exec.app->add_option("--version", exec.version, "打包命令执行前写入的版本，例如 1.2.3。版本不变时不改文件")
                ->type_name("VERSION");
        exec.app->add_flag("--cancel", exec.cancel, "取消这个项目正在执行的脚本")
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        json(exec);

        project_opt(sub(&root, forget, "forget", "清除无法确认归属的运行记录，不会结束进程"));
        json(forget);

        group = root.add_subcommand("group", "同时启动或停止一组项目");
        json(sub(group, group_list, "list", "查看分组和成员"));
        group_opt(sub(group, group_start, "start", "按成员顺序启动分组里尚未运行的项目"));
        json(group_start);
        group_opt(sub(group, group_stop, "stop", "按相反顺序停止分组里正在运行的项目"));
        json(group_stop);
        group_opt(sub(group, group_restart, "restart", "先停止再启动分组里的项目"));
        json(group_restart);
        nested(group);

        sub(&root, mcp, "mcp", "通过标准输入输出提供 MCP 工具。桌面应用需要已经打开");

        nested(&root);
    }

    CLI::App* parent_named(std::string_view name) {
        for (CLI::App* p : {project, config, profile, group})
            if (p->get_name() == name) return p;
        return nullptr;
    }

    // The command chosen by the parse; after a successful parse it is always found.
    Command convert() const {
        // The tests run one after another and the last line takes what is left, so a command added
        // to build() needs its own line here or it would come back as Mcp. `help` never gets this
        // far, since parse_command_line() returns for it first.
        auto chosen = [](const Slot& s) { return s.app->parsed(); };
        if (chosen(project_list)) return ProjectList{project_list.json};
        if (chosen(status)) return Status{status.project, status.json};
        if (chosen(start)) return Start{start.project, start.given(start.config_opt, start.config),
                                        start.given(start.profile_opt, start.profile), start.json};
        if (chosen(stop)) return Stop{stop.project, stop.json};
        if (chosen(restart)) return Restart{restart.project, restart.given(restart.config_opt, restart.config),
                                            restart.given(restart.profile_opt, restart.profile), restart.json};
        // The validator has accepted the text, so it converts.
        if (chosen(logs)) return Logs{logs.project, parse_tail(logs.tail).value_or(200),
                                      logs.given(logs.grep_opt, logs.grep), logs.json};
        if (chosen(config_list)) return ConfigList{config_list.project, config_list.json};
        if (chosen(profile_list)) return ProfileList{profile_list.project, profile_list.json};
        if (chosen(exec)) return Exec{exec.project, exec.given(exec.script_opt, exec.script),
                                      exec.given(exec.config_opt, exec.config),
                                      exec.given(exec.version_opt, exec.version), exec.cancel, exec.json};
        if (chosen(forget)) return Forget{forget.project, forget.json};
        if (chosen(group_list)) return GroupList{group_list.json};
        if (chosen(group_start)) return GroupStart{group_start.group, group_start.json};
        if (chosen(group_stop)) return GroupStop{group_stop.group, group_stop.json};
        if (chosen(group_restart)) return GroupRestart{group_restart.group, group_restart.json};
        return Mcp{};
    }
};

// The help of a command with its full path in the usage line ("quorvane group").
std::string help_of(CLI::App* app) {
    // Walks up the parents and puts each name in front: for `group start` prev becomes "group",
    // then "quorvane group". help() adds the command's own name after it. For the root prev stays
    // empty.
    std::string prev;
    for (CLI::App* p = app->get_parent(); p; p = p->get_parent())
        prev = prev.empty() ? p->get_name() : p->get_name() + " " + prev;
    return app->help(prev);
}

// Matches the bare name only, so "--project=a" gives false. The list covers the options of all
// commands at once, because the scan does not know which command was chosen.
bool is_value_option(std::string_view arg) {
    for (auto o : value_options)
        if (arg == o) return true;
    return false;
}

}  // namespace

// Both the --tail validator and convert() use this, so what one accepts the other can read. "+5"
// gives 5, and 18446744073709551616, one more than 64 bits hold, gives nullopt.
std::optional<uint64_t> parse_tail(std::string_view text) {
    return quorvane_core::text::parse_u64(text, /*plus=*/true);
}

// The requires test is made at compile time for each alternative of Command, so one without a json
// member answers false and needs no case of its own.
bool json_mode(const Command& command) {
    return std::visit(
        [](const auto& c) {
            if constexpr (requires { c.json; }) return c.json;
            else return false;
        },
        command);
}

ParseOutcome parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Tree tree;
    auto usage = [&](const std::string& text) {
        err << text << "\nRun with --help for more information.\n";
        return ParseOutcome(2);
    };

    // A bare command that needs a nested one shows its help, as a failure.
    // Exact, since the root takes no options before the command.
    if (argc <= 1) {
        err << tree.root.help();
        return 2;
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (!quorvane_core::text::is_valid_utf8(a))
            return usage("argument " + std::to_string(i) + " is not valid UTF-8");
        args.emplace_back(a);
    }
    // Only a lone parent name is caught here. `group --json` has two arguments and goes to the
    // parser, which reports an error.
    if (args.size() == 1)
        if (CLI::App* p = tree.parent_named(args[0])) {
            err << help_of(p);
            return 2;
        }

    // CLI11 accepts "--json=true" and refuses "--project=": a flag takes no
    // value, while an empty value after "=" is a value.
    std::vector<std::string> fixed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (is_value_option(a)) {
            fixed.push_back(a);
            // Copying the value here keeps it from being read as an option, so `--grep --json=1`
            // passes. With nothing left the name goes in alone: CLI11 then refuses `--project` for
            // its missing value but takes a lone `--version` as the root's flag.
            if (i + 1 < args.size()) fixed.push_back(args[++i]);
            continue;
        }
        if (a.starts_with("--json=") || a.starts_with("--cancel="))
            return usage("The flag " + a.substr(0, a.find('=')) + " does not take a value");
        // "--grep=" becomes "--grep" followed by an empty entry. "--project=a=" ends with "=" too,
        // but "--project=a" is no option name, so it passes unchanged.
        if (a.size() > 2 && a.ends_with("=") && is_value_option(std::string_view(a).substr(0, a.size() - 1))) {
            fixed.push_back(a.substr(0, a.size() - 1));
            fixed.emplace_back();
            continue;
        }
        fixed.push_back(a);
    }

    try {
        std::reverse(fixed.begin(), fixed.end());  // CLI11 takes the arguments from the back
        tree.root.parse(fixed);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return tree.root.exit(e, out, err);  // help or version asked for
        // Writes the message; CLI11's own nonzero code is dropped in favour of 2.
        tree.root.exit(e, out, err);
        return 2;
    }

    // Each listed word goes one level down: `help group start` walks from the root to group to
    // start, and `group help start` begins at group. This has to come before convert(), which has
    // no case for `help`.
    for (auto& [h, names] : tree.helps) {
        if (!h->parsed()) continue;
        CLI::App* target = h->get_parent();
        for (const auto& n : *names) {
            CLI::App* next = nullptr;
            try {
                next = target->get_subcommand(n);
            } catch (const CLI::OptionNotFound&) {
            }
            // `help` exists under each parent, so the lookup finds it and the name itself has to
            // be refused.
            if (!next || n == "help") return usage("The subcommand " + n + " was not found");
            target = next;
        }
        out << help_of(target);
        return 0;
    }
    return Cli{tree.convert()};
}

}  // namespace quorvane::cli
