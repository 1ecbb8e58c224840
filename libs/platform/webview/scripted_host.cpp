/*
 * Simulates the desktop shell in memory: windows, dialogs, cookies, monitors and the clipboard are
 * plain containers that a test fills and reads back. One mutex guards the host's state, and
 * callbacks handed in by callers run only after it is released, so they may call the host again.
 * Work reaches the main thread through a queue that run() drains; delayed work waits in a
 * time-ordered map until the timer thread moves it to that queue. Events go the other way, from
 * emit() into one bounded EventQueue per subscriber, each with its own mutex. Quitting closes
 * those queues, which wakes their readers.
 */
#include "platform/webview/scripted_host.h"

#include <chrono>
#include <future>

#include "base/json_write.h"
#include "platform/webview/desktop.h"

namespace tulmo::platform {

void EventQueue::push(std::string text) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        // The oldest text makes room, so with 4096 waiting the next push drops the first and the
        // count stays at 4096. The push itself neither blocks nor fails.
        if (m_items.size() >= kMaxPending) m_items.pop_front();
        m_items.push_back(std::move(text));
    }
    m_cv.notify_one();
}

// Closing wins over content: texts still queued when the queue closes are not handed out. A
// timeout and a closed queue both give nothing, so a reader has to ask closed() to know whether to
// go on polling.
std::optional<std::string> EventQueue::pop(int timeout_ms) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                  [&] { return m_closed || !m_items.empty(); });
    if (m_closed || m_items.empty()) return std::nullopt;
    std::string text = std::move(m_items.front());
    m_items.pop_front();
    return text;
}

void EventQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    // Wakes every waiting reader, since each has to see the close; a push wakes just one because
    // it brings a single text.
    m_cv.notify_all();
}

bool EventQueue::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::string event_text(std::string_view event, const base::Json& payload) {
    base::Json o = base::Json::object();
    o["event"] = std::string(event);
    o["payload"] = payload;
    return base::json_to_text(o);
}

// The member order matters here: m_on_app is declared before m_labels, so it copies the set before
// m_labels moves from it. From then on m_labels stays fixed, while m_on_app follows
// set_page_on_app_scheme.
ScriptedShellHost::ScriptedShellHost(std::set<std::string> labels)
    : m_on_app(labels), m_labels(std::move(labels)) {}

ScriptedShellHost::~ScriptedShellHost() {
    std::thread timer;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [label, q] : m_subscribers) q->close();
        m_timer_stop = true;
        // The thread is taken out under the lock but joined after it is released, because
        // run_timers needs the same mutex to see m_timer_stop and return. Joining with the lock
        // held would wait forever.
        timer = std::move(m_timer);
    }
    m_timer_cv.notify_all();
    if (timer.joinable()) timer.join();
}

void ScriptedShellHost::run() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_quit || !m_posted.empty(); });
            // Quit is looked at before the queue, so functions still waiting at that moment are
            // left unrun.
            if (m_quit) return;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Runs without the lock, since a posted function may itself post, emit or quit, and the
        // mutex is not recursive.
        fn();
    }
}

bool ScriptedShellHost::quitting() const {
    std::lock_guard lock(m_mutex);
    return m_quit;
}

void ScriptedShellHost::post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    m_cv.notify_all();
}

bool ScriptedShellHost::page_on_app_scheme(std::string_view label) {
    std::lock_guard lock(m_mutex);
    return m_on_app.contains(std::string(label));
}

// The text is built once, before the lock, and each subscriber of the label gets a copy. A label
// whose page is off the app scheme gets nothing. The host's mutex is held while each queue takes
// its own; the queues never call back into the host, so this order cannot turn into a deadlock.
void ScriptedShellHost::emit(std::string_view label, std::string_view event, base::Json payload) {
    const std::string text = event_text(event, payload);
    std::lock_guard lock(m_mutex);
    const std::string key(label);
    if (!m_on_app.contains(key)) return;
    auto [first, last] = m_subscribers.equal_range(key);
    for (auto it = first; it != last; ++it) it->second->push(text);
}

