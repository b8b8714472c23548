#pragma once
// The login item on Linux: an XDG autostart entry, "Quorvane.desktop" in
// $XDG_CONFIG_HOME/autostart, whose Exec line starts the program with
// "--autostart".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quorvane_desktop_lib {

// $XDG_CONFIG_HOME when set and absolute, else <home>/.config.
quorvane_core::Result<std::filesystem::path> config_home();

class LoginItem {
public:
    // `autostart_dir` holds the entry; `exe` is what its Exec line starts.
    LoginItem(std::filesystem::path autostart_dir, std::filesystem::path exe);
    // The entry for this user and this program.
    static quorvane_core::Result<LoginItem> for_current_user();

    // The entry exists, is neither Hidden nor switched off for GNOME, and
    // its Exec line starts this program (`exe`, or a link to it).
    bool is_enabled() const;
    quorvane_core::Status enable() const;
    // Removing an absent entry is no failure.
    quorvane_core::Status disable() const;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path dir_, file_, exe_;
};

// The entry's text for a program at `exe`.
std::string login_item_text(const std::filesystem::path& exe);

// The program an entry's Exec value starts (its first argument, with the key
// file's and the Exec line's quoting undone); none when there is none.
std::optional<std::string> exec_program(std::string_view exec_value);

}  // namespace quorvane_desktop_lib
