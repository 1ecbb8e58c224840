/*
 * Builds the set of commands that the page in window "main" can call, and ends by allowing that
 * label a fixed list of names. A handler checks its JSON arguments, then calls the shell host, the
 * platform layer or the core, and answers with a JSON value or an error. Synchronous commands
 * return their answer, while the dialogs and restart_ui answer through the reply function of the
 * call. Several handlers capture the host or the context by reference, so both must stay alive as
 * long as the router can run a command.
 */
#include "commands.h"

#include <system_error>

#include "base/folders.h"
#include "base/json_read.h"
#include "base/pages.h"
#include "platform/net/service.h"
#include "platform/process.h"
#include "platform/webview/desktop.h"
#include "platform/webview/ui_process.h"

#include "apo_commands.h"
#include "core_client.h"
#include "image_data.h"
#include "links.h"
#include "ui_flags.h"
#include "ui_log.h"
#include "youtube.h"

namespace tulmo::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDiscordVoiceSettings = "discord://-/settings/voice";

// Shared by the open and the save dialog. The first field of a wrong type ends the work with an
// error that names the expected type, so the host is not asked for a dialog with half-read
// options.
base::Result<platform::FileDialogRequest> dialog_request(const base::Json& args) {
    platform::FileDialogRequest req;
    if (!args.is_object()) return base::fail(base::json_invalid_type(args, "a map"));
    req.title = TULMO_TRY(arg_optional_string(args, "title")).value_or("");
    req.default_path = TULMO_TRY(arg_optional_string(args, "default_path"));
    // A missing key and an explicit null mean the same here and for "filters": the default of the
    // request stays.
    if (auto it = args.find("multiple"); it != args.end() && !it->is_null()) {
        if (!it->is_boolean()) return base::fail(base::json_invalid_type(*it, "a boolean"));
        req.multiple = it->get<bool>();
    }
    if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
        if (!it->is_array()) return base::fail(base::json_invalid_type(*it, "a sequence"));
        for (const auto& f : *it) {
            platform::FileFilter filter;
            // Inside a filter both keys are required, unlike the outer ones. {"name": "Ses",
            // "extensions": ["wav", "mp3"]} gives one filter with two extensions; an empty list of
            // extensions passes, a null one is a type error.
            filter.name = TULMO_TRY(arg_string(f, "name"));
            auto ext = f.find("extensions");
            if (ext == f.end()) return base::fail(base::json_missing_field("extensions"));
            if (!ext->is_array()) return base::fail(base::json_invalid_type(*ext, "a sequence"));
            for (const auto& e : *ext) {
                // One entry that is not a string refuses the whole request; it is not skipped.
                if (!e.is_string()) return base::fail(base::json_invalid_type(e, "a string"));
                filter.extensions.push_back(e.get<std::string>());
            }
            req.filters.push_back(std::move(filter));
        }
    }
    return req;
}

// A one-file dialog answers a path or null; a `multiple` one a list of paths
// or null, so a page that never asked for several sees no change.
void reply_dialog(const ReplyFn& reply, bool multiple, base::Result<std::vector<std::string>> r) {
    if (!r) return reply(std::unexpected(base::Json(r.error().text())));
    // This must come before the next line, since front() on an empty vector is undefined.
    if (r->empty()) return reply(base::Json(nullptr));
    if (!multiple) return reply(base::Json(r->front()));
    // With `multiple` set, a single choice still goes out as a list, such as ["/a.wav"], so the
    // page can rely on one shape.
    reply(base::Json(*r));
}

// Gives the null that a successful command answers and passes a failure of the host on. It does
// not look at the address, so a caller passes a constant or something it has already checked.
base::Result<base::Json> open_page(platform::ShellHost& host, std::string_view uri) {
    TULMO_CHECK(host.open_uri(std::string(uri)));
    return base::Json(nullptr);
}

