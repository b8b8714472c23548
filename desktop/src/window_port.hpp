#pragma once
// What the named commands need of the window itself: the open dialog, the
// move-drag and the login item. The window shell implements it; the tests
// fake it. Called on the window's thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "login_item.hpp"

namespace quorvane_desktop_lib {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogRequest {
    std::string title;
    bool directory = false;
    bool multiple = false;  // the page asks for one path only
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};

class WindowPort {
public:
    virtual ~WindowPort() = default;
    // Shows the open dialog; `picked` gets the chosen path, or none when it
    // was cancelled, on the window's thread and perhaps after this returns.
    virtual void open_dialog(const OpenDialogRequest& request,
                             std::function<void(std::optional<std::string>)> picked) = 0;
    // Moves the window with the pointer, continuing the press that began it.
    virtual void begin_drag() = 0;
    // The application's own login item for this user.
    virtual quorvane_core::Result<LoginItem> login_item() = 0;
};

}  // namespace quorvane_desktop_lib
