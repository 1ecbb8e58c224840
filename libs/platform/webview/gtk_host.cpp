/*
 * Shows the application's pages as WebKit views in GTK windows and serves them from embedded
 * assets over a scheme of their own. GtkHost is a thin front over Impl, which holds the web
 * context, the window records and the options. A command goes from the page through on_message to
 * options.invoke, and its answer returns to the page on the GTK thread; events take the way
 * through emit_now. A host is created first, windows are opened on it, then run holds the loop
 * until quit_loop ends it. The overlay host works on the same window records but reads X11 over a
 * second connection.
 */
#include "platform/webview/gtk_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/json_write.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_headers.h"
#include "platform/speech/synthesizer.h"
#include "platform/webview/assets.h"
#include "platform/webview/desktop.h"

namespace tulmo::platform {

namespace {

constexpr const char* kHandlerName = "tulmo";
constexpr const char* kUriListTarget = "text/uri-list";

std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    std::string s(uri.substr(0, colon));
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s;
}

// "tulmo-app://<label>/...": the page of window `label` and nothing else.
bool on_app_page(std::string_view uri, std::string_view label) {
    const std::string prefix = fmt::format("{}://{}/", kAppScheme, label);
    return uri.starts_with(prefix);
}

// Runs fn on the thread of the default main context, from whatever thread this is called. GLib
// calls it at once when the calling thread already owns that context and queues it otherwise, so a
// caller must not build on either order. The function lives on the heap until the destroy callback
// frees it after its single run.
void invoke_on_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A view on `context` with `content` and the settings every window shares:
// no developer tools, no windows opened by scripts.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                            bool hardware_acceleration) {
    WebKitSettings* settings = webkit_settings_new();
    // The policy is set only to switch acceleration off; with it on, WebKit's own default stays in
    // force.
    if (!hardware_acceleration) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The new view has a floating reference, which gtk_container_add takes over in both open
    // functions. The settings are released below because the view keeps a reference of its own.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    g_object_unref(settings);
    return view;
}

// The shell's own texts, in the language the page shows.
struct ShellTexts {
    // The two tables below fill these fields by position, so a new text must go to the same place
    // in both. The underscore in the button texts marks GTK's mnemonic letter.
    const char* open;
    const char* save;
    const char* cancel;
    const char* crashed_title;
    const char* crashed_body;
    const char* restart;
    const char* quit;
};

constexpr ShellTexts kTextsTr{
    "_Aç",
    "_Kaydet",
    "_Vazgeç",
    "Tulmo'nun penceresi kapanıp duruyor",
    "Pencerenin sayfası bir dakika içinde üç kez kapandı. Tulmo yeniden başlatılsın mı?",
    "_Yeniden başlat",
    "_Çık"};
constexpr ShellTexts kTextsEn{"_Open",
                              "_Save",
                              "_Cancel",
                              "Tulmo's window keeps closing",
                              "The window's page ended three times within a minute. Restart Tulmo?",
                              "_Restart",
                              "_Quit"};

// How long a page's ends are remembered: a second one within it turns
// acceleration off, a third asks the user.
constexpr auto kPageDeathWindow = std::chrono::minutes(1);

// The editing items WebKit offers in a text field; everything else of its
// menu (Back, Forward, Stop, Reload, Inspect, …) is dropped.
bool editing_item(WebKitContextMenuItem* item) {
    // Separators pass here so that the groups of the menu stay apart; the second pass of
    // on_app_context_menu thins them out once the other items are gone.
    if (webkit_context_menu_item_is_separator(item)) return true;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return true;
        default:
            return false;
    }
}

// The app's pages get no menu of WebKit's but in text fields. The page's own
// "contextmenu" handler runs first; one that prevents the default (a row's
// menu) means this signal never comes.
gboolean on_app_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                             WebKitHitTestResult* hit, gpointer) {
    // TRUE tells WebKit that the signal is handled, so no menu appears outside editable text.
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    // The loop walks a copy of the list, because each removal changes the list that the menu
    // itself holds.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
        if (!editing_item(item)) webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // Separators left at either end or side by side go too.
    bool last_separator = true;
    // A fresh copy is needed, since the first one still names the removed items. last_separator
    // starts as true, so a leading separator is dropped as if it followed another; in "Cut,
    // separator, separator, Paste" the second separator goes.
    items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && (last_separator || !i->next)) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        last_separator = separator;
    }
    g_list_free(items);
    // A menu with nothing left is suppressed rather than shown as an empty box.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

// The record of one window, which the signal handlers receive as a raw pointer. The map holds it
// by unique_ptr, so its address stays the same when the pointer moves into the map or the map
// grows. The window field turns null when the GTK window is destroyed while the record can remain,
// so callers test the record and then its window.
struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // When set, the destruction of the window ends the main loop. Outside-site windows have it
    // false, so closing one leaves the program running.
    bool quit_on_close = true;
    // Set at the first finished load and cleared by reload_page, so the work in on_load_changed is
    // done once for each page the host itself loads.
    bool loaded_once = false;
    // Times the page process ended within the last minute, oldest first, and
    // how often the page was loaded again in this run.
    std::deque<std::chrono::steady_clock::time_point> deaths;
    // Told to the page by install_page_script. Unlike deaths, it is not cleared when the user asks
    // for another try, so it keeps counting for the whole run.
    int restarts = 0;
    // An outside-site window (open_web_window) and its handlers.
    bool outside = false;
    std::function<void(const std::string&)> on_navigate;
    std::function<void()> on_destroyed;
};

class GtkOverlayHost;

// The state and the work behind GtkHost. Each view carries a pointer to it under "tulmo-impl", and
// the scheme handler has it as user data, so it must keep its address and outlive the callbacks
// that use it.
struct GtkHost::Impl {
    GtkHostOptions options;
    // Stays null until overlay_host is first asked for, so a program without an overlay needs no
    // X11 connection.
    std::unique_ptr<GtkOverlayHost> overlay;
    std::string csp;
    WebKitWebContext* context = nullptr;
    // The transparent comparison lets find look up a string_view without building a string first.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
    // Goes from false to true once and is never taken back. It keeps run from entering the loop
    // after an early quit, and it makes page ends during the shutdown count for nothing.
    bool quitting = false;
    // Bumped whenever a page process ends: a test script started on the
    // page before then never answers, and runs again on the new page.
    int page_generation = 0;
    // Lets only the first accepted answer of the test script through, and stops on_load_changed
    // from starting the script again after it.
    bool eval_answered = false;
    bool crash_dialog_open = false;
    // The locale's language, as the page is told at its start.
    std::string locale_language;

    // Chosen anew at each use, so a change through set_language shows in the next dialog.
    const ShellTexts& texts() const { return options.language == "tr" ? kTextsTr : kTextsEn; }

    void log(const std::string& line) const {
        if (options.log) options.log(line);
    }

