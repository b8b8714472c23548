#include "shell.hpp"

#include <cstdio>
#include <cstdlib>

#include "app_context.hpp"
#include "assets.hpp"
#include "bridge_protocol.hpp"
#include "commands.hpp"
#include "dialog_start.hpp"
#include "model/product.hpp"
#include "paths/paths.hpp"
#include "shell_context_menu.hpp"
#include "shell_dev_page.hpp"
#include "shell_page_lost.hpp"
#include "shell_page_message.hpp"
#include "shell_pointer.hpp"
#include "window_size.hpp"

namespace quorvane_desktop_lib {

namespace fs = std::filesystem;

namespace {

// One pending reply of a page call, and the context its value is made in.
// Created and finished on the main thread only.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    std::string text;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
    }
    void answer(const std::string& envelope) {
        JSCValue* v = jsc_value_new_string(ctx, envelope.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    }
};

gboolean deliver_reply(gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    p->answer(p->text);
    delete p;
    return G_SOURCE_REMOVE;
}

// Posts to the main loop without waiting: the same call and priority for
// replies and events keeps them in order.
template <class F>
void post_to_main(F&& f) {
    auto* fn = new std::function<void()>(std::forward<F>(f));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            return G_SOURCE_REMOVE;
        },
        fn, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

std::string reply_text(const Reply& r) { return r ? ok_envelope(*r) : error_envelope(r.error()); }

// The 32×32 window icon: a rounded accent square with a light ring, drawn
// once as raw RGBA.
GdkPixbuf* make_icon() {
    static guchar px[32 * 32 * 4];
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            guchar* p = px + (y * 32 + x) * 4;
            double dx = x - 15.5, dy = y - 15.5, d2 = dx * dx + dy * dy;
            bool corner = (x < 3 || x > 28) && (y < 3 || y > 28);
            bool ring = d2 > 7.0 * 7.0 && d2 < 10.5 * 10.5;
            p[0] = ring ? 0xf0 : 0x00;
            p[1] = ring ? 0xf0 : 0x78;
            p[2] = ring ? 0xf0 : 0xd4;
            p[3] = corner ? 0 : 0xff;
        }
    }
    return gdk_pixbuf_new_from_data(px, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 128, nullptr, nullptr);
}

// The cache folder for the view: $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<fs::path> cache_base() {
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c && c[0] == '/') return fs::path(c);
    auto home = quorvane_core::paths::home_dir();
    if (!home) return std::nullopt;
    return *home / ".cache";
}

}  // namespace

std::shared_ptr<Shell> Shell::create(bool automation) {
    std::shared_ptr<Shell> s(new Shell());
    s->build(automation);
    return s;
}

Shell::~Shell() = default;

void Shell::build(bool automation) {
    automation_ = automation;
    make_context();
    if (automation) allow_automation();
    make_view();
    make_window();
    connect_signals();
}

// The web context: its data folders, the page's scheme and that scheme's
// standing with the security manager.
void Shell::make_context() {
    const AppContext& app = build_app_context();
    // Fixed folders inside the data folder: the page's local storage lives
    // with the rest of the application's files.
    WebKitWebsiteDataManager* data = nullptr;
    auto dir = quorvane_core::paths::app_dir();
    auto cache = cache_base();
    if (dir && cache) {
        data = webkit_website_data_manager_new("base-data-directory", (*dir / "webview").c_str(),
                                               "base-cache-directory", (*cache / app.identifier).c_str(), nullptr);
    }
    context_ = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
    if (data) g_object_unref(data);

    webkit_web_context_register_uri_scheme(context_, std::string(app.scheme).c_str(), &Shell::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
    // Without both, the page's module script (crossorigin) does not load, and
    // the clipboard needs the secure context.
    webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(app.scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(app.scheme).c_str());
}

// Under test automation: the open dialog's answers and the WebDriver session.
void Shell::allow_automation() {
    if (const char* picks = std::getenv("QUORVANE_TEST_PICKS")) {
        // One entry per line; an empty entry stands for a cancelled
        // dialog, so empties are kept (a final newline ends the list).
        std::string_view rest = picks;
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            picks_.emplace_back(rest.substr(0, nl));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
}

// The view with the page's message handler and its settings.
void Shell::make_view() {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvane", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::quorvane", G_CALLBACK(&Shell::on_script_message),
                     this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                         "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    GdkRGBA bg{0x1f / 255.0, 0x1f / 255.0, 0x1f / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &bg);
}

// The hidden window around the view: title, sizes, position and icon.
void Shell::make_window() {
    const AppContext& app = build_app_context();
    std::string product(app.product);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), product.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), app.default_width, app.default_height);
    GdkGeometry hints{};
    hints.min_width = app.min_width;
    hints.min_height = app.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = make_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void Shell::connect_signals() {
    g_signal_connect(window_, "destroy", G_CALLBACK(&Shell::on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&Shell::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&Shell::on_focus_out), this);
    g_signal_connect(view_, "close", G_CALLBACK(&Shell::on_view_close), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&Shell::on_create), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&on_page_load_failed), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&Shell::on_button_press), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&on_view_context_menu), nullptr);
}

