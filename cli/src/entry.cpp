#include "entry.hpp"

#include <ostream>

#include "dispatch.hpp"
#include "mcp.hpp"
#include "output.hpp"
#include "tree.hpp"

namespace quorvane {

int entry(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    auto parsed = cli::parse_command_line(argc, argv, out, err);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    cli::Cli command = std::move(std::get<cli::Cli>(parsed));

    // mcp reads no discovery file; its loop reports its own failures.
    if (std::holds_alternative<cli::Mcp>(command.command)) return mcp::run_stdio();

    bool json = cli::json_mode(command.command);
    auto result = run(std::move(command), out);
    if (!result) {
        std::string text = result.error().display();
        if (json) output::failure_envelope(out, text);
        else err << text << '\n';
        out.flush();
        err.flush();
        return 1;
    }
    // Output that could not be written (a reader that went away) is a failure,
    // but there is nobody left to tell.
    out.flush();
    return out ? 0 : 1;
}

}  // namespace quorvane