void ScriptedShellHost::present(std::string_view label) {
    std::lock_guard lock(m_mutex);
    // Counts every call, whatever the label; the per-window count below rises only for an
    // outside-site window that is open.
    ++m_shown;
    if (auto it = m_web_windows.find(std::string(label));
        it != m_web_windows.end() && it->second.open) {
        ++it->second.presented;
    }
}

void ScriptedShellHost::quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        for (auto& [label, q] : m_subscribers) q->close();
    }
    m_cv.notify_all();
}

base::Status ScriptedShellHost::open_uri(const std::string& uri) {
    std::lock_guard lock(m_mutex);
    if (m_open_fails) return base::fail("tarayıcı açılamadı");
    m_opened.push_back(uri);
    return {};
}

void ScriptedShellHost::set_open_fails(bool fail) {
    std::lock_guard lock(m_mutex);
    m_open_fails = fail;
}

// Takes the oldest queued answer and calls `done` before returning, on the caller's thread. The
// request is recorded even when no answer is queued and the dialog fails. An empty path list is
// how a cancelled dialog is reported.
void ScriptedShellHost::answer_dialog(FileDialogRequest request, const DialogDone& done) {
    std::optional<base::Json> answer;
    // Read now because the request is moved into the record below.
    const bool request_multiple = request.multiple;
    {
        std::lock_guard lock(m_mutex);
        m_dialog_requests.push_back(std::move(request));
        if (!m_dialog_answers.empty()) {
            answer = std::move(m_dialog_answers.front());
            m_dialog_answers.pop_front();
        }
    }
    if (!answer) {
        done(base::fail("iletişim kutusu için sırada yanıt yok"));
        return;
    }
    if (answer->contains("cancel")) {
        done(std::vector<std::string>{});
        return;
    }
    // A one-file dialog answers the first of the queued paths, as a real one
    // cannot return more.
    std::vector<std::string> paths;
    for (const auto& p : (*answer)["paths"]) {
        paths.push_back(p.get<std::string>());
        if (!request_multiple) break;
    }
    done(std::move(paths));
}

void ScriptedShellHost::dialog_open(std::string_view, FileDialogRequest request, DialogDone done) {
    request.kind = "open";
    answer_dialog(std::move(request), done);
}

void ScriptedShellHost::dialog_save(std::string_view, FileDialogRequest request, DialogDone done) {
    request.kind = "save";
    answer_dialog(std::move(request), done);
}