// ---- application handle ---------------------------------------------------------

std::string Shell::version() { return std::string(build_app_context().version); }

void Shell::emit(std::string_view name, const Json& payload) noexcept {
    try {
        std::string script = event_script(name, payload);
        auto self = shared_from_this();
        post_to_main([self, script = std::move(script)] {
            // A page given up has no process, and gets none for an event.
            if (self->view_ && !self->page_lost_)
                webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
        });
    } catch (...) {
        // An event that cannot be posted is dropped; the page asks again.
    }
}

std::expected<fs::path, std::string> Shell::app_data_dir() {
    auto dir = quorvane_core::paths::app_dir();
    if (!dir) return std::unexpected(dir.error().display());
    return *dir;
}

void Shell::request_exit(int code) {
    exit_code_.store(code);
    auto self = shared_from_this();
    post_to_main([self] { self->close_window(); });
}

std::optional<fs::path> Shell::resource_dir() {
    auto exe = current_exe();
    return exe ? bundle_dir_of(*exe) : std::nullopt;
}

std::optional<fs::path> Shell::exe_dir() {
    auto exe = current_exe();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

// ---- life of the window -----------------------------------------------------------

void Shell::publish(std::shared_ptr<const AppState> state) { state_ = std::move(state); }

void Shell::load_page() { webkit_web_view_load_uri(view_, std::string(build_app_context().page_url).c_str()); }

void Shell::show() {
    // A hidden window has no GdkWindow until realised, and without one the
    // monitor would silently be the primary one.
    gtk_widget_realize(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* mon = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
    if (!mon) mon = gdk_display_get_primary_monitor(display);
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    if (mon) {
        GdkRectangle geo{}, work{};
        gdk_monitor_get_geometry(mon, &geo);
        gdk_monitor_get_workarea(mon, &work);
        const double s = gdk_monitor_get_scale_factor(mon);
        if (auto size = first_window_size(geo.width * s, geo.height * s, work.width * s, work.height * s, s)) {
            gtk_window_resize(GTK_WINDOW(window_), size->width, size->height);
            gtk_window_move(GTK_WINDOW(window_), work.x + (work.width - size->width) / 2,
                            work.y + (work.height - size->height) / 2);
        }
    }
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void Shell::close_window() {
    if (window_) gtk_widget_destroy(window_);
}

void Shell::on_destroy(GtkWidget*, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    s->window_ = nullptr;
    s->view_ = nullptr;
    gtk_main_quit();
}

// A crash, the out-of-memory killer or a hang-up sent to the process group
// left the view with its last frame and no page behind it.
void Shell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    if (!s->window_ || !s->view_ || s->page_lost_) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                            : "it was ended";
    if (s->reloads_.allow(PageReloads::Clock::now())) {
        std::fprintf(stderr, "quorvane-desktop: the page's process ended (%s); loading the page again\n", why);
        s->page_called_ = false;
        s->reloaded_ = true;
        s->load_page();
        return;
    }
    std::fprintf(stderr,
                 "quorvane-desktop: the page's process ended (%s), more than %zu times within a minute; "
                 "the page is no longer shown\n",
                 why, PageReloads::per_window);
    s->page_lost_ = true;
    // The view stays alive, out of the window: WebDriver may still hold it.
    g_object_ref(s->view_);
    gtk_container_remove(GTK_CONTAINER(s->window_), GTK_WIDGET(s->view_));
    GtkWidget* notice = page_lost_notice();
    gtk_container_add(GTK_CONTAINER(s->window_), notice);
    gtk_widget_show_all(notice);
}

// The page's window.close() asks here too, and the page has no say over the
// window; only WebDriver ends a session of test automation this way.
void Shell::on_view_close(WebKitWebView*, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    if (s->automation_) s->close_window();
}

// ---- the page's scheme and the navigation lock ------------------------------------

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* asset = find_asset(path ? path : "");
    GInputStream* stream = g_memory_input_stream_new_from_data(asset ? asset->data : nullptr,
                                                               asset ? static_cast<gssize>(asset->size) : 0, nullptr);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, asset ? static_cast<gint64>(asset->size) : 0);
    if (asset) {
        webkit_uri_scheme_response_set_content_type(resp, std::string(asset->mime).c_str());
    } else {
        webkit_uri_scheme_response_set_status(resp, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(resp, "text/plain");
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(build_app_context().csp).c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Any other page (a dropped file, a link) would receive the whole bridge.
    if (!uri || !is_app_page(uri)) {
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- window events ------------------------------------------------------------------

gboolean Shell::on_button_press(GtkWidget*, GdkEventButton* ev, gpointer self) {
    auto* s = static_cast<Shell*>(self);
    s->press_ = {true, ev->button, static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time};
    return FALSE;  // the page still gets the press
}

gboolean Shell::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<Shell*>(self)->emit(focus_event, Json(true));
    return FALSE;
}

gboolean Shell::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<Shell*>(self)->emit(focus_event, Json(false));
    return FALSE;
}

void Shell::begin_drag() {
    if (!window_ || !pointer_button_held(window_, press_.seen ? press_.button : 1)) return;
    if (press_.seen) {
        gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button), press_.x_root,
                                   press_.y_root, press_.time);
        return;
    }
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

// ---- test automation -----------------------------------------------------------------

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(build_app_context().product).c_str());
    auto [major, minor, patch] = quorvane_core::model::semver_parts(quorvane_core::model::product_version);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_automation_create_view), self);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<Shell*>(self)->view_;
}

