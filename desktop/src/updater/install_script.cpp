// The script text, generated from resources/linux-update.sh by the build.

#include "updater/install_script.hpp"

namespace quorvane_desktop_lib::updater {

namespace {
constexpr char script_bytes[] = {
#include "linux_update_script.inc"
};
}  // namespace

std::string_view install_script_text() { return {script_bytes, sizeof script_bytes}; }

}  // namespace quorvane_desktop_lib::updater
