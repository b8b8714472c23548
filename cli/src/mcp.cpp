#include "mcp.hpp"

namespace quorvane::mcp {

int run_stdio() { return 0; }

}  // namespace quorvane::mcp