    // Gives null for an unknown label. A record that is found may belong to a closed window, so
    // callers that need the GTK window check that field as well.
    Window* find(std::string_view label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // WebKit has no address before the first load; the empty text given instead fails the
    // on_app_page test.
    std::string page_uri(const Window& w) const {
        const char* uri = webkit_web_view_get_uri(w.view);
        return uri ? uri : "";
    }

    // With an open_log set, nothing is opened: the address is appended to that file as a line of
    // its own and the call succeeds. Otherwise the desktop's handler gets it and its error is
    // passed on.
    base::Status open(const std::string& uri) {
        if (options.open_log) {
            std::ofstream log(*options.open_log, std::ios::app);
            log << uri << '\n';
            return {};
        }
        return open_uri_with_desktop(uri);
    }

    // ---- Serving -----------------------------------------------------------

    static void serve(WebKitURISchemeRequest* request, gpointer self) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        // An outside site's window gets nothing of the app, not even as a
        // resource of its page.
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        // The mark is set in open_web_window before the first load. Only its presence counts, not
        // its value, and a request without a view is treated as one of the app's own.
        const bool outside = view && g_object_get_data(G_OBJECT(view), "tulmo-outside");
        auto asset = outside ? std::nullopt : find_asset(path ? path : "");
        // A refused outside request and an unknown path end in the same not-found error, so an
        // outside page cannot tell which assets exist. The request must be finished on this path
        // too, or the load would hang.
        if (!asset) {
            GError* error =
                g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "bulunamadı: %s", path ? path : "");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const gsize size = asset->bytes.size();
        // g_bytes_new copies the asset, so the stream does not depend on how long the asset lives.
        GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
        webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
        // The headers are not released below, because webkit_uri_scheme_response_set_http_headers
        // takes them over. The bytes, stream and response are still ours and are unreferenced
        // after the request is finished.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    static_cast<Impl*>(self)->csp.c_str());
        // Keeps pages out of the caches, so a reload asks this handler again.
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    base::Status make_context() {
        // Kept as a member because serve reads it for each response. It must be set before the
        // first view loads a page, which holds since create calls this before it hands out the
        // host.
        csp = options.content_security_policy.value_or(std::string(kContentSecurityPolicy));
        // An ephemeral manager keeps everything in memory, so neither the data directories nor a
        // cookie file is set up on this path.
        if (options.ephemeral) {
            WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
            context = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
            register_scheme();
            return {};
        }
        // Site data and cache go to two directories under website_data_dir, and the cookies to a
        // file beside them.
        const std::string data = (options.website_data_dir / "data").string();
        const std::string cache = (options.website_data_dir / "cache").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(manager);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const std::string cookie_file = (options.website_data_dir / "cookies.sqlite").string();
        // Without this call WebKit would keep the cookies in memory only, and a login on an
        // outside site would be gone at the next start.
        webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_object_unref(manager);
        register_scheme();
        return {};
    }

    // Both branches of make_context end here, because the scheme belongs to the context and a view
    // on a context without it could not load the app's pages.
    void register_scheme() {
        const std::string scheme(kAppScheme);
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        // Marked as secure, the scheme is not treated as insecure content; marked as CORS-enabled,
        // it may be the target of cross-origin requests, which are then subject to the CORS rules.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    // ---- Commands ----------------------------------------------------------

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
        // Takes one {cmd, args} message from the page and answers with an {ok, ...} envelope. Each
        // path returns TRUE, which tells WebKit that the reply is given here, at once or later; a
        // path without an answer would leave the page's promise open.
        auto* w = static_cast<Window*>(data);
        Impl* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->view), "tulmo-impl"));
        JSCContext* js = jsc_value_get_context(value);
        // Turns the envelope into a value of the page's own script context. This touches WebKit
        // objects, so the asynchronous path below calls it through invoke_on_main.
        auto answer = [](JSCContext* js, WebKitScriptMessageReply* reply, const base::Json& env) {
            const std::string text = base::json_to_text(env);
            JSCValue* v = jsc_value_new_from_json(js, text.c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
        };
        // The message handler stays registered whatever the view shows, so the address is checked
        // for each message and not only when the page is loaded.
        if (!on_app_page(self->page_uri(*w), w->label)) {
            answer(js, reply, base::Json{{"ok", false}, {"error", "bu sayfa komut gönderemez"}});
            return TRUE;
        }
        // jsc_value_to_json gives null for a value with no JSON form, such as undefined. The text
        // "null" then parses, is no object, and gets the same refusal as any other badly shaped
        // message.
        char* json = jsc_value_to_json(value, 0);
        auto msg = base::parse_json(json ? json : "null");
        g_free(json);
        if (!msg || !msg->is_object() || !msg->contains("cmd") || !(*msg)["cmd"].is_string()) {
            answer(js, reply, base::Json{{"ok", false}, {"error", "ileti {cmd, args} olmalı"}});
            return TRUE;
        }
        // Missing arguments become a JSON null, so a command without parameters may be sent as
        // {cmd} alone.
        base::Json args = msg->contains("args") ? std::move((*msg)["args"]) : base::Json();
        // The handler returns before the command ends, so the script context and the reply each
        // need a reference of our own until the answer is given.
        g_object_ref(js);
        webkit_script_message_reply_ref(reply);
        // The callback has to be called exactly once: it drops the two references taken above, so
        // a second call would release them twice and a missing one would keep them and leave the
        // page waiting. It may be called on another thread.
        self->options.invoke(w->label, (*msg)["cmd"].get<std::string>(), std::move(args),
                             [js, reply, answer](base::Json env) {
                                 invoke_on_main([js, reply, answer, env = std::move(env)] {
                                     answer(js, reply, env);
                                     webkit_script_message_reply_unref(reply);
                                     g_object_unref(js);
                                 });
                             });
        return TRUE;
    }

    // ---- Navigation --------------------------------------------------------

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* w = static_cast<Window*>(data);
        Impl* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->view), "tulmo-impl"));
        // FALSE leaves a response decision to WebKit's default; the checks below are about where a
        // view may go, and that was settled before the response came.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        // Both the address and the user-gesture mark come from the navigation action, which exists
        // for the two remaining decision types.
        const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = raw ? raw : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // A link the user opened in a new window belongs in the browser.
            const std::string scheme = scheme_of(uri);
            // Both conditions matter. Other schemes are not passed to the desktop, and without a
            // user gesture a script could open browser pages by itself.
            if ((scheme == "https" || scheme == "http") &&
                webkit_navigation_action_is_user_gesture(action)) {
                (void)self->open(uri);
            }
            // Refused in each case, also after the browser took the link, because the shell never
            // creates a second view for a page.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (on_app_page(uri, w->label)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        Impl* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(view), "tulmo-impl"));
        // Only the first finished load counts; later ones in the same page are passed over until
        // reload_page clears the mark.
        if (event != WEBKIT_LOAD_FINISHED || w->loaded_once) return;
        w->loaded_once = true;
        // The test script runs in the window labelled "main" alone, and on a reloaded page only
        // while no answer has been accepted.
        if (self->options.eval_script && w->label == "main" && !self->eval_answered) {
            self->run_eval(*w);
        }
    }

    struct EvalCall {
        Impl* self;
        // The value of page_generation when the script was started. eval_done compares it with the
        // current one to recognise an answer from an ended page.
        int generation;
    };

    // The test script's answer, printed as one line before the host quits;
    // an answer from a page that has ended since is dropped, and the script
    // runs again on the page loaded in its place.
    void eval_done(int generation, const std::string& line) {
        // Suppose a script starts in generation 0 and its page ends, which makes the generation 1.
        // Its late answer still carries 0 and is dropped, while the run on the new page carries 1
        // and is printed.
        if (generation != page_generation || eval_answered) return;
        eval_answered = true;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        quit_loop();
    }

    // Starts eval_script as the body of an asynchronous function, so the script answers with
    // return and a promise is awaited. The outcome comes to the callback, as JSON text or as an
    // {error} object, and reaches eval_done either way.
    void run_eval(Window& w) {
        webkit_web_view_call_async_javascript_function(
            w.view, options.eval_script->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes the EvalCall over from the raw user data, so it is freed on both paths out
                // of the callback.
                std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
                Impl* self = call->self;
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (value) {
                    // A script that returns nothing has no JSON form and is printed as null, so
                    // the reader of the output still gets one line.
                    char* json = jsc_value_to_json(value, 0);
                    std::string line = json ? json : "null";
                    g_free(json);
                    g_object_unref(value);
                    self->eval_done(call->generation, line);
                    return;
                }
                std::string line = base::json_to_text(
                    base::Json{{"error", error ? error->message : "bilinmeyen hata"}});
                g_clear_error(&error);
                // A call whose page process ended fails before the view says
                // the process ended: give that word a moment to come.
                auto* later = new std::pair<EvalCall, std::string>(*call, std::move(line));
                // After 500 ms eval_done compares the generations. If the page's end was reported
                // meanwhile, the error belongs to the old page and is dropped; if not, the script
                // itself failed and the error is printed as its answer. The pair holds copies,
                // because call is freed when this callback returns.
                g_timeout_add_full(
                    G_PRIORITY_DEFAULT, 500,
                    [](gpointer data) -> gboolean {
                        auto* p = static_cast<std::pair<EvalCall, std::string>*>(data);
                        p->first.self->eval_done(p->first.generation, p->second);
                        return G_SOURCE_REMOVE;
                    },
                    later,
                    [](gpointer data) {
                        delete static_cast<std::pair<EvalCall, std::string>*>(data);
                    });
            },
            new EvalCall{this, page_generation});
    }

    // ---- Drops -------------------------------------------------------------

    static bool offers_uri_list(GtkWidget* widget, GdkDragContext* context) {
        // Asks whether the drag offers a list of addresses. It passes a target list of its own,
        // since with none GTK would match against the targets that WebKit registered on the view.
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(list, 0);
        GdkAtom found = gtk_drag_dest_find_target(widget, context, list);
        gtk_target_list_unref(list);
        return found != GDK_NONE;
    }

    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                   guint time, gpointer) {
        // FALSE leaves a drag of text or other content to WebKit's own handling, so dragging
        // within a text field keeps working.
        if (!offers_uri_list(widget, context)) return FALSE;
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer) {
        if (!offers_uri_list(widget, context)) return FALSE;
        // Only asks for the data. It arrives later in on_drag_data, and that is where the drag is
        // finished.
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
        return TRUE;
    }

    static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                             GtkSelectionData* selection, guint, guint time, gpointer data) {
        // Data of another target was requested by WebKit for a drag we left to it, so it must pass
        // through untouched.
        if (gtk_selection_data_get_target(selection) !=
            gdk_atom_intern_static_string(kUriListTarget)) {
            return;
        }
        // Stops WebKit's own handler from receiving the same data and acting on the drop a second
        // time.
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        auto* w = static_cast<Window*>(data);
        Impl* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->view), "tulmo-impl"));
        base::Json paths = base::Json::array();
        gchar** uris = gtk_selection_data_get_uris(selection);
        for (gchar** u = uris; u && *u; ++u) {
            // Only local files: g_filename_from_uri refuses every other scheme
            // and a file:// address with a remote host.
            gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
            if (path) paths.push_back(std::string(path));
            g_free(path);
        }
        g_strfreev(uris);
        // Ends the drag even if no path was usable, or the source would keep waiting. The third
        // argument is FALSE, so the source is not told to delete its files.
        gtk_drag_finish(context, TRUE, FALSE, time);
        if (!paths.empty()) self->emit_now(*w, "files-dropped", base::Json{{"paths", paths}});
    }

    // ---- Events ------------------------------------------------------------

    void emit_now(Window& w, std::string_view event, const base::Json& payload) {
        // An event meant for the app is dropped when the view shows anything else, including the
        // time before its page has an address.
        if (!on_app_page(page_uri(w), w.label)) return;
        // Event name and payload are written as JSON, which quotes them for use as script
        // arguments. The test before the call makes an event that arrives before the page has set
        // up __tulmoEmit do nothing.
        const std::string script = fmt::format("window.__tulmoEmit && window.__tulmoEmit({}, {});",
                                               base::json_to_text(base::Json(std::string(event))),
                                               base::json_to_text(payload));
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    void quit_loop() {
        // Several paths can ask to quit, for example the crash dialog and then the destruction of
        // the window, and gtk_main_quit must be called only once for the one loop.
        if (quitting) return;
        quitting = true;
        gtk_main_quit();
    }

    // ---- Windows -----------------------------------------------------------

    // What the app's page learns of the shell: its window, the locale's
    // language (for a first start with none stored), how often its page
    // was loaded again after its process ended, and whether it is drawn
    // with hardware acceleration. Only the app's own page gets it.
    void install_page_script(Window& w) {
        // Old scripts go first, since this runs again before each reload. Otherwise the page would
        // get the earlier script beside the new one, with an outdated restarts number.
        webkit_user_content_manager_remove_all_scripts(w.content);
        // For window "main" after one reload without acceleration the object reads {label: "main",
        // transport: 'webkit', lang: "tr", restarts: 1, gpu: false} when the locale is Turkish.
        // The values are fixed in the text, so a later change needs the script installed again.
        const std::string script = fmt::format(
            "if (location.protocol === '{}:') window.__TULMO__ = Object.freeze({{label: {}, "
            "transport: 'webkit', lang: {}, restarts: {}, gpu: {}}});",
            kAppScheme, base::json_to_text(base::Json(w.label)),
            base::json_to_text(base::Json(locale_language)), w.restarts,
            options.hardware_acceleration ? "true" : "false");
        // Injected at document start, so the object is there before the page's own scripts run,
        // and in the top frame only, so embedded frames do not get it.
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w.content, user_script);
        webkit_user_script_unref(user_script);
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* w = static_cast<Window*>(data);
        Impl* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->view), "tulmo-impl"));
        if (!self->quitting) self->page_ended(*w, reason);
    }

    // Decides what follows the end of a page's process by the number of ends within the last
    // minute: the first reloads the page, the second also turns acceleration off, and the third
    // hands the decision to the user instead of reloading.
    void page_ended(Window& w, WebKitWebProcessTerminationReason reason) {
        // Raised before anything else, so an answer of the test script from the ended page is
        // already recognised as old.
        ++page_generation;
        const auto now = std::chrono::steady_clock::now();
        // Ends at 0, 20 and 75 seconds count as two at the last one, since the first is older than
        // a minute; at 0, 20 and 40 seconds they count as three. An end exactly one minute old is
        // still kept.
        while (!w.deaths.empty() && now - w.deaths.front() > kPageDeathWindow) {
            w.deaths.pop_front();
        }
        w.deaths.push_back(now);
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                              ? "bellek sınırını aştı"
                          : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "kapatıldı"
                                                                           : "çöktü";
        log(fmt::format("{} penceresinin sayfa süreci {} (son bir dakikada {}. kez)", w.label, why,
                        w.deaths.size()));
        if (w.deaths.size() >= 3) {
            ask_restart(w);
            return;
        }
        // Acts once in a run, because the option is false afterwards. It changes before
        // reload_page, so the reloaded page is told gpu: false and windows opened later start
        // without acceleration too.
        if (w.deaths.size() == 2 && options.hardware_acceleration) {
            // A driver fault is the likeliest cause of a page that keeps
            // dying; the user's stored choice stays as it is.
            options.hardware_acceleration = false;
            // Acceleration goes off in all of the app's windows, not just in the one whose page
            // ended; outside-site windows keep their settings.
            for (auto& [label, other] : windows) {
                if (other->outside || !other->view) continue;
                webkit_settings_set_hardware_acceleration_policy(
                    webkit_web_view_get_settings(other->view),
                    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            }
            log("donanım hızlandırması bu çalışmanın sonuna dek kapatıldı");
        }
        reload_page(w);
    }

    // Loads the window's start page again, so whatever address the page was at is not restored.
    // The order matters: the count is raised before install_page_script writes it into the script,
    // and the script is in place before the load begins.
    void reload_page(Window& w) {
        ++w.restarts;
        // Lets on_load_changed treat the coming load as a first one, which is what runs an
        // unanswered test script again.
        w.loaded_once = false;
        install_page_script(w);
        const std::string uri = fmt::format("{}://{}/index.html", kAppScheme, w.label);
        webkit_web_view_load_uri(w.view, uri.c_str());
        log(fmt::format("{} penceresinin sayfası yeniden yüklendi", w.label));
    }

    void ask_restart(Window& w) {
        // Only one such dialog exists at a time; a request made while it is open does nothing.
        if (crash_dialog_open) return;
        crash_dialog_open = true;
        const ShellTexts& t = texts();
        GtkWidget* dialog =
            gtk_message_dialog_new(w.window ? GTK_WINDOW(w.window) : nullptr, GTK_DIALOG_MODAL,
                                   GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", t.crashed_title);
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", t.crashed_body);
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), t.quit, GTK_RESPONSE_CLOSE, t.restart,
                               GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_window_set_title(GTK_WINDOW(dialog), "Tulmo");
        // The dialog carries a copy of the label and not the Window pointer, as the window may be
        // gone by the time the user answers. GTK frees the copy with the dialog.
        g_object_set_data_full(G_OBJECT(dialog), "tulmo-label", g_strdup(w.label.c_str()), g_free);
        g_signal_connect(
            dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                auto* self = static_cast<Impl*>(data);
                // Copied before the dialog is destroyed, since the stored text goes with it.
                const std::string label =
                    static_cast<const char*>(g_object_get_data(G_OBJECT(d), "tulmo-label"));
                gtk_widget_destroy(GTK_WIDGET(d));
                self->crash_dialog_open = false;
                // Closing the dialog with the window manager or Escape also arrives here as
                // something other than ACCEPT, so it counts as quitting.
                if (response != GTK_RESPONSE_ACCEPT) {
                    self->log("kullanıcı kapanıp duran pencereden çıktı");
                    self->quit_loop();
                    return;
                }
                // With a restart function set, it is called first and this process then leaves its
                // loop. Without one, the page is loaded again in the same process.
                if (self->options.restart) {
                    self->options.restart();
                    self->quit_loop();
                    return;
                }
                if (Window* win = self->find(label)) {
                    // The user's choice starts a new count, so the next end is again the first and
                    // not a fourth that would bring the dialog straight back.
                    win->deaths.clear();
                    self->reload_page(*win);
                }
            }),
            this);
        gtk_widget_show_all(dialog);
    }

    base::Status open_window(const WindowSpec& spec) {
        // A record with this label refuses the open even when its window has been closed;
        // open_web_window differs in that it replaces such a record.
        if (find(spec.label)) return base::fail("pencere zaten var: {}", spec.label);
        auto w = std::make_unique<Window>();
        w->label = spec.label;
        w->quit_on_close = spec.quit_on_close;
        w->content = webkit_user_content_manager_new();
        // Script and message handler go into the content manager before the view exists, so the
        // very first page load already has both.
        install_page_script(*w);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            w->content, kHandlerName, nullptr);
        g_signal_connect(w->content, "script-message-with-reply-received::tulmo",
                         G_CALLBACK(on_message), w.get());

        w->view = new_web_view(context, w->content, options.hardware_acceleration);
        // The signal handlers fetch Impl from here by way of the view, so it has to be set before
        // a signal can arrive.
        g_object_set_data(G_OBJECT(w->view), "tulmo-impl", this);
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
        g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
        g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w.get());
        g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w.get());
        g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data), w.get());
        g_signal_connect(w->view, "context-menu", G_CALLBACK(on_app_context_menu), nullptr);
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                         w.get());

        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
        // One limit is enough for setting the hint; the other is then passed as given, so zero
        // means no limit in that direction.
        if (spec.min_width > 0 || spec.min_height > 0) {
            GdkGeometry least{};
            least.min_width = spec.min_width;
            least.min_height = spec.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &least,
                                          GDK_HINT_MIN_SIZE);
        }
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        g_object_set_data(G_OBJECT(w->window), "tulmo-impl", this);
        // The record stays in the map with a null window, which has_window and the other lookups
        // read as closed. Whether the program ends with the window depends on quit_on_close.
        g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* win = static_cast<Window*>(data);
                             Impl* self = static_cast<Impl*>(
                                 g_object_get_data(G_OBJECT(win->view), "tulmo-impl"));
                             win->window = nullptr;
                             if (win->quit_on_close) self->quit_loop();
                         }),
                         w.get());
        // Must come before the window is realized below, since a visual with transparency cannot
        // be given to a window that already has its X11 window.
        if (spec.overlay) make_overlay_window(*w, spec);
        const std::string uri = fmt::format("{}://{}/index.html", kAppScheme, spec.label);
        webkit_web_view_load_uri(w->view, uri.c_str());
        // An overlay is realized but not shown: it gets an X11 window that the overlay host can
        // place and shape first, and move_show_raise makes it appear. The view is shown by itself
        // because it would otherwise stay hidden inside the window later.
        if (spec.overlay) {
            gtk_widget_show(GTK_WIDGET(w->view));
            // The page gets the keys as soon as the window has the focus.
            gtk_window_set_focus(GTK_WINDOW(w->window), GTK_WIDGET(w->view));
            gtk_widget_realize(w->window);
            if (!gtk_widget_get_window(w->window)) {
                // Destroyed while w still owns the record, because the destroy handler reads it.
                // The record itself goes when this function returns.
                gtk_widget_destroy(w->window);
                return base::fail("pencere oluşturulamadı: {}", spec.label);
            }
        } else {
            gtk_widget_show_all(w->window);
        }
        // Entered last, so a failed open leaves no record and the label stays free.
        windows.emplace(spec.label, std::move(w));
        return {};
    }

    // ---- Outside-site windows ---------------------------------------------

    static gboolean on_outside_decide(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
        // Lets responses and ordinary navigations of an outside page take WebKit's default way.
        // Only the two cases tested below are refused, and the scheme comparison ignores case.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = raw ? raw : "";
        // An outside page never reaches the app's pages (in any frame), nor
        // opens windows.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
            scheme_of(uri) == std::string(kAppScheme)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // The window's own navigations: each server redirect of the main frame's
    // load and the address it commits to (frames inside the page are not the
    // window navigating). At the start of a load the view still gives the
    // old address, so that moment tells nothing.
    static void on_outside_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        // Of the load events only these two report an address, so on_navigate can be called
        // several times for one load: a page reached over two redirects gives three calls, the
        // last at the commit.
        if (event != WEBKIT_LOAD_REDIRECTED && event != WEBKIT_LOAD_COMMITTED) return;
        auto* w = static_cast<Window*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        if (w->on_navigate && uri) w->on_navigate(uri);
    }

    base::Status open_web_window(WebWindowSpec spec) {
        // A closed window's record can still be there when its label is wanted again. It is erased
        // so that the label can be used at once, while a label with a live window is refused.
        if (Window* old = find(spec.label)) {
            if (old->window) return base::fail("pencere zaten var: {}", spec.label);
            windows.erase(spec.label);
        }
        auto w = std::make_unique<Window>();
        w->label = spec.label;
        w->quit_on_close = false;
        w->outside = true;
        w->on_navigate = std::move(spec.on_navigate);
        w->on_destroyed = std::move(spec.on_destroyed);
        // A content manager of its own with no handler and no script: the
        // page cannot reach the commands nor learn it runs in the shell.
        w->content = webkit_user_content_manager_new();
        w->view = new_web_view(context, w->content, options.hardware_acceleration);
        g_object_set_data(G_OBJECT(w->view), "tulmo-impl", this);
        // Read by serve to refuse the app's assets. It is set before the load below, so no request
        // of this view comes without it.
        g_object_set_data(G_OBJECT(w->view), "tulmo-outside", GINT_TO_POINTER(1));
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_outside_decide), w.get());
        g_signal_connect(w->view, "load-changed", G_CALLBACK(on_outside_load), w.get());

        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (!w->window) return base::fail("pencere oluşturulamadı: {}", spec.label);
        gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        g_signal_connect(
            w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                auto* win = static_cast<Window*>(data);
                Impl* self =
                    static_cast<Impl*>(g_object_get_data(G_OBJECT(win->view), "tulmo-impl"));
                win->window = nullptr;
                // Taken into a local first, because the record may be erased by the function
                // below; win is not touched after that, and the callback is called last.
                auto destroyed = std::move(win->on_destroyed);
                win->on_navigate = nullptr;
                // The record goes once the signal is over, unless a
                // new window took the label meanwhile.
                invoke_on_main([self, win, label = win->label] {
                    // Found again by label and compared by address. If the label has been given to
                    // a new window, the record there is another one and must stay.
                    auto it = self->windows.find(label);
                    if (it != self->windows.end() && it->second.get() == win && !win->window) {
                        self->windows.erase(it);
                    }
                });
                if (destroyed) destroyed();
            }),
            w.get());
        webkit_web_view_load_uri(w->view, spec.url.c_str());
        gtk_widget_show_all(w->window);
        windows.emplace(spec.label, std::move(w));
        return {};
    }

    // ---- Cookies -------------------------------------------------------------

    WebKitCookieManager* cookie_manager() {
        // The app's windows and the outside-site windows share one context, so this single store
        // holds the cookies that a login in an outside window leaves behind.
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return webkit_website_data_manager_get_cookie_manager(data);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Copies a cookie into plain values that do not depend on the SoupCookie. Missing texts become
    // empty.
    static WebCookie from_soup(SoupCookie* c) {
        WebCookie out;
        auto text = [](const char* v) { return v ? std::string(v) : std::string(); };
        out.name = text(soup_cookie_get_name(c));
        out.value = text(soup_cookie_get_value(c));
        out.domain = text(soup_cookie_get_domain(c));
        out.path = text(soup_cookie_get_path(c));
        out.secure = soup_cookie_get_secure(c);
        // A session cookie has no expiry date, so expires is left at its default for it.
        if (GDateTime* when = soup_cookie_get_expires(c)) out.expires = g_date_time_to_unix(when);
        return out;
    }

    // The store's cookies for `uri` as SoupCookies (the caller frees them).
    using SoupDone = std::function<void(base::Result<GList*>)>;
    // Starts an asynchronous read; done is called once from the main loop, with an error or a
    // list. No cookies is a success with a null list, since that is how GLib writes an empty one.
    void soup_cookies(const std::string& uri, SoupDone done) {
        webkit_cookie_manager_get_cookies(
            cookie_manager(), uri.c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes the heap copy of done over, so it is freed after the call on the error
                // path and on the other alike.
                std::unique_ptr<SoupDone> cb(static_cast<SoupDone*>(data));
                GError* error = nullptr;
                GList* list = webkit_cookie_manager_get_cookies_finish(
                    WEBKIT_COOKIE_MANAGER(source), result, &error);
                if (error) {
                    std::string text = error->message ? error->message : "çerezler okunamadı";
                    g_error_free(error);
                    (*cb)(base::fail("{}", text));
                    return;
                }
                (*cb)(list);
            },
            new SoupDone(std::move(done)));
    }

    static void free_soup(GList* list) {
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    }

    void cookies_for(const std::string& uri, CookiesDone done) {
        // Copies the cookies, frees the list and only then calls done, so the receiver has nothing
        // to release.
        soup_cookies(uri, [done = std::move(done)](base::Result<GList*> list) {
            if (!list) return done(std::unexpected(list.error()));
            std::vector<WebCookie> out;
            for (GList* l = *list; l; l = l->next)
                out.push_back(from_soup(static_cast<SoupCookie*>(l->data)));
            free_soup(*list);
            done(std::move(out));
        });
    }

    void delete_cookies_for(const std::string& uri, StatusDone done) {
        soup_cookies(uri, [this, done = std::move(done)](base::Result<GList*> list) {
            if (!list) return done(std::unexpected(list.error()));
            struct Pending {
                int left = 0;
                StatusDone done;
            };
            // Counts the deletions still running, shared by all of their callbacks. With three
            // cookies it goes 3, 2, 1, 0, and the callback that reaches 0 reports and frees it.
            // The callbacks run one after another on the main loop, so a plain int is enough.
            auto* pending = new Pending{static_cast<int>(g_list_length(*list)), done};
            // With no cookies no callback would ever come to report, so success is given here and
            // the counter is freed at once.
            if (pending->left == 0) {
                delete pending;
                return done({});
            }
            for (GList* l = *list; l; l = l->next) {
                webkit_cookie_manager_delete_cookie(
                    cookie_manager(), static_cast<SoupCookie*>(l->data), nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        auto* p = static_cast<Pending*>(data);
                        // A single failed deletion is skipped.
                        (void)webkit_cookie_manager_delete_cookie_finish(
                            WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                        if (--p->left == 0) {
                            p->done({});
                            delete p;
                        }
                    },
                    pending);
            }
            free_soup(*list);
        });
    }

    static void make_overlay_window(Window& w, const WindowSpec& spec) {
        GtkWindow* win = GTK_WINDOW(w.window);
        gtk_window_set_decorated(win, FALSE);
        gtk_window_set_resizable(win, FALSE);
        // A window that cannot be resized follows the size its content asks for and not the
        // default size, so the size is requested explicitly.
        gtk_widget_set_size_request(w.window, spec.width, spec.height);
        gtk_window_set_keep_above(win, TRUE);
        // Showing an overlay must not take the keyboard from the window in front, so it starts by
        // neither asking for focus nor accepting it. set_no_activate turns the second hint back
        // when the overlay is to receive keys.
        gtk_window_set_focus_on_map(win, FALSE);
        gtk_window_set_accept_focus(win, FALSE);
        gtk_window_set_skip_taskbar_hint(win, TRUE);
        gtk_window_set_skip_pager_hint(win, TRUE);
        // The visual with an alpha channel is what lets the page be see-through. On a screen
        // without one the window keeps the normal visual and the rest still works.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window))) {
            gtk_widget_set_visual(w.window, rgba);
        }
        // Keeps GTK from painting its theme background under the view; together with the clear
        // color below, the parts the page leaves empty stay transparent.
        gtk_widget_set_app_paintable(w.window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w.view, &clear);
    }

    // Null for an unknown label or a closed window; the dialog then opens without a parent.
    GtkWindow* parent_of(std::string_view label) {
        Window* w = find(label);
        return w && w->window ? GTK_WINDOW(w->window) : nullptr;
    }

    // Serves both dialogs, with save choosing the action, the button text and the use of the
    // default path. It returns at once, and done is called later with the chosen paths, or with
    // none when the user cancels.
    void file_dialog(std::string_view label, FileDialogRequest request, DialogDone done,
                     bool save) {
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            request.title.empty() ? nullptr : request.title.c_str(), parent_of(label),
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            save ? texts().save : texts().open, texts().cancel);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        // Several files can be chosen only when opening; for a save dialog the request's multiple
        // is ignored.
        gtk_file_chooser_set_select_multiple(chooser, !save && request.multiple ? TRUE : FALSE);
        for (const auto& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                if (ext == "*") {
                    gtk_file_filter_add_pattern(filter, "*");
                    continue;
                }
                // Patterns are case-sensitive; take both spellings.
                gchar* up = g_ascii_strup(ext.c_str(), -1);
                // For the extension "png" the patterns are "*.png" and "*.PNG".
                gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
                gtk_file_filter_add_pattern(filter, (std::string("*.") + up).c_str());
                g_free(up);
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
        if (request.default_path && !request.default_path->empty()) {
            const std::filesystem::path p(*request.default_path);
            if (save) {
                gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                // "/tmp/out.png" opens the folder "/tmp" with the name "out.png" filled in. A bare
                // "out.png" has no parent, so the folder is left to GTK and only the name is set.
                if (p.has_parent_path()) {
                    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                }
                gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
            } else if (std::filesystem::is_directory(p)) {
                // An existing directory is opened as the folder; any other path is taken as a
                // file, which GTK shows and selects in its folder.
                gtk_file_chooser_set_current_folder(chooser, p.c_str());
            } else {
                gtk_file_chooser_set_filename(chooser, p.c_str());
            }
        }
        // The callback must outlive this call, so it goes to the heap and the response handler
        // deletes it after calling it.
        auto* heap = new DialogDone(std::move(done));
        g_signal_connect(native, "response",
                         G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             auto* cb = static_cast<DialogDone*>(data);
                             std::vector<std::string> paths;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 GSList* names =
                                     gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                                 for (GSList* n = names; n; n = n->next) {
                                     paths.emplace_back(static_cast<const char*>(n->data));
                                 }
                                 g_slist_free_full(names, g_free);
                             }
                             (*cb)(std::move(paths));
                             delete cb;
                             // A native dialog is not owned by GTK's list of windows, so the
                             // reference from its creation is ours and is dropped here once the
                             // user has answered.
                             g_object_unref(dialog);
                         }),
                         heap);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    }
};