// ---- the bridge ------------------------------------------------------------------------

gboolean Shell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    static_cast<Shell*>(self)->on_message(value, reply);
    return TRUE;
}

void Shell::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    JSCContext* ctx = jsc_value_get_context(value);
    // Only the application's own page may call; anything else runs nothing.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!uri || !is_app_page(uri)) {
        PendingReply(reply, ctx).answer(error_envelope("this page may not call the application"));
        return;
    }
    // The updater's start-up status went out before the page listened; its
    // first call shows it listens now, so the status is sent once more, and
    // after a reload the notice that the page was loaded again.
    if (!page_called_ && state_ && state_->updater) {
        page_called_ = true;
        state_->updater->snapshot(shared_from_this());
    }
    if (reloaded_) {
        reloaded_ = false;
        emit(notice_event, Json(page_reloaded_text));
    }
    auto text = page_message_text(value);
    if (!text) {
        PendingReply(reply, ctx).answer(error_envelope(text.error()));
        return;
    }
    auto req = parse_bridge_request(*text);
    if (!req) {
        PendingReply(reply, ctx).answer(error_envelope(req.error()));
        return;
    }
    if (command_thread(req->cmd) == CommandThread::window) {
        // The window's own services, here on its thread; the open dialog
        // answers once it closes.
        auto pending = std::make_shared<PendingReply>(reply, ctx);
        CommandContext cc{state_, shared_from_this(), installer_, shared_from_this(), site_url()};
        dispatch_async(req->cmd, req->args, cc, [pending](const Reply& r) { pending->answer(reply_text(r)); });
        return;
    }
    // Everything else runs on a worker with the state as it is now; the
    // answer comes back through the main loop.
    auto* pending = new PendingReply(reply, ctx);
    CommandContext cc{state_, shared_from_this(), installer_, {}, site_url()};
    bool queued = workers_.post([pending, cc = std::move(cc), cmd = std::move(req->cmd), args = std::move(req->args)] {
        std::string out;
        try {
            out = dispatch_envelope(cmd, args, cc);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-desktop: %s: %s\n", cmd.c_str(), e.what());
            out = error_envelope(e.what());
        }
        pending->text = std::move(out);
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply, pending, nullptr);
    });
    if (!queued) {
        pending->text = error_envelope("unable to start a command thread");
        deliver_reply(pending);
    }
}

quorvane_core::Result<LoginItem> Shell::login_item() { return LoginItem::for_current_user(); }

void Shell::open_dialog(const OpenDialogRequest& request, std::function<void(std::optional<std::string>)> picked) {
    if (automation_) {
        std::optional<std::string> path;
        if (!picks_.empty()) {
            if (!picks_.front().empty()) path = picks_.front();
            picks_.pop_front();
        }
        picked(std::move(path));
        return;
    }
    GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
        request.title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto home = quorvane_core::paths::home_dir();
    if (auto start = dialog_start(request.default_path.value_or(""), home ? std::optional(*home) : std::nullopt)) {
        if (start->folder) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), start->path.c_str());
        else gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dlg), start->path.c_str());
    }
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), filter);
    }
    // Answered from the response signal: a nested main loop here would run
    // other page calls inside this one.
    using Picked = std::function<void(std::optional<std::string>)>;
    g_object_set_data_full(G_OBJECT(dlg), "qv-picked", new Picked(std::move(picked)),
                           [](gpointer p) { delete static_cast<Picked*>(p); });
    g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
                         auto* done = static_cast<Picked*>(g_object_get_data(G_OBJECT(d), "qv-picked"));
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 path = quorvane_core::text::utf8_lossy(name);
                                 g_free(name);
                             }
                         }
                         (*done)(std::move(path));
                         g_object_unref(d);
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

}  // namespace quorvane_desktop_lib
