#pragma once

// What tulmo-ui's program side asks of the desktop: its windows and what
// they show, the file dialogs, the monitors, keep-above, the URL opener and
// file drops. The GTK/WebKitGTK host implements it on a desktop; the scripted
// host stands in for it headless (the test bridge and the unit tests).
//
// Threads: `post` may be called from any thread and runs its function on the
// host's main thread (GTK's). `emit` may be called from any thread. Every
// other call is made on the main thread; their callbacks also run there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tulmo::platform {

// The scheme the embedded front end is served on. It is not "tulmo:", the
// deep-link scheme, so a link never loads a page in our windows.
inline constexpr std::string_view kAppScheme = "tulmo-app";

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
    // "open" or "save"; set by the host from the call, read by tests.
    std::string kind;
    std::string title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    // Open only: several files may be chosen. Left false, the dialog keeps
    // its one-file form and the page gets one path or null.
    bool multiple = false;
};

struct MonitorInfo {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// The chosen paths: empty when the dialog was cancelled, at most one unless
// the request asked for `multiple`.
using DialogDone = std::function<void(base::Result<std::vector<std::string>>)>;

// One cookie of the shared web store, as the store gives it.
struct WebCookie {
    std::string name;
    std::string value;
    std::string domain;  // as stored, leading dots included; may be empty
    std::string path;    // may be empty
    bool secure = false;
    std::optional<std::int64_t> expires;  // Unix seconds; none: a session cookie
};

using CookiesDone = std::function<void(base::Result<std::vector<WebCookie>>)>;
using StatusDone = std::function<void(base::Status)>;

// A window that shows an outside site on the shared web store. Its page gets
// no command handler, no script of ours and no event; it can never load the
// app scheme. Every other navigation goes ahead.
struct WebWindowSpec {
    std::string label;
    std::string title;
    int width = 480;
    int height = 700;
    std::string url;
    // Each navigation of the window's page (not of frames inside it), server
    // redirects included, with its target address. On the main thread.
    std::function<void(const std::string& url)> on_navigate;
    // The window is gone (closed by the user or by close_window). On the main thread.
    std::function<void()> on_destroyed;
};

class ShellHost {
  public:
    virtual ~ShellHost() = default;

    // Runs `fn` on the main thread, soon. From any thread.
    virtual void post(std::function<void()> fn) = 0;

    // Whether the window `label` exists and its page is on the app scheme now.
    virtual bool page_on_app_scheme(std::string_view label) = 0;
    // Sends the webview event `event` with `payload` to the window `label`;
    // a window that does not exist, or whose page is off the app scheme by the
    // time the event goes out, gets nothing. From any thread.
    virtual void emit(std::string_view label, std::string_view event, base::Json payload) = 0;
    // Brings the window forward (the Show signal).
    virtual void present(std::string_view label) = 0;
    // Closes every window and ends the main loop.
    virtual void quit() = 0;

    // Opens an address through the desktop's handler for its scheme (no shell).
    virtual base::Status open_uri(const std::string& uri) = 0;
    virtual void dialog_open(std::string_view label, FileDialogRequest request,
                             DialogDone done) = 0;
    virtual void dialog_save(std::string_view label, FileDialogRequest request,
                             DialogDone done) = 0;
    virtual base::Result<std::vector<MonitorInfo>> monitors() = 0;
    virtual base::Status set_on_top(std::string_view label, bool on) = 0;
    // Puts `text` on the desktop's clipboard (the CLIPBOARD selection).
    virtual base::Status clipboard_write(const std::string& text) = 0;

    // Runs `fn` on the main thread once `delay` has passed. From any thread.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Whether the window `label` exists now.
    virtual bool has_window(std::string_view label) = 0;
    // Builds and shows an outside-site window; fails with the window system's
    // text, or when the label is taken.
    virtual base::Status open_web_window(WebWindowSpec spec) = 0;
    // Asks the window `label` to close; nothing when there is none.
    virtual void close_window(std::string_view label) = 0;
    // The shared store's cookies that go with a request to `url`, in the
    // store's order; `done` runs on the main thread.
    virtual void cookies_for(const std::string& url, CookiesDone done) = 0;
    // Deletes every cookie that goes with `url`. A failed read fails; a
    // failed single deletion is skipped. `done` runs on the main thread.
    virtual void delete_cookies_for(const std::string& url, StatusDone done) = 0;
    // "tr" or "en": the language the page shows, which the shell's own
    // dialogs (the file chooser's buttons, its messages) follow.
    virtual void set_language(std::string_view lang) = 0;
};

}  // namespace tulmo::platform
