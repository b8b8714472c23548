#pragma once
// The Linux install script (resources/linux-update.sh, embedded at build time).

#include <string_view>

namespace quorvane_desktop_lib::updater {

std::string_view install_script_text();

}  // namespace quorvane_desktop_lib::updater
