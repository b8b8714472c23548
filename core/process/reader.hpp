#pragma once
// The thread that carries one output stream of a child into a callback.

#include <functional>
#include <span>
#include <string>

#include "logs/line_reader.hpp"
#include "platform/fd.hpp"

namespace quorvane_core::process {

// Lines arrive in batches (everything one read completed) so the receiver can
// take its locks once per batch instead of once per line. The strings stay
// the reader's and are reused by its next read; the receiver copies what it keeps.
using LinesCallback = std::function<void(std::string_view stream, std::span<std::string> lines)>;
// The same batches as views of the read (see logs::LineChunk), which spares a
// copy of every line and lets the receiver scan a whole read at once.
using ChunkCallback = std::function<void(std::string_view stream, const logs::LineChunk& chunk)>;

// Starts the thread "quorvane-{stream}", which hands every line read from
// `fd` to `on_lines` until the end of the stream or a read error, then closes
// the fd. When the thread cannot be created the fd is closed unread.
bool spawn_reader(platform::Fd fd, std::string stream, ChunkCallback on_chunk);
bool spawn_reader(platform::Fd fd, std::string stream, LinesCallback on_lines);

}  // namespace quorvane_core::process