base::Result<std::vector<MonitorInfo>> ScriptedShellHost::monitors() {
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

base::Status ScriptedShellHost::set_on_top(std::string_view label, bool on) {
    std::lock_guard lock(m_mutex);
    m_on_top[std::string(label)] = on;
    return {};
}

base::Status ScriptedShellHost::queue_dialog_answer(const base::Json& answer) {
    // A true "cancel" wins even when paths are given, and is stored alone. Without it there must
    // be at least one path and all must be strings, so {"paths": []} is refused rather than taken
    // for a cancel.
    const bool cancel = answer.is_object() && answer.contains("cancel") &&
                        answer["cancel"].is_boolean() && answer["cancel"].get<bool>();
    bool paths_ok = answer.is_object() && answer.contains("paths") && answer["paths"].is_array() &&
                    !answer["paths"].empty();
    if (paths_ok) {
        for (const auto& p : answer["paths"]) paths_ok = paths_ok && p.is_string();
    }
    if (!cancel && !paths_ok) {
        return base::fail("yanıt {\"paths\": [...]} ya da {\"cancel\": true} olmalı");
    }
    std::lock_guard lock(m_mutex);
    m_dialog_answers.push_back(cancel ? base::Json{{"cancel", true}} : answer);
    return {};
}

// The new list is built in full before it replaces the old one, so a bad entry leaves the monitors
// as they were. An empty array is accepted and means no monitors.
base::Status ScriptedShellHost::set_monitors(const base::Json& list) {
    if (!list.is_array()) return base::fail("ekran listesi bir dizi olmalı");
    std::vector<MonitorInfo> monitors;
    for (const auto& m : list) {
        if (!m.is_object() || !m.contains("name") || !m["name"].is_string()) {
            return base::fail("her ekranın bir adı olmalı");
        }
        MonitorInfo info;
        info.name = m["name"].get<std::string>();
        auto num = [&](const char* key) {
            // A missing or non-integer number counts as 0, so {"name": "A", "width": 800} gives an
            // 800 by 0 monitor at 0, 0.
            return m.contains(key) && m[key].is_number_integer() ? m[key].get<int>() : 0;
        };
        info.x = num("x");
        info.y = num("y");
        info.width = num("width");
        info.height = num("height");
        info.primary =
            m.contains("primary") && m["primary"].is_boolean() && m["primary"].get<bool>();
        monitors.push_back(std::move(info));
    }
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
    return {};
}

void ScriptedShellHost::set_page_on_app_scheme(const std::string& label, bool on) {
    std::lock_guard lock(m_mutex);
    if (on) {
        m_on_app.insert(label);
    } else {
        m_on_app.erase(label);
    }
}

std::vector<std::string> ScriptedShellHost::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

int ScriptedShellHost::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

base::Status ScriptedShellHost::clipboard_write(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_clipboard.push_back(text);
    return {};
}

std::vector<std::string> ScriptedShellHost::clipboard() const {
    std::lock_guard lock(m_mutex);
    return m_clipboard;
}

std::vector<FileDialogRequest> ScriptedShellHost::dialog_requests() const {
    std::lock_guard lock(m_mutex);
    return m_dialog_requests;
}

std::optional<bool> ScriptedShellHost::on_top(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_on_top.find(label);
    if (it == m_on_top.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<EventQueue> ScriptedShellHost::subscribe(const std::string& label) {
    auto q = std::make_shared<EventQueue>();
    std::lock_guard lock(m_mutex);
    // A stream opened after quit() starts out closed; otherwise its reader would keep polling a
    // queue that quit() had already gone past.
    if (m_quit) q->close();
    m_subscribers.emplace(label, q);
    return q;
}

void ScriptedShellHost::unsubscribe(const std::shared_ptr<EventQueue>& queue) {
    // Closed first, so a reader blocked in pop() wakes even if the queue is no longer in the map.
    // The reader's shared pointer keeps the queue alive after the erase.
    queue->close();
    std::lock_guard lock(m_mutex);
    for (auto it = m_subscribers.begin(); it != m_subscribers.end(); ++it) {
        if (it->second == queue) {
            m_subscribers.erase(it);
            return;
        }
    }
}

void ScriptedShellHost::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        // Once the destructor has taken the thread, a late call must not start another that nobody
        // would join.
        if (m_timer_stop) return;
        m_timers.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
        if (!m_timer.joinable()) m_timer = std::thread([this] { run_timers(); });
    }
    // Wakes the timer thread to look at the earliest entry again: while it sleeps for one due in
    // 500 ms, a new one due in 100 ms must shorten the wait.
    m_timer_cv.notify_all();
}

// Each wake, spurious or not, goes back to the top and checks the stop flag, the map and the clock
// afresh. Entries due at the same instant keep the order they were added in. Functions are only
// queued here and run in run(), so a busy main thread delays them further.
void ScriptedShellHost::run_timers() {
    std::unique_lock lock(m_mutex);
    while (!m_timer_stop) {
        if (m_timers.empty()) {
            m_timer_cv.wait(lock);
            continue;
        }
        auto first = m_timers.begin();
        if (std::chrono::steady_clock::now() < first->first) {
            // The lock is released during the wait, but only this thread erases timers, so the
            // entry and its key stay valid.
            m_timer_cv.wait_until(lock, first->first);
            continue;
        }
        auto fn = std::move(first->second);
        m_timers.erase(first);
        // Pushed directly because post() would lock the mutex this thread already holds.
        m_posted.push_back(std::move(fn));
        m_cv.notify_all();
    }
}

// Needs run() to be active on another thread; called from the main thread itself, it would wait
// for a function only that thread can run. The promise is shared because std::function requires a
// copyable callable and a promise can only be moved.
void ScriptedShellHost::run_on_main(std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    post([fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    future.wait();
}

bool ScriptedShellHost::has_window(std::string_view label) {
    std::lock_guard lock(m_mutex);
    const std::string key(label);
    if (m_labels.contains(key)) return true;
    auto it = m_web_windows.find(key);
    return it != m_web_windows.end() && it->second.open;
}

base::Status ScriptedShellHost::open_web_window(WebWindowSpec spec) {
    std::lock_guard lock(m_mutex);
    if (m_labels.contains(spec.label)) return base::fail("pencere zaten var: {}", spec.label);
    // Finds the label's record or creates one. A closed window's record is reused, so its "opened"
    // and "presented" counts carry on across reopenings.
    WebWindow& w = m_web_windows[spec.label];
    if (w.open) return base::fail("pencere zaten var: {}", spec.label);
    w.open = true;
    ++w.opened;
    w.url = spec.url;
    w.spec = std::move(spec);
    return {};
}

// Marks the window closed but keeps its record for the counts. The handler is moved out under the
// lock and called after it, so it may open the same label again, and a second close returns early
// without calling it twice.
void ScriptedShellHost::destroy_web_window(const std::string& label) {
    std::function<void()> destroyed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_web_windows.find(label);
        if (it == m_web_windows.end() || !it->second.open) return;
        it->second.open = false;
        destroyed = std::move(it->second.spec.on_destroyed);
        it->second.spec = WebWindowSpec{};
    }
    if (destroyed) destroyed();
}

void ScriptedShellHost::close_window(std::string_view label) {
    destroy_web_window(std::string(label));
}

namespace {

// Whether a stored cookie goes with a request to `host`.
bool cookie_matches(const WebCookie& c, const std::string& host) {
    std::string_view d = c.domain;
    while (d.starts_with('.')) d.remove_prefix(1);
    if (d.empty()) return false;
    // The host must equal the domain or end with it right after a dot. For ".example.org" the dot
    // is dropped: "app.example.org" matches, as the character at 15 - 11 - 1 = 3 is a dot, while
    // "badexample.org" has a "d" at index 2 and does not.
    return host == d ||
           (host.size() > d.size() && host.ends_with(d) && host[host.size() - d.size() - 1] == '.');
}

}  // namespace

// Only the host selects cookies; path, secure and expires are returned but not compared. `done` is
// called before this returns, with the lock already released.
void ScriptedShellHost::cookies_for(const std::string& url, CookiesDone done) {
    auto parts = split_url(url);
    if (!parts || parts->host.empty()) return done(base::fail("geçersiz adres: {}", url));
    std::vector<WebCookie> out;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& c : m_cookies) {
            if (cookie_matches(c, parts->host)) out.push_back(c);
        }
    }
    done(std::move(out));
}

