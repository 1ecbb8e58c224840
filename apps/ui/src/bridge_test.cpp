// The test bridge in-process on the scripted host, with the real router and
// the commands of "main": its refusals, and the small commands.

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_write.h"
#include "base/pages.h"
#include "platform/webview/bridge_server.h"
#include "platform/webview/scripted_host.h"
#include "platform/webview/test_http/http_client.h"

#include "commands.h"
#include "router.h"
#include "testing/ui_env.h"
#include "ui_flags.h"

namespace tulmo::ui {

namespace {

// Each test gets a fresh environment, host, router and server. Requests travel over real HTTP to
// the server, which hands commands to the host loop in `loop`; the test thread can also look at
// `host` directly to see what a command did.
class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No helper folder is given, as these tests do not depend on tulmo-helper.
        context = std::make_unique<MainContext>(MainContext{host, {"tulmo-ui"}});
        add_main_commands(router, *context);
        platform::BridgeRoutes routes;
        routes.label_known = [this](const std::string& l) { return router.knows_label(l); };
        routes.invoke = [this](const std::string& label, const std::string& cmd, base::Json args) {
            // The server's thread blocks in f.get() until the host loop has run the command, which
            // keeps `p` and the captured references alive long enough.
            std::promise<base::Json> p;
            auto f = p.get_future();
            host.post([&] {
                router.invoke(label, cmd, std::move(args),
                              [&p](Reply r) { p.set_value(Router::envelope(r)); });
            });
            return f.get();
        };
        auto s = platform::BridgeServer::start(host, std::move(routes));
        ASSERT_TRUE(s) << s.error().text();
        server = std::move(*s);
        // Started last among the server parts, so the router is complete before the loop can run a
        // command.
        loop = std::thread([this] { host.run(); });
        client = std::make_unique<platform::testing::HttpTestClient>(server->port());
    }
    void TearDown() override {
        // The server stops first, while the loop can still answer a request in progress; only then
        // does the loop end.
        server->stop();
        host.quit();
        loop.join();
    }

    platform::testing::HttpHeaders auth() const { return {{"X-Tulmo-Token", server->token()}}; }

    platform::testing::HttpReply send(const std::string& method, const std::string& path,
                                      const platform::testing::HttpHeaders& headers,
                                      const std::string& body = "") {
        // A failed connection is recorded and gives an empty reply, so the caller's status check
        // fails too instead of reading a missing value.
        auto r = client->request(method, path, headers, body);
        EXPECT_TRUE(r) << (r ? "" : r.error().text());
        return r ? *r : platform::testing::HttpReply{};
    }

    // A command that is refused still comes back with status 200 and ok false. Refusals by the
    // HTTP layer have other statuses, so tests for those use send.
    base::Json invoke(const std::string& cmd, const base::Json& args = nullptr,
                      const std::string& label = "main") {
        base::Json body{{"label", label}, {"cmd", cmd}, {"args", args}};
        auto res = send("POST", "/invoke", auth(), base::json_to_text(body));
        EXPECT_EQ(res.status, 200) << res.body;
        return base::parse_json(res.body).value_or(nullptr);
    }

    // Declared first, so the private environment is in place before the other members are built
    // and goes away after them.
    testing_env::TempUiEnv env;
    platform::ScriptedShellHost host{{"main"}};
    Router router;
    std::unique_ptr<MainContext> context;
    std::unique_ptr<platform::BridgeServer> server;
    std::thread loop;
    std::unique_ptr<platform::testing::HttpTestClient> client;
};

// Without these headers a browser does not let a page of another origin read the reply, so they
// must be missing from refusals and successes alike.
void expect_no_cors(const platform::testing::HttpReply& res) {
    for (const auto& [name, value] : res.headers) {
        EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
    }
}

}  // namespace

