#pragma once

// The headless ShellHost: the test bridge runs on it, and the unit tests
// script it. Dialog answers and monitors are set by the test; opened
// addresses and Show signals are counted; events go to subscribers, one
// queue per open event stream. Its "main thread" is whoever calls run():
// posted functions run there, one at a time, until quit().

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/webview/shell_host.h"

namespace tulmo::platform {

// Events waiting for one subscriber, as {"event": name, "payload": value}
// texts. Bounded: a subscriber that stops reading loses its oldest events
// rather than the process growing without limit.
class EventQueue {
  public:
    static constexpr std::size_t kMaxPending = 4096;

    void push(std::string text);
    // The next event text; nothing when `timeout_ms` passed or the queue closed.
    std::optional<std::string> pop(int timeout_ms);
    void close();
    bool closed() const;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_items;
    bool m_closed = false;
};

class ScriptedShellHost final : public ShellHost {
  public:
    // `labels`: the windows that exist, each with its page on the app scheme.
    explicit ScriptedShellHost(std::set<std::string> labels = {"main"});
    ~ScriptedShellHost() override;

    // Runs posted functions until quit(). Returns at once when already quit.
    void run();
    bool quitting() const;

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

    // The language last set by a page ("" before any).
    std::string language() const;

    // Scripting. Queues the answer of the next dialog: {"paths": [...]}
    // (the first path is chosen) or {"cancel": true}.
    base::Status queue_dialog_answer(const base::Json& answer);
    base::Status set_monitors(const base::Json& list);
    // Moves a window's page onto or off the app scheme.
    void set_page_on_app_scheme(const std::string& label, bool on);
    // While set, opening an address fails as a desktop without a browser
    // would, and nothing is recorded.
    void set_open_fails(bool fail);

    std::vector<std::string> opened() const;
    int shown() const;
    std::vector<FileDialogRequest> dialog_requests() const;
    // Every text written to the clipboard, oldest first.
    std::vector<std::string> clipboard() const;
    std::optional<bool> on_top(const std::string& label) const;

    // The cookie store. Seeds {url, cookies: [{name, value, domain?, path?,
    // secure?, expires?}]}: a cookie without a domain belongs to the
    // address's host alone; one of the same name, domain and path is replaced.
    base::Status seed_cookies(const base::Json& body);
    // An outside-site window's record: {open, opened, presented, url}.
    base::Json web_window_state(const std::string& label) const;
    // On the main thread, as the window would: a page going to `url` (refused
    // for the app scheme, the page staying where it is), or the user closing
    // the window. Wait until the window's handler has run; fail when there is
    // no such window open.
    base::Status navigate_web_window(const std::string& label, const std::string& url);
    base::Status user_close_web_window(const std::string& label);

    // An event stream of one window; dropped by unsubscribe.
    std::shared_ptr<EventQueue> subscribe(const std::string& label);
    void unsubscribe(const std::shared_ptr<EventQueue>& queue);

  private:
    struct WebWindow {
        WebWindowSpec spec;
        bool open = false;
        int opened = 0;
        int presented = 0;
        std::string url;
    };

    void answer_dialog(FileDialogRequest request, const DialogDone& done);
    void run_timers();
    // Runs `fn` on the main thread and waits for it.
    void run_on_main(std::function<void()> fn);
    void destroy_web_window(const std::string& label);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_posted;
    bool m_quit = false;

    std::set<std::string> m_on_app;
    std::deque<base::Json> m_dialog_answers;
    std::vector<FileDialogRequest> m_dialog_requests;
    std::vector<MonitorInfo> m_monitors;
    std::vector<std::string> m_opened;
    bool m_open_fails = false;
    std::vector<std::string> m_clipboard;
    std::map<std::string, bool> m_on_top;
    int m_shown = 0;
    std::multimap<std::string, std::shared_ptr<EventQueue>> m_subscribers;
    std::set<std::string> m_labels;
    std::map<std::string, WebWindow> m_web_windows;
    std::vector<WebCookie> m_cookies;
    std::string m_language;

    // Delayed posts: one thread, started by the first.
    std::thread m_timer;
    std::condition_variable m_timer_cv;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_timers;
    bool m_timer_stop = false;
};

// The text of one event as the bridge's stream carries it.
std::string event_text(std::string_view event, const base::Json& payload);

}  // namespace tulmo::platform
