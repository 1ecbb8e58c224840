#pragma once

// The desktop ShellHost: GTK 3 windows holding WebKitGTK 4.1 web views.
//
// One web context serves every window: its website data (local storage,
// cookies kept persistently) lives in one folder. Pages are served from the
// embedded front end on the "tulmo-app" scheme, registered as secure (so
// `crypto.randomUUID` works) and answered with the Content-Security-Policy of
// assets.h. Each window has its own content manager, so a message is known to
// come from that window's page; a message from a page off the app scheme is
// refused before the router sees it. Windows refuse every navigation away
// from the app scheme; a link opened in a new window goes to the desktop's
// browser. Drops of "text/uri-list" are taken before WebKit's own handler and
// reach the page only as the event "files-dropped" {paths} with the local
// file paths. WebKit's own context menu (Back, Reload, …) shows only in text
// fields, with their editing items; the page gives its own menus.
//
// When a window's page process ends (a crash, a driver fault, a kill), the
// page is loaded again and learns it through `__TULMO__.restarts`; its state
// lives in the core. A second end within a minute turns hardware
// acceleration off for the rest of the run (the stored choice is left
// alone); a third asks the user to restart or quit.
//
// Every GTK and WebKit call runs on the main thread (the one that made the
// host and runs run()); `post` and `emit` hand over to it from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/webview/overlay_host.h"
#include "platform/webview/shell_host.h"

namespace tulmo::platform {

// A command from a page: the window, the command's name and arguments; the
// host answers the page with the envelope given to `done` (from any thread).
using InvokeHandler = std::function<void(const std::string& label, const std::string& cmd,
                                         base::Json args, std::function<void(base::Json)> done)>;

struct GtkHostOptions {
    // Off: WebKit's hardware acceleration policy "never".
    bool hardware_acceleration = true;
    std::filesystem::path website_data_dir;
    InvokeHandler invoke;
    // Test builds: the async script run in "main" after its first load, whose
    // value is printed as one JSON line before the host quits.
    std::optional<std::string> eval_script;
    // Test builds: addresses to open are appended here instead of opened.
    std::optional<std::filesystem::path> open_log;
    // Website data kept in memory only (the overlay process, which must never
    // share the main process's data folder); `website_data_dir` is unused then.
    bool ephemeral = false;
    // The Content-Security-Policy of the served pages, when not the default.
    std::optional<std::string> content_security_policy;
    // The windows' class ("tulmo-ui", this), set before GTK starts.
    std::optional<std::string> program_class;
    // "tr" or "en": the language of the shell's own dialogs until a page sets
    // it (set_language); empty takes it from LC_ALL, LC_MESSAGES, LANG.
    std::string language;
    // The shell's own log lines (a page that died, acceleration turned off).
    std::function<void(const std::string&)> log;
    // "Restart" in the message shown when a page keeps dying: starts a new
    // process of this program; the host then quits. Unset, "Restart" reloads
    // the page once more.
    std::function<void()> restart;
};

struct WindowSpec {
    std::string label;
    std::string title;
    int width = 1100;
    int height = 720;
    // Closing this window ends the main loop.
    bool quit_on_close = true;
    // An overlay window: undecorated, fixed size, see-through, kept above,
    // never focused when it maps, out of the taskbar and pager; created
    // hidden (realized, so it has its X window).
    bool overlay = false;
    // The least the user can shrink the window to; 0 leaves it free.
    int min_width = 0;
    int min_height = 0;
};

class GtkHost final : public ShellHost {
  public:
    // Fails when no display can be opened.
    static base::Result<std::unique_ptr<GtkHost>> create(GtkHostOptions options);
    ~GtkHost() override;

    // Creates the window and loads "tulmo-app://<label>/index.html".
    base::Status open_window(const WindowSpec& spec);
    // Runs the main loop until quit().
    void run();

    void post(std::function<void()> fn) override;
    bool page_on_app_scheme(std::string_view label) override;
    void emit(std::string_view label, std::string_view event, base::Json payload) override;
    void present(std::string_view label) override;
    void quit() override;
    base::Status open_uri(const std::string& uri) override;
    void dialog_open(std::string_view label, FileDialogRequest request, DialogDone done) override;
    void dialog_save(std::string_view label, FileDialogRequest request, DialogDone done) override;
    base::Result<std::vector<MonitorInfo>> monitors() override;
    base::Status set_on_top(std::string_view label, bool on) override;
    base::Status clipboard_write(const std::string& text) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    bool has_window(std::string_view label) override;
    base::Status open_web_window(WebWindowSpec spec) override;
    void close_window(std::string_view label) override;
    void cookies_for(const std::string& url, CookiesDone done) override;
    void delete_cookies_for(const std::string& url, StatusDone done) override;
    void set_language(std::string_view lang) override;

    // The overlay windows' side of this host (X11 only; fails elsewhere).
    // Lives as long as the host.
    base::Result<OverlayHost*> overlay_host();

    struct Impl;

  private:
    explicit GtkHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tulmo::platform