// The desktop's sound settings, for the fixes that name the sound page: the
// first of these programs found on PATH, started with its page argument.
struct SoundSettingsProgram {
    // Views of string literals, which live as long as the program, so nothing here owns memory.
    std::string_view program;
    std::string_view page;  // empty: the program has one page
};
// The order is the preference: with both systemsettings and pavucontrol installed, systemsettings
// is started with "kcm_pulseaudio".
constexpr SoundSettingsProgram kSoundSettingsPrograms[] = {
    {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol", ""}};

}  // namespace

base::Status open_sound_settings() {
    for (const SoundSettingsProgram& p : kSoundSettingsPrograms) {
        const auto path = platform::find_program(p.program);
        if (!path) continue;
        platform::SpawnOptions options;
        options.argv.push_back(path->string());
        // For pavucontrol nothing is added; an empty string would still reach the program as an
        // argument.
        if (!p.page.empty()) options.argv.emplace_back(p.page);
        // The first program found decides. If it can't be started, that error is returned and the
        // later entries are not tried.
        return platform::spawn_detached(std::move(options));
    }
    return base::fail(
        "ses ayarları programı kurulu değil (gnome-control-center, systemsettings ya da "
        "pavucontrol)");
}

namespace {

// Empty when HOME is unset. Callers test for that before they append, because "" / ".config" would
// be a path relative to the working directory.
fs::path home_dir() { return fs::path(base::env_var("HOME").value_or("")); }

}  // namespace

// Judges by folders alone and starts nothing. The native clients are looked for under the config
// folder first, then the Flatpak one under HOME.
bool discord_installed() {
    std::error_code ec;
    fs::path config;
    // An empty or relative XDG_CONFIG_HOME is ignored and HOME is used instead. "/data/cfg" leads
    // to /data/cfg/discord, while "cfg" leads to .config/discord under HOME.
    if (auto x = base::env_var("XDG_CONFIG_HOME"); x && !x->empty() && fs::path(*x).is_absolute()) {
        config = *x;
    } else if (!home_dir().empty()) {
        config = home_dir() / ".config";
    }
    if (!config.empty()) {
        for (const char* name : {"discord", "discordptb", "discordcanary"}) {
            // The overload with an error code answers false for a folder that is missing or can't
            // be examined, where the other one could throw. The code itself is not read.
            if (fs::is_directory(config / name, ec)) return true;
        }
    }
    // The Flatpak client keeps its folders under its own application folder.
    return !home_dir().empty() &&
           fs::is_directory(home_dir() / ".var" / "app" / "com.discordapp.Discord", ec);
}

base::Result<std::vector<std::string>> keyboard_names() {
    // The kernel's text list of input devices; the names are parsed from it on each call, so a
    // keyboard plugged in later shows up.
    fs::path path = "/proc/bus/input/devices";
#ifdef TULMO_TEST_HOOKS
    // Compiled in only with TULMO_TEST_HOOKS; in other builds the variable has no effect on this
    // path.
    if (auto v = base::env_var("TULMO_TEST_INPUT_DEVICES"); v && !v->empty()) path = *v;
#endif
    auto names = platform::keyboard_names_from(path);
    if (!names) return base::fail(names.error().context("klavyeler okunamadı"));
    return names;
}

base::Result<fs::path> test_clip_path() {
    auto self = TULMO_TRY(platform::current_executable());
    // Taken from the folder of the executable, not the working directory: a program at /opt/t/ui
    // looks for /opt/t/resources/test-muzik.wav.
    auto path = self.parent_path() / "resources" / "test-muzik.wav";
    std::error_code ec;
    // A folder of that name, or a file whose status can't be read, is reported as not found too.
    if (!fs::is_regular_file(path, ec)) {
        return base::fail("deneme sesi bulunamadı: {}", path.string());
    }
    return path;
}

base::Status spawn_restarted_ui(const std::vector<std::string>& argv) {
    platform::SpawnOptions options;
    auto self = TULMO_TRY(platform::current_executable());
    options.argv.push_back(self.string());
    // Starts at 1 because the resolved path of the executable has already taken the place of
    // argv[0]. {"ui", "--a", "tulmo:x"} becomes the full path and "--a".
    for (std::size_t i = 1; i < argv.size(); ++i) {
        // A deep link was handled by this start; the next must not store it again.
        if (argv[i].starts_with("tulmo:")) continue;
        options.argv.push_back(argv[i]);
    }
    // Set in this process so that the child inherits it, since the options carry no environment of
    // their own here.
    platform::set_env_var("TULMO_UI_RESTART", "1");
    auto started = platform::spawn_detached(std::move(options));
    // Removed whether or not the start worked, so programs started later don't inherit it. That is
    // why the result is kept in `started` and returned only after this line.
    platform::unset_env_var("TULMO_UI_RESTART");
    return started;
}

// A new command takes two steps: an add call with its handler, and its name in the list passed to
// allow at the end.
void add_main_commands(Router& router, MainContext& ctx) {
    platform::ShellHost& host = ctx.host;
    // core_request blocks its thread until the core answers or the connection fails, which is why
    // this one is registered as pooled.
    router.add_pooled("rpc", [](const std::string&, base::Json args) -> Reply {
        auto method = arg_string(args, "method");
        if (!method) return std::unexpected(base::Json(method.error().text()));
        // Without "params" the core is sent a null, not a request that lacks the key.
        base::Json params = args.contains("params") ? args["params"] : base::Json();
        auto r = core_request(*method, params);
        if (!r) return std::unexpected(failure_value(r.error()));
        return std::move(*r);
    });
    router.add_sync("discord_installed", [](const CommandCall&) {
        return base::Result<base::Json>(discord_installed());
    });
    router.add_sync("open_discord_voice_settings",
                    [&host](const CommandCall&) { return open_page(host, kDiscordVoiceSettings); });
    router.add_sync("open_vb_cable_page",
                    [&host](const CommandCall&) { return open_page(host, base::kVbCablePage); });
    router.add_sync("open_terms_page",
                    [&host](const CommandCall&) { return open_page(host, base::kMakerTermsPage); });
    // The text from the page is only compared. What gets opened is a constant of the program, so
    // the page picks among known places and can't supply one.
    router.add_sync("open_fix_page", [&host](const CommandCall& call) -> base::Result<base::Json> {
        auto uri = TULMO_TRY(arg_string(call.args, "uri"));
        if (same_page(uri, base::kVbCablePage)) return open_page(host, base::kVbCablePage);
        if (same_page(uri, base::kMakerDownloadPage))
            return open_page(host, base::kMakerDownloadPage);
        if (uri == "ms-settings:sound") {
            TULMO_CHECK(open_sound_settings());
            return base::Json(nullptr);
        }
        // Must stay after the exact test above: "ms-settings:sound" has this prefix too and would
        // end in the error.
        if (uri.starts_with("ms-settings:")) {
            return base::fail("Windows ayar sayfaları bu sistemde yok: {}", uri);
        }
        return base::fail("bu adres açılamaz: {}", uri);
    });
    // Answers with an error on every call, giving the page a text to show.
    router.add_sync("open_speech_settings", [](const CommandCall&) -> base::Result<base::Json> {
        return base::fail("bu sistemde konuşma ayarları sayfası yok");
    });
    router.add_sync("open_discord_login",
                    [&host](const CommandCall& call) -> base::Result<base::Json> {
                        auto url = TULMO_TRY(arg_string(call.args, "url"));
                        // Here the address from the page is itself opened, unlike in
                        // open_fix_page, so this test has to come before open_page.
                        if (!is_discord_login_url(url))
                            return base::fail("Discord giriş adresi değil: {}", url);
                        return open_page(host, url);
                    });
    router.add_sync("test_clip_path", [](const CommandCall&) -> base::Result<base::Json> {
        return base::Json(TULMO_TRY(test_clip_path()).string());
    });
    router.add_sync("gpu_enabled", [](const CommandCall&) {
        return base::Result<base::Json>(read_gpu_enabled());
    });
    // Writes the flag and nothing more; this handler does not restart or change the running
    // windows.
    router.add_sync("set_gpu_enabled", [](const CommandCall& call) -> base::Result<base::Json> {
        const bool on = TULMO_TRY(arg_bool(call.args, "enabled"));
        TULMO_CHECK(write_gpu_enabled(on));
        return base::Json(nullptr);
    });
    router.add("restart_ui", [&ctx](CommandCall call) {
        // The new process is started before this one quits, so a failed start leaves the present
        // windows open and tells the page why.
        if (auto started = spawn_restarted_ui(ctx.argv); !started) {
            return call.reply(std::unexpected(
                base::Json(started.error().context("arayüz yeniden başlatılamadı").text())));
        }
        call.reply(base::Json(nullptr));
        // The reply goes out before the windows close.
        ctx.host.post([&ctx] { ctx.host.quit(); });
    });
    router.add_sync("keyboard_names", [](const CommandCall&) -> base::Result<base::Json> {
        return base::Json(TULMO_TRY(keyboard_names()));
    });
    router.add_sync("take_pending_link", [](const CommandCall&) -> base::Result<base::Json> {
        auto link = TULMO_TRY(take_pending_link());
        // No waiting link is a normal answer, null, and not an error.
        if (!link) return base::Json(nullptr);
        return base::Json(*link);
    });
    router.add("dialog_open", [&host](CommandCall call) {
        auto req = dialog_request(call.args);
        if (!req) return call.reply(std::unexpected(base::Json(req.error().text())));
        // Read now because the request is moved into the host call below.
        const bool multiple = req->multiple;
        // The callback keeps its own copy of the reply function, since `call` belongs to this
        // handler and ends with it.
        host.dialog_open(call.label, std::move(*req), [reply = call.reply, multiple](auto r) {
            reply_dialog(reply, multiple, std::move(r));
        });
    });
    router.add("dialog_save", [&host](CommandCall call) {
        auto req = dialog_request(call.args);
        if (!req) return call.reply(std::unexpected(base::Json(req.error().text())));
        // Switched off even if the page asked for it: a save answers one path or null.
        req->multiple = false;
        host.dialog_save(call.label, std::move(*req), [reply = call.reply](auto r) {
            reply_dialog(reply, false, std::move(r));
        });
    });
    router.add_sync("monitors", [&host](const CommandCall&) -> base::Result<base::Json> {
        auto list = TULMO_TRY(host.monitors());
        // Begun as an array so that an empty list of monitors answers [] and not null.
        base::Json out = base::Json::array();
        for (const auto& m : list) {
            out.push_back({{"name", m.name},
                           {"x", m.x},
                           {"y", m.y},
                           {"width", m.width},
                           {"height", m.height},
                           {"primary", m.primary}});
        }
        return out;
    });
    router.add_sync("set_on_top", [&host](const CommandCall& call) -> base::Result<base::Json> {
        const bool on = TULMO_TRY(arg_bool(call.args, "on"));
        // Acts on the window the call came from, by its label.
        TULMO_CHECK(host.set_on_top(call.label, on));
        return base::Json(nullptr);
    });

    router.add_sync("clipboard_write",
                    [&host](const CommandCall& call) -> base::Result<base::Json> {
                        const std::string text = TULMO_TRY(arg_string(call.args, "text"));
                        TULMO_CHECK(host.clipboard_write(text));
                        return base::Json(nullptr);
                    });
    router.add_sync("site_url", [](const CommandCall&) -> base::Result<base::Json> {
        auto site = platform::net::site_url();
        // Null tells the page that there is no site address; it is not a failure.
        return site ? base::Json(*site) : base::Json(nullptr);
    });
    router.add_sync("image_data_url", [](const CommandCall& call) -> base::Result<base::Json> {
        const std::string path = TULMO_TRY(arg_string(call.args, "path"));
        return base::Json(TULMO_TRY(image_data_url(path)));
    });
    // The page's language, which the shell's own dialogs follow.
    router.add_sync("set_ui_lang", [&host](const CommandCall& call) -> base::Result<base::Json> {
        auto lang = arg_string(call.args, "lang");
        if (!lang) return std::unexpected(lang.error());
        // An exact match: "TR" or "en-US" is refused and the host keeps the language it had.
        if (*lang != "tr" && *lang != "en") return base::fail("dil \"tr\" ya da \"en\" olmalı");
        host.set_language(*lang);
        return base::Json(nullptr);
    });
    // These two register commands of their own; their names, such as install_apo and
    // youtube_login, stand in the same list below.
    add_apo_commands(router, ctx.helper_folder);
    add_youtube_commands(router, host);

    // The names are plain strings, so they must match the registered ones letter for letter.
    router.allow(std::string(kMainLabel), {"rpc",
                                           "discord_installed",
                                           "open_discord_voice_settings",
                                           "open_vb_cable_page",
                                           "open_fix_page",
                                           "open_speech_settings",
                                           "open_discord_login",
                                           "open_terms_page",
                                           "test_clip_path",
                                           "gpu_enabled",
                                           "set_gpu_enabled",
                                           "restart_ui",
                                           "keyboard_names",
                                           "take_pending_link",
                                           "dialog_open",
                                           "dialog_save",
                                           "monitors",
                                           "set_on_top",
                                           "clipboard_write",
                                           "install_apo",
                                           "uninstall_apo",
                                           "helper_status",
                                           "site_url",
                                           "image_data_url",
                                           "youtube_login",
                                           "youtube_status",
                                           "youtube_logout",
                                           "youtube_cookie_file",
                                           "set_ui_lang"});
}

}  // namespace tulmo::ui
