#pragma once
// The process table as the engine asks it: liveness, start markers and group
// membership. Tests substitute it to force an unreadable marker or entry.

#include <cstdint>
#include <memory>
#include <string>

namespace quorvane_core::process {

class ProcTable {
public:
    virtual ~ProcTable() = default;
    // True when the process exists and is not a zombie (true when unsure).
    virtual bool running(uint32_t pid) const;
    // Opaque start marker; empty when it cannot be read.
    virtual std::string marker(uint32_t pid) const;
    // True when any member of the group, zombies excluded, is alive.
    virtual bool group_alive(uint32_t pgid) const;
};

std::shared_ptr<const ProcTable> system_proc_table();

}  // namespace quorvane_core::process
