#pragma once
// The window shell on GTK 3 + WebKitGTK: one main window holding the web view,
// the page served from the embedded assets through the "quorvane" scheme, the
// bridge that runs the named commands (on workers, or on the main thread for
// those of the window itself) and replies on the main loop, events to the
// page, and the window's services to the commands: the open dialog, the
// move-drag and the login item. When the page's process ends, the page is
// loaded again (its state comes from the engine, as at start), within a
// bound; past it the window says plainly that it cannot show the page.
//
// Everything here runs on the main (GTK) thread except emit() and
// request_exit(), which only post to the main loop and never wait for it.

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "cli_install.hpp"
#include "page_reloads.hpp"
#include "window_port.hpp"
#include "worker_pool.hpp"

namespace quorvane_desktop_lib {

class Shell final : public AppHandle, public WindowPort, public std::enable_shared_from_this<Shell> {
public:
    // Builds the hidden window and its view. gtk_init must have succeeded and
    // the data folder must have been prepared (WebKit makes its own folder
    // inside it at once).
    static std::shared_ptr<Shell> create(bool automation);

    // AppHandle
    std::string version() override;
    void emit(std::string_view name, const Json& payload) noexcept override;
    std::expected<std::filesystem::path, std::string> app_data_dir() override;
    void request_exit(int code) override;
    std::optional<std::filesystem::path> resource_dir() override;
    std::optional<std::filesystem::path> exe_dir() override;

    // WindowPort
    void open_dialog(const OpenDialogRequest& request,
                     std::function<void(std::optional<std::string>)> picked) override;
    void begin_drag() override;
    quorvane_core::Result<LoginItem> login_item() override;

    // The state the commands work on; before this, (state) commands fail.
    void publish(std::shared_ptr<const AppState> state);
    const std::shared_ptr<const AppState>& state() const { return state_; }
    void load_page();
    // Sizes the window like its monitor, then shows and focuses it.
    void show();
    // Ends the main loop by destroying the window (main thread).
    void close_window();
    int exit_code() const { return exit_code_.load(); }

    ~Shell() override;

private:
    Shell() = default;
    void build(bool automation);
    // The steps of build(), in order.
    void make_context();
    void allow_automation();
    void make_view();
    void make_window();
    void connect_signals();
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::shared_ptr<const AppState> state_;
    std::shared_ptr<CliInstaller> installer_ = std::make_shared<CliInstaller>();
    WorkerPool workers_{"quorvane-cmd", 8};
    std::atomic<int> exit_code_{0};
    bool page_called_ = false;  // the page has made its first bridge call
    // The page's process ended and the page was loaded again: its first call
    // gets the notice. Past the bound the page is given up for good.
    PageReloads reloads_;
    bool reloaded_ = false;
    bool page_lost_ = false;
    // Under test automation the open dialog answers from this queue
    // (QUORVANE_TEST_PICKS, paths separated by newlines): native dialogs
    // cannot be driven.
    bool automation_ = false;
    std::deque<std::string> picks_;
    // The last button press the view saw: a move-drag started by the page
    // continues the press that started it.
    struct Press {
        bool seen = false;
        guint button = 1;
        gint x_root = 0, y_root = 0;
        guint32 time = GDK_CURRENT_TIME;
    } press_;
};

}  // namespace quorvane_desktop_lib
