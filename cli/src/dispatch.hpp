#pragma once
// Carrying out one parsed command against the running desktop: connect,
// resolve names, make the requests in order, print the result. Prints
// nothing on failure; the caller reports the returned error.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "cli.hpp"
#include "client/client.hpp"
#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane {

namespace model = quorvane_core::model;
using quorvane_core::Result;
using quorvane_core::client::Client;
using quorvane_core::model::Operations;

Result<model::ProjectView> find_project(Operations& ops, std::string_view text);
Result<model::GroupView> find_group(Operations& ops, std::string_view text);
// None, without a request, when no text or a blank one was given.
Result<std::optional<std::string>> resolve_config(Operations& ops, std::string_view project_id,
                                                  const cli::OptText& text);

// Every command but mcp (which the entry runs itself).
quorvane_core::Status run(cli::Cli cli, std::ostream& out);
// The same against operations already at hand (a client already made, in
// tests and benchmarks).
quorvane_core::Status run_with(Operations& ops, cli::Command command, std::ostream& out);

}  // namespace quorvane