// Most cases change one thing in an otherwise good request, so the status tells which check
// refused it: 401 for the token, 403 for Host or Origin, 405 for the method, 404 for an unknown
// window or file.
TEST_F(BridgeTest, Refusals) {
    const std::string body = R"({"label":"main","cmd":"discord_installed","args":null})";
    const std::string port = std::to_string(server->port());
    // Missing and wrong token.
    auto none = send("POST", "/invoke", {}, body);
    EXPECT_EQ(none.status, 401);
    expect_no_cors(none);
    std::string wrong = server->token();
    // Swaps the first character for one that surely differs and keeps the length, so the token is
    // wrong only in its content.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(send("POST", "/invoke", {{"X-Tulmo-Token", wrong}}, body).status, 401);
    // The event stream and the test routes ask for the token as well, not just /invoke.
    EXPECT_EQ(send("GET", "/events?label=main", {}).status, 401);
    EXPECT_EQ(send("GET", "/test/opened", {}).status, 401);
    // Host of another name for the same address.
    auto headers = auth();
    // The token and port are right here, so the name in Host is the only reason for the 403.
    headers.emplace_back("Host", "localhost:" + port);
    EXPECT_EQ(send("POST", "/invoke", headers, body).status, 403);
    // Another site's page.
    headers = auth();
    // The token is valid, which shows that it does not make up for a foreign Origin.
    headers.emplace_back("Origin", "http://example.com");
    auto origin_res = send("POST", "/invoke", headers, body);
    EXPECT_EQ(origin_res.status, 403);
    expect_no_cors(origin_res);
    // A preflight, even from our own origin.
    headers = {{"Origin", "http://127.0.0.1:" + port}, {"Access-Control-Request-Method", "POST"}};
    // Browsers send a preflight without the token itself. With it refused, a page of another
    // origin cannot go on to send a request with the X-Tulmo-Token header.
    auto pre = send("OPTIONS", "/invoke", headers);
    EXPECT_EQ(pre.status, 405);
    expect_no_cors(pre);
    // An unknown window.
    EXPECT_EQ(send("GET", "/events?label=youtube", auth()).status, 404);
    // Our own origin with the token passes; the static files need no token.
    headers = auth();
    headers.emplace_back("Origin", "http://127.0.0.1:" + port);
    auto ok = send("POST", "/invoke", headers, body);
    EXPECT_EQ(ok.status, 200);
    expect_no_cors(ok);
    auto page = send("GET", "/", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_TRUE(page.has_header("Content-Security-Policy"));
    // The has_header check above matters here: without it, a reply lacking the policy would pass
    // this loop unchecked.
    for (const auto& [name, value] : page.headers) {
        if (name != "Content-Security-Policy") continue;
        // Remote pictures over https (and the fake service in test builds);
        // scripts and connections stay on the app's origin.
        EXPECT_NE(value.find("img-src 'self' data: blob: https: http://127.0.0.1:*;"),
                  std::string::npos)
            << value;
        // The semicolon right after 'self' is part of the check: a further source in the list
        // would break the match.
        EXPECT_NE(value.find("connect-src 'self';"), std::string::npos) << value;
    }
    expect_no_cors(page);
    // A path that climbs out of the static files is answered like a file that does not exist.
    EXPECT_EQ(send("GET", "/../../etc/passwd", {}).status, 404);
}

// Covers both kinds of reply, a static file and a command's envelope, with a request that offers
// three encodings.
TEST_F(BridgeTest, RepliesGoOutUncompressedWhateverTheBrowserAccepts) {
    auto headers = auth();
    headers.emplace_back("Accept-Encoding", "gzip, deflate, br");
    const std::string body = R"({"label":"main","cmd":"discord_installed","args":null})";
    for (const auto& res : {send("GET", "/", headers), send("POST", "/invoke", headers, body)}) {
        EXPECT_EQ(res.status, 200);
        EXPECT_FALSE(res.has_header("Content-Encoding")) << res.body.substr(0, 80);
        EXPECT_FALSE(res.body.empty());
    }
}

// These refusals come from the router inside an envelope, so invoke still sees status 200 for
// each.
TEST_F(BridgeTest, RouterRefusesUnknownCommandsLabelsAndBadArguments) {
    EXPECT_EQ(
        invoke("no_such"),
        base::parse_json(R"({"ok":false,"error":"komut bu pencerede yok: no_such"})").value());
    // The command exists for "main", but the label is not a known window; here that is ok false,
    // where /events answers 404.
    EXPECT_EQ(invoke("discord_installed", nullptr, "youtube")["ok"], false);
    // An empty object is sent so that the missing field itself is what gets reported.
    EXPECT_EQ(invoke("open_fix_page", base::Json::object())["error"], "missing field `uri`");
    // The string "yes" is not converted to true; the message quotes the value that was sent.
    EXPECT_EQ(invoke("set_on_top", base::Json{{"on", "yes"}})["error"],
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(invoke("rpc", base::Json::object())["error"], "missing field `method`");
}

// The addresses that pass are collected by the scripted host instead of being opened, and the list
// is compared at the end.
TEST_F(BridgeTest, UrlCommandsOpenOnlyExactAddresses) {
    EXPECT_EQ(invoke("open_discord_voice_settings")["ok"], true);
    EXPECT_EQ(invoke("open_discord_login",
                     {{"url", "https://discord.com/oauth2/authorize?client_id=1"}})["ok"],
              true);
    EXPECT_EQ(invoke("open_discord_login",
                     {{"url", "https://discord.com.example/oauth2/authorize"}})["ok"],
              false);
    EXPECT_EQ(invoke("open_fix_page", {{"uri", std::string(base::kVbCablePage)}})["ok"], true);
    EXPECT_EQ(invoke("open_fix_page", {{"uri", std::string(base::kMakerDownloadPage)}})["ok"],
              true);
    // With an empty search path no settings program of the machine running the test can be found
    // and started.
    env.set("PATH", (env.root() / "no-such-folder").string());
    auto ms = invoke("open_fix_page", {{"uri", "ms-settings:privacy-microphone"}});
    EXPECT_EQ(ms["ok"], false);
    EXPECT_NE(ms["error"].get<std::string>().find("Windows ayar"), std::string::npos);
    EXPECT_EQ(invoke("open_fix_page", {{"uri", "https://example.com/"}})["ok"], false);
    EXPECT_EQ(invoke("open_speech_settings")["ok"], false);
    EXPECT_EQ(invoke("open_terms_page")["ok"], true);
    // Opened addresses are listed in call order. The refused ones, among them discord.com.example
    // and both settings pages, must have left no entry.
    EXPECT_EQ(host.opened(),
              (std::vector<std::string>{
                  "discord://-/settings/voice", "https://discord.com/oauth2/authorize?client_id=1",
                  std::string(base::kVbCablePage), std::string(base::kMakerDownloadPage),
                  std::string(base::kMakerTermsPage)}));
    auto listed = send("GET", "/test/opened", auth());
    // The test route shows the same five entries as host.opened().
    EXPECT_EQ(base::parse_json(listed.body).value().size(), 5u);

    // A failing opener: the command reports it and nothing is recorded, until switched back.
    EXPECT_EQ(send("POST", "/test/opened", auth(), R"({"fail":"yes"})").status, 400);
    EXPECT_EQ(send("POST", "/test/opened", auth(), R"({"fail":true})").status, 200);
    EXPECT_EQ(invoke("open_terms_page")["ok"], false);
    EXPECT_EQ(host.opened().size(), 5u);
    EXPECT_EQ(send("POST", "/test/opened", auth(), R"({"fail":false})").status, 200);
    EXPECT_EQ(invoke("open_terms_page")["ok"], true);
    EXPECT_EQ(host.opened().size(), 6u);
}

// The sound page opens the desktop's own sound settings: the first program
// found on PATH, with its page, run without a shell; a plain refusal when
// none is installed.
TEST_F(BridgeTest, SoundSettingsOpenTheFirstProgramOnPath) {
    namespace fs = std::filesystem;
    // `early` comes before `bin` on PATH and will hold only a file that cannot be run, so the
    // search has to go past it.
    const fs::path early = env.root() / "early", bin = env.root() / "bin";
    fs::create_directories(early);
    fs::create_directories(bin);
    const fs::path log = env.root() / "opened";
    // Writes a script that appends its name and arguments to the log, for example
    // "gnome-control-center sound". `perms` decides whether it can be run.
    auto stand_in = [&](const fs::path& dir, const std::string& name, fs::perms perms) {
        std::ofstream(dir / name) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log.string()
                                  << "'\n";
        fs::permissions(dir / name, perms);
    };
    // What the stand-in wrote once it ran (it runs detached).
    auto opened = [&] {
        // Waits at most 200 x 50 ms = 10 s for the first line, then removes the log so that the
        // next case does not read an old one.
        std::string text;
        for (int i = 0; i < 200 && text.empty(); ++i) {
            std::ifstream in(log);
            std::getline(in, text);
            if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        fs::remove(log);
        return text;
    };
    env.set("PATH", "relative:" + early.string() + ":" + bin.string());
    // Asked while both folders are empty, to get the message that names the three programs.
    const auto none = invoke("open_fix_page", {{"uri", "ms-settings:sound"}});
    EXPECT_EQ(none["ok"], false);
    EXPECT_EQ(none["error"],
              "ses ayarları programı kurulu değil (gnome-control-center, systemsettings ya da "
              "pavucontrol)");
    // A file that cannot be run is no program.
    stand_in(early, "gnome-control-center", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* add;
        const char* want;
    };
    // Programs are added from the least to the most preferred and stay installed, so each case
    // shows the new one winning over those before it. "pavucontrol " ends in a space because it
    // gets no arguments and `$*` is empty.
    const Case cases[] = {{"pavucontrol", "pavucontrol "},
                          {"systemsettings", "systemsettings kcm_pulseaudio"},
                          {"gnome-control-center", "gnome-control-center sound"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.add);
        stand_in(bin, c.add, fs::perms::owner_all);
        EXPECT_EQ(invoke("open_fix_page", {{"uri", "ms-settings:sound"}})["ok"], true);
        EXPECT_EQ(opened(), c.want);
    }
    EXPECT_TRUE(host.opened().empty()) << "no address goes to the window's opener";
}

// The folders change between calls in the same process, so this also shows that the answer is
// worked out afresh each time.
TEST_F(BridgeTest, DiscordInstalledFollowsConfigFolders) {
    EXPECT_EQ(invoke("discord_installed")["value"], false);
    env.set("XDG_CONFIG_HOME", (env.root() / "cfg").string());
    // The Canary edition's folder alone is enough.
    std::filesystem::create_directories(env.root() / "cfg" / "discordcanary");
    EXPECT_EQ(invoke("discord_installed")["value"], true);
    // Without the variable the folder under `cfg` no longer counts, so the answer goes back to
    // false.
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(invoke("discord_installed")["value"], false);
    // This is where Flatpak keeps the data of the Discord package, under the home folder.
    std::filesystem::create_directories(env.root() / "home" / ".var/app/com.discordapp.Discord");
    EXPECT_EQ(invoke("discord_installed")["value"], true);
}

// The first answer is true before anything has been set, so that is the default.
TEST_F(BridgeTest, GpuFlagIsKeptInUiFlags) {
    EXPECT_EQ(invoke("gpu_enabled")["value"], true);
    EXPECT_EQ(invoke("set_gpu_enabled", {{"enabled", false}})["ok"], true);
    EXPECT_EQ(invoke("gpu_enabled")["value"], false);
    std::ifstream in(env.data() / "ui-flags.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole file is compared, so an additional key would fail the test too.
    EXPECT_EQ(base::parse_json(text).value(), base::Json({{"gpu", false}}));
    // Masking with perms::all leaves out everything but the permission bits; the result must be
    // exactly 0600.
    EXPECT_EQ(std::filesystem::status(env.data() / "ui-flags.json").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(BridgeTest, ThePagesLanguageReachesTheShell) {
    EXPECT_EQ(host.language(), "");
    EXPECT_EQ(invoke("set_ui_lang", {{"lang", "tr"}})["ok"], true);
    EXPECT_EQ(host.language(), "tr");
    // A language that is not accepted, a value that is not a string, and no arguments at all.
    for (const auto& bad :
         {base::Json({{"lang", "de"}}), base::Json({{"lang", 1}}), base::Json()}) {
        EXPECT_EQ(invoke("set_ui_lang", bad)["ok"], false) << bad;
    }
    // The refused calls must not have changed the language set before them.
    EXPECT_EQ(host.language(), "tr");
}

#ifdef TULMO_TEST_HOOKS  // the devices file is chosen through a test variable
// The power button has a kbd handler but is not a keyboard in the result, so that handler alone is
// not enough; the mouse has none. The last entry lacks an "I:" line and lists its handlers in
// another order, and is still found.
TEST_F(BridgeTest, KeyboardNamesFromTheDevicesFile) {
    const auto devices = env.root() / "devices";
    std::ofstream(devices) << "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                              "N: Name=\"Power Button\"\n"
                              "H: Handlers=kbd event0 \n"
                              "B: EV=3\n"
                              "\n"
                              "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                              "N: Name=\"AT Translated Set 2 keyboard\"\n"
                              "H: Handlers=sysrq kbd event1 leds \n"
                              "B: EV=120013\n"
                              "\n"
                              "N: Name=\"Logitech USB Mouse\"\n"
                              "H: Handlers=mouse0 event2 \n"
                              "B: EV=17\n"
                              "\n"
                              "N: Name=\"Keychron K2\"\n"
                              "H: Handlers=sysrq kbd leds event3 \n"
                              "B: EV=1f 120013\n";
    env.set("TULMO_TEST_INPUT_DEVICES", devices.string());
    EXPECT_EQ(invoke("keyboard_names")["value"],
              base::Json({"AT Translated Set 2 keyboard", "Keychron K2"}));
}
#endif

// One long run through the test routes. Its steps share the host's queues and recorded lists, so
// the order of the calls matters when a step is added.
TEST_F(BridgeTest, DialogsMonitorsDropsAndPendingLinks) {
    auto post = [&](const std::string& path, const std::string& body) {
        return send("POST", path, auth(), body).status;
    };
    // Answers wait in a queue and each dialog takes the next one: first a path, then a cancel. The
    // refused {"nope": 1} adds nothing, as the third dialog below shows.
    EXPECT_EQ(post("/test/dialog", R"({"paths": ["/tmp/a.wav"]})"), 200);
    EXPECT_EQ(post("/test/dialog", R"({"cancel": true})"), 200);
    EXPECT_EQ(post("/test/dialog", R"({"nope": 1})"), 400);
    const base::Json args{
        {"title", "Ses ekle"},
        {"filters", {{{"name", "Ses dosyaları"}, {"extensions", {"wav", "mp3"}}}}}};
    // Without `multiple` the value is a plain string, not a list of one.
    EXPECT_EQ(invoke("dialog_open", args)["value"], "/tmp/a.wav");
    // A cancelled dialog is a success with null, not an error.
    EXPECT_TRUE(invoke("dialog_save", {{"default_path", "/tmp/x.wav"}})["value"].is_null());
    EXPECT_EQ(invoke("dialog_open", args)["ok"], false);  // nothing queued
    EXPECT_EQ(invoke("dialog_open", {{"filters", {{{"name", "x"}}}}})["error"],
              "missing field `extensions`");
    ASSERT_FALSE(host.dialog_requests().empty());
    // The filter from the page reaches the host with its extensions in the same order.
    EXPECT_EQ(host.dialog_requests()[0].filters[0].extensions,
              (std::vector<std::string>{"wav", "mp3"}));
    auto dialogs = base::parse_json(send("GET", "/test/dialogs", auth(), "").body);
    ASSERT_TRUE(dialogs.has_value());
    EXPECT_EQ((*dialogs)[0]["kind"], "open");
    EXPECT_EQ((*dialogs)[0]["filters"][0]["extensions"][1], "mp3");
    // Requests are listed in the order they were made, so the save dialog comes second.
    EXPECT_EQ((*dialogs)[1]["kind"], "save");
    EXPECT_EQ((*dialogs)[1]["default_path"], "/tmp/x.wav");
    // `args` does not mention `multiple`, so this is the default.
    EXPECT_EQ((*dialogs)[0]["multiple"], false);

    // Only a dialog that asks for several files answers a list; the one-file
    // form keeps answering the first path.
    const std::string two = R"({"paths": ["/tmp/a.wav", "/tmp/b.flac"]})";
    // Queued twice, since the many-file and the one-file dialog below each use up one answer.
    EXPECT_EQ(post("/test/dialog", two), 200);
    EXPECT_EQ(post("/test/dialog", two), 200);
    base::Json many = args;
    many["multiple"] = true;
    // The parentheses around the braces are needed: the macro would otherwise take the comma
    // inside them as the start of another argument.
    EXPECT_EQ(invoke("dialog_open", many)["value"], (base::Json{"/tmp/a.wav", "/tmp/b.flac"}));
    EXPECT_EQ(invoke("dialog_open", args)["value"], "/tmp/a.wav");
    EXPECT_EQ(post("/test/dialog", R"({"cancel": true})"), 200);
    // Cancelling gives null for several files too, not an empty list.
    EXPECT_TRUE(invoke("dialog_open", many)["value"].is_null());
    EXPECT_EQ(invoke("dialog_open", {{"multiple", "yes"}, {"filters", base::Json::array()}})["ok"],
              false);

    // Text outside ASCII has to arrive unchanged, which is compared below.
    EXPECT_EQ(invoke("clipboard_write", {{"text", "Yedek — ğüşiöç İ"}})["ok"], true);
    EXPECT_EQ(invoke("clipboard_write", {{"text", 3}})["ok"], false);
    // This build has no share site; a chosen picture comes back as a data: URL.
    EXPECT_TRUE(invoke("site_url")["value"].is_null());
    std::ofstream(env.root() / "k.gif", std::ios::binary) << "GIF89a";
    // The six bytes "GIF89a" make exactly eight base64 characters, so there is no padding.
    EXPECT_EQ(invoke("image_data_url", {{"path", (env.root() / "k.gif").string()}})["value"],
              "data:image/gif;base64,R0lGODlh");
    EXPECT_EQ(invoke("image_data_url", {{"path", (env.root() / "yok.png").string()}})["ok"], false);
    auto clip = base::parse_json(send("GET", "/test/clipboard", auth(), "").body);
    ASSERT_TRUE(clip.has_value());
    // One entry only: the refused number must not have reached the clipboard.
    EXPECT_EQ(*clip, base::Json::array({"Yedek — ğüşiöç İ"}));

    EXPECT_EQ(post("/test/monitors",
                   R"([{"name":"A","x":0,"y":0,"width":1920,"height":1080,"primary":true}])"),
              200);
    // The command returns the list set through the test route, with the same fields and values.
    EXPECT_EQ(
        invoke("monitors")["value"],
        base::parse_json(R"([{"name":"A","x":0,"y":0,"width":1920,"height":1080,"primary":true}])")
            .value());
    EXPECT_EQ(invoke("set_on_top", {{"on", true}})["ok"], true);
    EXPECT_EQ(host.on_top("main"), true);

    // Subscribed before the posts, so that both events land in this queue and can be read one
    // after the other.
    auto queue = host.subscribe("main");
    EXPECT_EQ(post("/test/drop", R"({"label":"main","paths":["/tmp/a.wav"]})"), 200);
    EXPECT_EQ(post("/test/drop", R"({"label":"nope","paths":[]})"), 404);
    // pop waits up to 2000 ms, since the event is produced by a request handled on other threads.
    auto dropped = queue->pop(2000);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(base::parse_json(*dropped).value(),
              base::parse_json(R"({"event":"files-dropped","payload":{"paths":["/tmp/a.wav"]}})")
                  .value());

    EXPECT_EQ(post("/test/core-event", R"({"label":"main","event":{"type":"online"}})"), 200);
    // The event has to be an object; a bare string is refused.
    EXPECT_EQ(post("/test/core-event", R"({"label":"main","event":"online"})"), 400);
    EXPECT_EQ(post("/test/core-event", R"({"label":"nope","event":{}})"), 404);
    // The refused posts put nothing in the queue, so the next entry is the core event.
    auto pushed = queue->pop(2000);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(base::parse_json(*pushed).value(),
              base::parse_json(R"({"event":"core-event","payload":{"type":"online"}})").value());

    EXPECT_TRUE(invoke("take_pending_link")["value"].is_null());
    std::ofstream(env.data() / "pending-link.txt") << "tulmo://pack/AbCdEfGhIjKl";
    // Taking the link uses it up: the same call right after gives null.
    EXPECT_EQ(invoke("take_pending_link")["value"], "tulmo://pack/AbCdEfGhIjKl");
    EXPECT_TRUE(invoke("take_pending_link")["value"].is_null());
    // A file someone else wrote is checked like any link from outside.
    std::ofstream(env.data() / "pending-link.txt") << "tulmo://pack/../x";
    // A link that does not pass the check gives null, just as if there were none.
    EXPECT_TRUE(invoke("take_pending_link")["value"].is_null());
}

// Reads the stream as a page would, over HTTP, and checks the exact text of the first event.
TEST_F(BridgeTest, EventStreamCarriesEventsAsSseLines) {
    std::string received;
    std::promise<void> got;
    std::atomic<bool> done{false};
    // stream blocks until the callback returns false, so it needs its own thread and its own
    // client while this thread emits.
    std::thread reader([&] {
        platform::testing::HttpTestClient c(server->port());
        (void)c.stream("/events?label=main", auth(), [&](std::string_view data) {
            // An event may arrive in pieces, so the text is collected and searched as a whole for
            // the blank line that ends an event.
            received.append(data);
            // `done` keeps the promise from being set a second time, which would throw.
            if (!done && received.find("\n\n") != std::string::npos) {
                done = true;
                got.set_value();
                return false;
            }
            return true;
        });
    });
    // The stream is open once the host has a subscriber for it.
    auto arrived = got.get_future();
    // An event emitted before the stream has subscribed does not reach it, so the same one is sent
    // again every 10 ms, for about 200 x 10 ms = 2 s at most.
    for (int i = 0; i < 200; ++i) {
        host.emit("main", "core-event", base::Json{{"type", "all_stopped"}});
        if (arrived.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
    }
    reader.join();
    // Several copies may have arrived by now, so only the text up to and including the first blank
    // line is compared.
    EXPECT_EQ(received.substr(0, received.find("\n\n") + 2),
              "data: {\"event\":\"core-event\",\"payload\":{\"type\":\"all_stopped\"}}\n\n");
}

}  // namespace tulmo::ui