// The overlay windows on X11. Reads of other clients' windows and the focus
// hand-back go through a connection of our own with its errors counted: an
// error on GTK's connection about a window that has just closed would end
// the process.
class GtkOverlayHost final : public OverlayHost {
  public:
    GtkOverlayHost(GtkHost::Impl& impl, std::unique_ptr<x11::Connection> x)
        : m_impl(impl), m_x(std::move(x)) {
        // The atoms are looked up once. An atom has the same number on each connection to a
        // server, so these also fit the properties that the window manager sets.
        Display* d = m_x->get();
        m_root = DefaultRootWindow(d);
        m_active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        m_state = XInternAtom(d, "_NET_WM_STATE", False);
        m_fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        m_frame = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        m_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    }

    void post(std::function<void()> fn) override { invoke_on_main(std::move(fn)); }

    // Gives 0 until the window is realized. open_window realizes overlays before it returns, so an
    // overlay has its id even while it is hidden.
    WindowId window(std::string_view label) override {
        GdkWindow* g = gdk_of(label);
        return g ? WindowId(gdk_x11_window_get_xid(g)) : 0;
    }

    // Reports the size GTK keeps for the window, and nothing for a window that is closed, not
    // realized or still without a size.
    std::optional<WindowSize> size(std::string_view label) override {
        Window* w = m_impl.find(label);
        if (!w || !w->window || !gtk_widget_get_window(w->window)) return std::nullopt;
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
        if (width <= 0 || height <= 0) return std::nullopt;
        return WindowSize{width, height};
    }

