#pragma once
// The escape sequences a terminal acts on without showing them. A child's
// output keeps them even into a pipe (Maven's colours, npm's window title);
// a stored line holds none of them, and never a lone ESC either: the log
// view would show it as a box, a copied line would carry it into a terminal.

#include <string>

namespace quorvane_core::logs {

inline constexpr char esc = '\x1b';

// Drops from `text`: CSI (ESC '[', parameter bytes 0x30-0x3F, intermediate
// bytes 0x20-0x2F, one final byte 0x40-0x7E), colour codes above all; OSC
// (ESC ']' up to BEL or ESC '\\'), window titles and hyperlinks, whose visible
// text stays; DCS, SOS, PM and APC (ESC 'P', 'X', '^', '_' up to ESC '\\');
// ESC, intermediate bytes 0x20-0x2F and one final byte 0x30-0x7E (a character
// set chosen, ESC '(' 'B'); any other ESC with the one ASCII byte after it.
// A sequence cut short by the end of the text goes too. Before a byte above
// 0x7F only the ESC goes: the character it begins stays whole.
void drop_escapes(std::string& text);

}  // namespace quorvane_core::logs