void ScriptedShellHost::delete_cookies_for(const std::string& url, StatusDone done) {
    auto parts = split_url(url);
    if (!parts || parts->host.empty()) return done(base::fail("geçersiz adres: {}", url));
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_cookies,
                      [&](const WebCookie& c) { return cookie_matches(c, parts->host); });
    }
    // Succeeds even when no cookie matched.
    done({});
}

void ScriptedShellHost::set_language(std::string_view lang) {
    std::lock_guard lock(m_mutex);
    m_language = std::string(lang);
}

std::string ScriptedShellHost::language() const {
    std::lock_guard lock(m_mutex);
    return m_language;
}

base::Status ScriptedShellHost::seed_cookies(const base::Json& body) {
    if (!body.is_object() || !body.contains("url") || !body["url"].is_string() ||
        !body.contains("cookies") || !body["cookies"].is_array()) {
        return base::fail("gövde {url, cookies: [...]} olmalı");
    }
    auto parts = split_url(body["url"].get<std::string>());
    if (!parts || parts->host.empty()) return base::fail("geçersiz adres");
    // Everything is parsed before the store is touched, so one bad cookie means none is added.
    std::vector<WebCookie> seeded;
    for (const auto& c : body["cookies"]) {
        auto text = [&](const char* key) {
            return c.contains(key) && c[key].is_string() ? c[key].get<std::string>()
                                                         : std::string();
        };
        // The object check comes first so that text() is not used on a value without keys.
        if (!c.is_object() || text("name").empty()) return base::fail("her çerezin bir adı olmalı");
        WebCookie cookie;
        cookie.name = text("name");
        cookie.value = text("value");
        cookie.domain = c.contains("domain") ? text("domain") : parts->host;
        cookie.path = text("path");
        cookie.secure = c.contains("secure") && c["secure"].is_boolean() && c["secure"].get<bool>();
        if (c.contains("expires") && c["expires"].is_number_integer())
            cookie.expires = c["expires"].get<std::int64_t>();
        seeded.push_back(std::move(cookie));
    }
    std::lock_guard lock(m_mutex);
    for (auto& cookie : seeded) {
        // Also applies within one call: of two seeded cookies with the same name, domain and path,
        // the later one stays.
        std::erase_if(m_cookies, [&](const WebCookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
        m_cookies.push_back(std::move(cookie));
    }
    return {};
}

base::Json ScriptedShellHost::web_window_state(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_web_windows.find(label);
    if (it == m_web_windows.end()) {
        return base::Json{{"open", false}, {"opened", 0}, {"presented", 0}, {"url", nullptr}};
    }
    const WebWindow& w = it->second;
    // The address reads as null once the window is closed, though the counts remain; a label never
    // opened gives the same fields with zeros.
    return base::Json{{"open", w.open},
                      {"opened", w.opened},
                      {"presented", w.presented},
                      {"url", w.open ? base::Json(w.url) : base::Json(nullptr)}};
}

base::Status ScriptedShellHost::navigate_web_window(const std::string& label,
                                                    const std::string& url) {
    base::Status result;
    // Capturing locals by reference is sound because run_on_main returns only after the function
    // has finished. A refused app-scheme address still reports success, but the handler is not
    // called and the address stays unchanged.
    run_on_main([&] {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_web_windows.find(label);
            if (it == m_web_windows.end() || !it->second.open) {
                result = base::fail("pencere yok: {}", label);
                return;
            }
            auto parts = split_url(url);
            // As the real window: the app scheme is refused and the page stays.
            if (parts && parts->scheme == kAppScheme) return;
            it->second.url = url;
            // Copied rather than moved: the next navigation needs it too, and the copy outlives
            // the record's spec if the handler closes the window.
            handler = it->second.spec.on_navigate;
        }
        if (handler) handler(url);
    });
    return result;
}

base::Status ScriptedShellHost::user_close_web_window(const std::string& label) {
    base::Status result;
    run_on_main([&] {
        // has_window() is also true for the fixed windows, which cannot be closed this way, hence
        // the second test. It takes the mutex itself, so the lock must not be held here; m_labels
        // can be read without it because it does not change after construction.
        if (!has_window(label) || m_labels.contains(label)) {
            result = base::fail("pencere yok: {}", label);
            return;
        }
        destroy_web_window(label);
    });
    return result;
}

}  // namespace tulmo::platform