    bool visible(std::string_view label) override {
        Window* w = m_impl.find(label);
        return w && w->window && gtk_widget_get_visible(w->window);
    }

    void set_no_activate(std::string_view label, bool on) override {
        if (Window* w = m_impl.find(label); w && w->window) {
            gtk_window_set_accept_focus(GTK_WINDOW(w->window), !on);
        }
    }

    // X11 looks at this flag when a window is mapped, so it takes effect if set before the window
    // is shown.
    void set_override_redirect(std::string_view label, bool on) override {
        if (GdkWindow* g = gdk_of(label)) gdk_window_set_override_redirect(g, on);
    }

    void set_click_through(std::string_view label) override {
        GdkWindow* g = gdk_of(label);
        if (!g) return;
        // An empty region as the input shape leaves no point of the window that takes the pointer,
        // so clicks go to what lies beneath while the picture stays as it is.
        cairo_region_t* none = cairo_region_create();
        gdk_window_input_shape_combine_region(g, none, 0, 0);
        cairo_region_destroy(none);
    }

    void move_show_raise(std::string_view label, int x, int y) override {
        Window* w = m_impl.find(label);
        if (!w || !w->window) return;
        // Placed before it is shown, so it does not flash up at an old position. The flush sends
        // the requests now instead of at the next turn of the main loop.
        gtk_window_move(GTK_WINDOW(w->window), x, y);
        gtk_widget_show(w->window);
        if (GdkWindow* g = gtk_widget_get_window(w->window)) gdk_window_raise(g);
        gdk_display_flush(gdk_display_get_default());
    }

