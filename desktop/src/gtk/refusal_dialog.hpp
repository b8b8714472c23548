#pragma once
// A start-up that is refused (a damaged, read-only or locked database, a
// full disk) says why in a message dialog too: started from a menu or at
// login, nobody reads standard error.

#include <string>

namespace quorvane_desktop_lib {

// Prints the text to standard error and, with a display and outside test
// automation (where nobody would close it), shows it in a modal error
// dialog until it is closed; the program's stop signals are still handled
// while it waits (the caller ends the program on them).
// gtk_init must have succeeded when `with_window`.
void report_refused_start(const std::string& text, bool with_window);

}  // namespace quorvane_desktop_lib
