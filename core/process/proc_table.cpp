/*
 * Passes each question straight to the platform layer; the table itself holds no state, so a new
 * instance answers just as an older one would.
 */
#include "process/proc_table.hpp"

#include "platform/process.hpp"

namespace quorvane_core::process {

bool ProcTable::running(uint32_t pid) const { return platform::imp::pid_running(pid); }

std::string ProcTable::marker(uint32_t pid) const { return platform::imp::start_marker(pid); }

bool ProcTable::group_alive(uint32_t pgid) const { return platform::imp::group_alive(pgid); }

std::shared_ptr<const ProcTable> system_proc_table() { return std::make_shared<const ProcTable>(); }

}  // namespace quorvane_core::process