    bool present_and_confirm(std::string_view label) override {
        Window* w = m_impl.find(label);
        GdkWindow* g = gdk_of(label);
        if (!w || !g) return false;
        // A current server time goes with the request, since window managers may refuse the focus
        // to one with an old or missing time. The flush must follow before the loop below, which
        // waits without running GTK.
        gtk_window_present_with_time(GTK_WINDOW(w->window), gdk_x11_get_server_time(g));
        gdk_display_flush(gdk_display_get_default());
        const WindowId id = gdk_x11_window_get_xid(g);
        // The window manager answers within a few frames when it grants it.
        for (int i = 0; i <= 30; ++i) {
            // Looks up to 31 times with 10 ms between, so a refusal takes about 310 ms, during
            // which the calling thread does nothing else. The reads go over our own connection and
            // need no GTK events.
            if (active_window() == id) return true;
            g_usleep(10'000);
        }
        return false;
    }

    void hide(std::string_view label) override {
        if (Window* w = m_impl.find(label); w && w->window) gtk_widget_hide(w->window);
        gdk_display_flush(gdk_display_get_default());
    }

    bool has_focus(std::string_view label) override {
        // The id is tested first because active_window also gives 0 when nothing is active, and
        // two zeros must not count as having the focus.
        const WindowId id = window(label);
        return id != 0 && active_window() == id;
    }

    // Describes the active window, whichever program it belongs to. That window can close between
    // the reads; then rect stays empty and fullscreen false, and no error reaches GTK.
    std::optional<ForegroundWindow> foreground() override {
        const WindowId id = active_window();
        if (id == 0) return std::nullopt;
        ForegroundWindow fg;
        fg.id = id;
        fg.rect = frame_rect(::Window(id));
        fg.fullscreen = has_state(::Window(id), m_fullscreen);
        return fg;
    }

    void focus_window(WindowId id) override {
        Display* d = m_x->get();
        // With a window manager the wish is sent to the root window as a message, and the manager
        // decides. Without one nobody would read that message, so the focus is set directly.
        if (ewmh()) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = ::Window(id);
            ev.xclient.message_type = m_active;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = 2;  // from a pager: honoured as the user's request
            ev.xclient.data.l[1] = long(server_time());
            XSendEvent(d, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        } else {
            XSetInputFocus(d, ::Window(id), RevertToParent, CurrentTime);
        }
        (void)m_x->sync_errors();
    }

    std::vector<OverlayMonitor> monitors() override {
        std::vector<OverlayMonitor> out;
        GdkDisplay* display = gdk_display_get_default();
        const int n = display ? gdk_display_get_n_monitors(display) : 0;
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            if (!m) continue;
            GdkRectangle full;
            GdkRectangle work;
            gdk_monitor_get_geometry(m, &full);
            gdk_monitor_get_workarea(m, &work);
            // Right and bottom are one past the last pixel: a screen 1920 wide at x 1920 spans
            // 1920 to 3840. The second rectangle leaves out panels and docks.
            out.push_back(
                OverlayMonitor{{full.x, full.y, full.x + full.width, full.y + full.height},
                               {work.x, work.y, work.x + work.width, work.y + work.height},
                               bool(gdk_monitor_is_primary(m))});
        }
        return out;
    }

