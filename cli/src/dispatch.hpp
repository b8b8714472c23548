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

Result<model::ProjectView> find_project(const Client& client, std::string_view text);
Result<model::GroupView> find_group(const Client& client, std::string_view text);
// None, without a request, when no text or a blank one was given.
Result<std::optional<std::string>> resolve_config(const Client& client, std::string_view project_id,
                                                  const cli::OptText& text);

// Every command but mcp (which the entry runs itself).
quorvane_core::Status run(cli::Cli cli, std::ostream& out);
// The same with a client already made (tests and benchmarks).
quorvane_core::Status run_with(const Client& client, cli::Command command, std::ostream& out);

}  // namespace quorvane
