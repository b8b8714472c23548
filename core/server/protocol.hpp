#pragma once
// The control protocol without the transport: who is admitted, how targets,
// queries and bodies are read, which engine operation a route calls, and the
// JSON envelope with its status. Pure functions over texts, so the rules can
// be checked without a socket.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/operations.hpp"

namespace quorvane_core::server {

// Body of the start and restart routes.
struct StartRequest {
    std::optional<std::string> config_id;
    std::optional<std::string> spring_profile;  // present-but-empty means "no profile for this start"
    bool operator==(const StartRequest&) const = default;
};

// Body of the script-run route.
struct ExecRequest {
    std::string script;
    std::optional<std::string> config_id;
    std::optional<std::string> version;
    bool operator==(const ExecRequest&) const = default;
};

// Status and compact JSON body of one answer.
struct Reply {
    unsigned status = 200;
    std::string body;
};

inline constexpr std::string_view content_type = "application/json; charset=utf-8";
inline constexpr std::size_t body_cut = 1'000'000;  // reading stops once this much is held
inline constexpr std::size_t body_piece = 4096;

StartRequest start_request(std::string_view body);
ExecRequest exec_request(std::string_view body);

// "+" becomes a blank, then %XX becomes its byte, then lossy UTF-8.
std::string decode(std::string_view component);
// Later duplicates replace earlier ones; keys are case-sensitive.
std::map<std::string, std::string> parse_query(std::string_view query);
// Optional single "+", then ASCII digits fitting 64 bits; anything else is none.
std::optional<uint64_t> parse_u64(std::string_view text);
// Exactly 32 ASCII hex digits of either case, else NotFound.
Status check_id(std::string_view segment);

// True when any of the Authorization values, trimmed, equals "Bearer <token>".
// Compared in constant time so the answer time tells nothing of the token.
bool authorized(const std::vector<std::string_view>& authorization_values, std::string_view token);

Reply unauthorized();
Reply failure(const Error& e);
unsigned status_of(ErrorKind kind);

// Routes one admitted request. `method` is the raw token (any case), `target`
// the request target as sent, `body` the decoded body text. Faults raised
// inside (an engine or JSON exception) are answered as 400, never thrown.
Reply route(std::string_view method, std::string_view target, std::string_view body, model::Operations& ops);

}  // namespace quorvane_core::server