  private:
    // Null for an unknown label, a closed window and one that is not realized, so the callers need
    // only this one test.
    GdkWindow* gdk_of(std::string_view label) {
        Window* w = m_impl.find(label);
        return w && w->window ? gtk_widget_get_window(w->window) : nullptr;
    }

    // A property of 32-bit items, empty when missing or on an error.
    std::vector<unsigned long> property(::Window w, Atom name, Atom type) {
        Display* d = m_x->get();
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        // Reads at most 64 items, which is plenty for the short properties used here. A property
        // of another type gives no items.
        const int rc = XGetWindowProperty(d, w, name, 0, 64, False, type, &actual, &format, &count,
                                          &after, &data);
        // sync_errors stands first so that it is called whatever the read returned. Only an
        // error-free reply of 32-bit items is used; a window that has closed ends here with an
        // empty result.
        if (m_x->sync_errors() == 0 && rc == Success && data && format == 32) {
            // Xlib hands 32-bit items over as an array of long, even where a long has 64 bits, so
            // the data must be read as unsigned long and not as 32-bit integers.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        if (data) XFree(data);
        return out;
    }

    // Tells whether a window manager that follows EWMH runs, by the check window it names on the
    // root. It is asked anew each time, so a manager that starts or ends later is noticed.
    bool ewmh() {
        const auto check = property(m_root, m_check, XA_WINDOW);
        return !check.empty() && check[0] != 0;
    }

    WindowId active_window() {
        // With such a manager its active window is used, and 0 means that none is active.
        // Otherwise the input focus stands in for it; PointerRoot and None are special values and
        // no windows, so they give 0 as well.
        if (ewmh()) {
            const auto active = property(m_root, m_active, XA_WINDOW);
            return active.empty() ? 0 : WindowId(active[0]);
        }
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_x->get(), &focus, &revert);
        if (m_x->sync_errors() != 0 || focus == PointerRoot || focus == None) return 0;
        return WindowId(focus);
    }

