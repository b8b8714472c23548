#pragma once
// Following a package script that runs inside the desktop: print its output
// as it comes, notice its end and turn the outcome into success or failure.

#include <chrono>
#include <iosfwd>

#include "model/operations.hpp"
#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane {

inline constexpr std::size_t script_page_lines = 2000;  // the desktop's page limit
inline constexpr std::chrono::milliseconds script_poll_pause{200};

// opening_line: print "正在执行 {name} 的 {script}" first (after a start, not
// after a cancel). In JSON mode only the final success envelope is printed;
// failures are returned for the caller to print.
quorvane_core::Status wait_script(quorvane_core::model::Operations& ops,
                                  const quorvane_core::model::ProjectView& project, bool json, bool opening_line,
                                  std::ostream& out, std::chrono::milliseconds pause = script_poll_pause);

}  // namespace quorvane
