/*
 * Supplies the application's fixed settings and two values taken from the environment. The
 * settings form one constant record whose page addresses depend on the kind of build, while the
 * environment is looked up again on each call.
 */
#include "app_context.hpp"

#include <cstdlib>

#include "model/product.hpp"
#include "paths/paths.hpp"

namespace quorvane_desktop_lib {

namespace qc = quorvane_core;

namespace {

// Each program compiles this file with its own QV_DEV_PAGE (see
// desktop/app.cmake): release builds never define it.
#if QV_DEV_PAGE
constexpr bool from_dev_server = true;
#else
constexpr bool from_dev_server = false;
#endif

}  // namespace

const AppContext& build_app_context() {
    // Built once, on the first call, even if several threads arrive together; callers share the
    // same record.
    static const AppContext ctx{
        .product = qc::model::product_name,
        .version = qc::model::product_version,
        .identifier = qc::paths::app_dir_name,
        .description = "Quorvane 桌面应用",
        .package = "quorvane-desktop",
        .csp = "default-src 'self'; style-src 'self' 'unsafe-inline'",
        .scheme = "quorvane",
        .page_origin = from_dev_server ? dev_page_origin : "quorvane://localhost/",
        .page_url = from_dev_server ? dev_page_origin : "quorvane://localhost/index.html",
        .page_from_dev_server = from_dev_server,
        .default_width = 1200,
        .default_height = 800,
        .min_width = 960,
        .min_height = 640,
    };
    return ctx;
}

std::string site_url() {
    // A variable that is set but empty counts as unset.
    if (const char* s = std::getenv("QUORVANE_SITE_URL"); s && *s) return s;
    return QV_SITE_URL;
}

bool automation_mode() {
    const char* v = std::getenv("QUORVANE_AUTOMATION");
    // Only the exact text "1" switches it on; "true" does not.
    return v && std::string_view(v) == "1";
}

}  // namespace quorvane_desktop_lib