    bool has_state(::Window w, Atom state) {
        for (unsigned long a : property(w, m_state, XA_ATOM)) {
            if (Atom(a) == state) return true;
        }
        return false;
    }

    // Gives the outer rectangle of a window in root coordinates. XGetGeometry measures x and y
    // from the parent, often a frame, so XTranslateCoordinates replaces both with the position on
    // the root.
    std::optional<Rect> frame_rect(::Window w) {
        Display* d = m_x->get();
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        ::Window child = 0;
        const bool ok = XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth) &&
                        XTranslateCoordinates(d, w, m_root, 0, 0, &x, &y, &child);
        if (m_x->sync_errors() != 0 || !ok) return std::nullopt;
        Rect r{x, y, x + int(width), y + int(height)};
        const auto extents = property(w, m_frame, XA_CARDINAL);
        // The property lists left, right, top, bottom. A client area at 100,130 of 800 by 600 with
        // extents 2, 2, 30, 2 becomes 98,100 to 902,732. Without the property the client area is
        // the answer.
        if (extents.size() == 4) {
            r.left -= int(extents[0]);
            r.right += int(extents[1]);
            r.top -= int(extents[2]);
            r.bottom += int(extents[3]);
        }
        return r;
    }

    // The server's time, from a property change on a window of our own.
    Time server_time() {
        Display* d = m_x->get();
        if (m_stamp == 0) {
            XSetWindowAttributes attrs{};
            attrs.event_mask = PropertyChangeMask;
            m_stamp = XCreateWindow(d, m_root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                    CWEventMask, &attrs);
        }
        const Atom name = XInternAtom(d, "TULMO_TIME", False);
        XChangeProperty(d, m_stamp, name, XA_STRING, 8, PropModeReplace, nullptr, 0);
        XEvent ev;
        if (XIfEvent(
                d, &ev,
                [](Display*, XEvent* e, XPointer arg) -> Bool {
                    return e->type == PropertyNotify &&
                           e->xproperty.window == *reinterpret_cast<::Window*>(arg);
                },
                reinterpret_cast<XPointer>(&m_stamp))) {
            return ev.xproperty.time;
        }
        return CurrentTime;
    }

    GtkHost::Impl& m_impl;
    std::unique_ptr<x11::Connection> m_x;
    ::Window m_root = 0;
    ::Window m_stamp = 0;
    Atom m_active = 0;
    Atom m_state = 0;
    Atom m_fullscreen = 0;
    Atom m_frame = 0;
    Atom m_check = 0;
};

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined here and not in the class, because destroying Impl needs the complete types of Impl and
// GtkOverlayHost.
GtkHost::~GtkHost() = default;

