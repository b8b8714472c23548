#pragma once
// The application's fixed configuration: identity, the main window, the
// page's content security policy and the maker's site. Compiled in; nothing
// is read from disk and nothing changes while the program runs.

#include <string>
#include <string_view>

namespace quorvane_desktop_lib {

struct AppContext {
    std::string_view product;      // also the window and page title
    std::string_view version;
    std::string_view identifier;   // data folder and keyring service
    std::string_view description;
    std::string_view package;
    std::string_view csp;          // sent with every page response
    std::string_view scheme;       // the page's own URI scheme
    std::string_view page_origin;  // scheme://host/ of every page address
    std::string_view page_url;
    bool page_from_dev_server;     // a development build: the page is not embedded
    int default_width, default_height;
    int min_width, min_height;
};

// The page's development server (desktop/web: `npm run dev`), which a
// development build (CMake option QV_DEV_PAGE) shows instead of the embedded
// page, so that a change to the page needs no new build of the program.
inline constexpr std::string_view dev_page_origin = "http://127.0.0.1:1420/";

const AppContext& build_app_context();

// The maker's site, an https address without a path: QUORVANE_SITE_URL when
// set, else the build's default.
std::string site_url();

// True when the application runs under test automation (QUORVANE_AUTOMATION=1).
bool automation_mode();

}  // namespace quorvane_desktop_lib