base::Result<std::unique_ptr<GtkHost>> GtkHost::create(GtkHostOptions options) {
    // The program name is set before GTK starts, as GTK reads it while starting.
    if (options.program_class) g_set_prgname("tulmo-ui");
    // Unlike gtk_init, this returns FALSE when no display can be opened instead of ending the
    // process, so the caller gets an error to report.
    if (!gtk_init_check(nullptr, nullptr)) {
        return base::fail("ekran açılamadı (DISPLAY ya da WAYLAND_DISPLAY yok mu?)");
    }
    // After GTK's start, which sets a class of its own from the program name.
    if (options.program_class) gdk_set_program_class(options.program_class->c_str());
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    // Only "tr" and "en" have texts. Anything else, an empty setting included, is replaced by the
    // user's language, where all but Turkish becomes English.
    if (impl->options.language != "tr" && impl->options.language != "en") {
        impl->options.language = user_language_code() == "tr" ? "tr" : "en";
    }
    // Kept apart from options.language: set_language changes that one later, while a reloaded page
    // is still told the value from the start.
    impl->locale_language = impl->options.language;
    TULMO_CHECK(impl->make_context());
    return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

base::Status GtkHost::open_window(const WindowSpec& spec) { return m_impl->open_window(spec); }

base::Result<OverlayHost*> GtkHost::overlay_host() {
    // Only a host that was built is kept. After a failure the field is still null, so the next
    // call tries again. The returned pointer belongs to Impl and is valid as long as the GtkHost.
    if (!m_impl->overlay) {
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
            return base::fail("oyun içi katman X11 ister");
        }
        auto x = TULMO_TRY(x11::Connection::open());
        m_impl->overlay = std::make_unique<GtkOverlayHost>(*m_impl, std::move(x));
    }
    return m_impl->overlay.get();
}

void GtkHost::run() {
    // A quit asked for before run leaves the flag set, so the loop is not entered; gtk_main would
    // otherwise wait for a quit that has already been given.
    if (!m_impl->quitting) gtk_main();
    // Hands our clipboard text to a clipboard manager, so it outlives us.
    if (GdkDisplay* display = gdk_display_get_default()) {
        gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
    }
}

void GtkHost::post(std::function<void()> fn) { invoke_on_main(std::move(fn)); }

bool GtkHost::page_on_app_scheme(std::string_view label) {
    Window* w = m_impl->find(label);
    return w && on_app_page(m_impl->page_uri(*w), label);
}

void GtkHost::emit(std::string_view label, std::string_view event, base::Json payload) {
    // Label and event are copied, since the views may point to text that is gone when the function
    // runs. The window is looked up only then, on the GTK thread, so one that was never opened is
    // skipped. The host must outlive the events still queued.
    invoke_on_main([impl = m_impl.get(), label = std::string(label), event = std::string(event),
                    payload = std::move(payload)] {
        if (Window* w = impl->find(label)) impl->emit_now(*w, event, payload);
    });
}

void GtkHost::present(std::string_view label) {
    if (Window* w = m_impl->find(label); w && w->window) gtk_window_present(GTK_WINDOW(w->window));
}

void GtkHost::quit() { m_impl->quit_loop(); }

base::Status GtkHost::open_uri(const std::string& uri) { return m_impl->open(uri); }

void GtkHost::dialog_open(std::string_view label, FileDialogRequest request, DialogDone done) {
    m_impl->file_dialog(label, std::move(request), std::move(done), false);
}

void GtkHost::dialog_save(std::string_view label, FileDialogRequest request, DialogDone done) {
    m_impl->file_dialog(label, std::move(request), std::move(done), true);
}

base::Result<std::vector<MonitorInfo>> GtkHost::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return base::fail("ekran yok");
    std::vector<MonitorInfo> out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle r{};
        gdk_monitor_get_geometry(m, &r);
        // GDK gives logical pixels; the screen picker and the overlay place
        // windows in device pixels.
        const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
        // A monitor that GDK gives as 1280 by 720 with scale 2 is reported as 2560 by 1440.
        // Without a model name it is called by its position, counted from 1.
        MonitorInfo info;
        const char* model = gdk_monitor_get_model(m);
        info.name = model ? model : fmt::format("Ekran {}", i + 1);
        info.x = r.x * scale;
        info.y = r.y * scale;
        info.width = r.width * scale;
        info.height = r.height * scale;
        info.primary = gdk_monitor_is_primary(m);
        out.push_back(std::move(info));
    }
    return out;
}

base::Status GtkHost::set_on_top(std::string_view label, bool on) {
    Window* w = m_impl->find(label);
    if (!w || !w->window) return base::fail("pencere yok: {}", label);
    gtk_window_set_keep_above(GTK_WINDOW(w->window), on ? TRUE : FALSE);
    return {};
}

base::Status GtkHost::clipboard_write(const std::string& text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return base::fail("ekran yok");
    GtkClipboard* cb = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
    // Lets a clipboard manager take a copy when we exit.
    gtk_clipboard_set_can_store(cb, nullptr, 0);
    return {};
}

void GtkHost::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    // A negative delay becomes 0 and would otherwise turn into a huge unsigned one. Even with 0
    // the function waits for a turn of the main loop, while post can run it at once.
    const auto ms = static_cast<guint>(std::max<std::int64_t>(0, delay.count()));
    // g_timeout_add_full is safe from any thread; the default context runs it.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkHost::has_window(std::string_view label) {
    // A record whose window has been destroyed counts as no window.
    Window* w = m_impl->find(label);
    return w && w->window;
}

base::Status GtkHost::open_web_window(WebWindowSpec spec) {
    return m_impl->open_web_window(std::move(spec));
}

void GtkHost::close_window(std::string_view label) {
    // Asks for the close as a click on the title bar's button would, so the window goes through
    // its normal destroy handler, with quit_on_close or on_destroyed taking effect there.
    if (Window* w = m_impl->find(label); w && w->window) gtk_window_close(GTK_WINDOW(w->window));
}

void GtkHost::cookies_for(const std::string& url, CookiesDone done) {
    m_impl->cookies_for(url, std::move(done));
}

void GtkHost::delete_cookies_for(const std::string& url, StatusDone done) {
    m_impl->delete_cookies_for(url, std::move(done));
}

void GtkHost::set_language(std::string_view lang) {
    // Other languages are ignored and the current one stays. The change reaches the shell's own
    // dialogs only, from the next one on.
    if (lang == "tr" || lang == "en") m_impl->options.language = std::string(lang);
}

}  // namespace tulmo::platform
