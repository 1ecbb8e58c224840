// The YouTube sign-in: the cookie file's name and text, the navigation rule,
// and the four commands on the scripted host with its cookie store.

#include "youtube.h"

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_read.h"
#include "platform/webview/scripted_host.h"
#include "platform/whole_file.h"

#include "commands.h"
#include "router.h"
#include "testing/ui_env.h"

namespace tulmo::ui {

namespace {

namespace fs = std::filesystem;
using platform::WebCookie;

TEST(YoutubeExport, FileNameMixesClockAndPid) {
    EXPECT_EQ(cookie_file_name(1'700'000'000'123'456'789ULL, 4242),
              "tulmo-yt-17978c6c3d85cd15.txt");
    EXPECT_EQ(cookie_file_name(5, 1), "tulmo-yt-0000000100000005.txt");
}

TEST(YoutubeExport, NetscapeLines) {
    struct Case {
        WebCookie cookie;
        std::string line;
    };
    const Case cases[] = {
        {{"SAPISID", "abc", "..youtube.com", "/", true, 1'800'000'000},
         ".youtube.com\tTRUE\t/\tTRUE\t1800000000\tSAPISID\tabc"},
        // No path, not secure, a session cookie: a day from the export.
        {{"PREF", "f6=8", "www.youtube.com", "", false, std::nullopt},
         ".www.youtube.com\tTRUE\t/\tFALSE\t1700086400\tPREF\tf6=8"},
        // No domain: the video site's base domain.
        {{"VISITOR", "v", "", "/watch", true, 1'700'000'500},
         ".youtube.com\tTRUE\t/watch\tTRUE\t1700000500\tVISITOR\tv"},
    };
    std::vector<WebCookie> all;
    std::string want = "# Netscape HTTP Cookie File\n";
    for (const auto& c : cases) {
        EXPECT_EQ(cookie_file_text({c.cookie}, 1'700'000'000, "youtube.com"),
                  "# Netscape HTTP Cookie File\n" + c.line + "\n");
        all.push_back(c.cookie);
        want += c.line + "\n";
    }
    // In the store's order, LF only.
    EXPECT_EQ(cookie_file_text(all, 1'700'000'000, "youtube.com"), want);
    EXPECT_EQ(cookie_file_text({}, 0, "youtube.com"), "# Netscape HTTP Cookie File\n");
}

TEST(YoutubeNavigation, OnlyTheVideoHostOutsideSignInCloses) {
    const YoutubeSites sites{"https://accounts.google.com", "https://www.youtube.com",
                             "youtube.com", "https://www.google.com"};
    EXPECT_EQ(youtube_first_page(sites),
              "https://accounts.google.com/ServiceLogin?service=youtube&continue="
              "https%3A%2F%2Fwww.youtube.com%2F");
    const std::pair<const char*, bool> cases[] = {
        {"https://www.youtube.com/", true},
        {"https://www.youtube.com", true},
        {"https://WWW.YouTube.com/feed?x=/signin", true},
        {"http://www.youtube.com:8080/watch", true},
        {"https://www.youtube.com/signin", false},
        {"https://www.youtube.com/signin/x?continue=/", false},
        {"https://www.youtube.com/signinx", false},
        {"https://m.youtube.com/", false},
        {"https://youtube.com/", false},
        {"https://www.youtube.com.evil.example/", false},
        {"https://evil.example/?u=https://www.youtube.com/", false},
        {"https://accounts.google.com/ServiceLogin", false},
        {"not an address", false},
    };
    for (const auto& [url, closes] : cases)
        EXPECT_EQ(lands_on_video_site(url, sites), closes) << url;
}

// The commands of "main" against the scripted host, whose main loop runs on
// a thread of its own as in the bridge.
class YoutubeCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        context = std::make_unique<MainContext>(MainContext{host, {"tulmo-ui"}});
        add_main_commands(router, *context);
        events = host.subscribe("main");
        loop = std::thread([this] { host.run(); });
    }
    void TearDown() override {
        delete_written_cookie_files();
        host.quit();
        loop.join();
    }

    Reply call(const std::string& cmd) {
        std::promise<Reply> p;
        auto f = p.get_future();
        host.post([&] { router.invoke("main", cmd, nullptr, [&p](Reply r) { p.set_value(r); }); });
        return f.get();
    }
    base::Json value(const std::string& cmd) {
        auto r = call(cmd);
        EXPECT_TRUE(r) << cmd << ": " << (r ? "" : r.error().dump());
        return r ? *r : base::Json();
    }
    void seed(const base::Json& cookies, const std::string& url = "https://www.youtube.com/") {
        ASSERT_TRUE(host.seed_cookies({{"url", url}, {"cookies", cookies}}));
    }
    // Waits on the host's own timers: once `ms` have passed there, every
    // earlier timer has run.
    void let_timers_pass(int ms) {
        std::promise<void> p;
        host.post_after(std::chrono::milliseconds(ms), [&p] { p.set_value(); });
        p.get_future().wait();
    }
    std::vector<fs::path> cookie_files() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(
                 env.root() / "tmp" / ("tulmo-" + std::to_string(::getuid())), ec)) {
            if (e.path().filename().string().starts_with("tulmo-yt-")) out.push_back(e.path());
        }
        return out;
    }

    testing_env::TempUiEnv env;
    platform::ScriptedShellHost host{{"main"}};
    Router router;
    std::unique_ptr<MainContext> context;
    std::shared_ptr<platform::EventQueue> events;
    std::thread loop;
};

TEST_F(YoutubeCommands, SignInWindowOpensOnceAndClosesOnTheVideoSite) {
    EXPECT_EQ(value("youtube_login"), nullptr);
    EXPECT_EQ(value("youtube_login"), nullptr);
    auto state = host.web_window_state("youtube-login");
    EXPECT_EQ(state["open"], true);
    EXPECT_EQ(state["opened"], 1);
    EXPECT_EQ(state["presented"], 1);
    EXPECT_EQ(state["url"], youtube_first_page(youtube_sites()));

    // The account pages and the video site's sign-in pages keep it open, and
    // the app's own page is refused.
    ASSERT_TRUE(host.navigate_web_window("youtube-login", "https://accounts.google.com/x"));
    ASSERT_TRUE(host.navigate_web_window("youtube-login", "https://www.youtube.com/signin/x"));
    ASSERT_TRUE(host.navigate_web_window("youtube-login", "tulmo-app://main/index.html"));
    let_timers_pass(3000);
    state = host.web_window_state("youtube-login");
    EXPECT_EQ(state["open"], true);
    EXPECT_EQ(state["url"], "https://www.youtube.com/signin/x");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.navigate_web_window("youtube-login", "https://www.youtube.com/"));
    auto event = events->pop(10'000);
    ASSERT_TRUE(event) << "no youtube-login event";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(*event, platform::event_text("youtube-login", nullptr));
    EXPECT_EQ(host.web_window_state("youtube-login")["open"], false);

    // A new sign-in makes a new window.
    EXPECT_EQ(value("youtube_login"), nullptr);
    EXPECT_EQ(host.web_window_state("youtube-login")["opened"], 2);
    ASSERT_TRUE(host.user_close_web_window("youtube-login"));
    EXPECT_TRUE(events->pop(10'000));
}

TEST_F(YoutubeCommands, StatusFollowsTheSignInCookies) {
    EXPECT_EQ(value("youtube_status"), false);
    seed({{{"name", "SID"}, {"value", "1"}, {"domain", ".youtube.com"}}});
    EXPECT_EQ(value("youtube_status"), false);
    // A sign-in cookie of another site does not count.
    seed({{{"name", "SAPISID"}, {"value", "1"}}}, "https://accounts.google.com/");
    EXPECT_EQ(value("youtube_status"), false);
    for (const char* name : {"SAPISID", "__Secure-3PAPISID", "LOGIN_INFO"}) {
        seed({{{"name", name}, {"value", "1"}, {"domain", ".youtube.com"}}});
        EXPECT_EQ(value("youtube_status"), true) << name;
        ASSERT_EQ(value("youtube_logout"), nullptr);
        EXPECT_EQ(value("youtube_status"), false) << name;
    }
}

TEST_F(YoutubeCommands, CookieFileIsPrivateAndGoesOnSignOut) {
    EXPECT_EQ(value("youtube_cookie_file"), nullptr);
    EXPECT_TRUE(cookie_files().empty());

    seed({{{"name", "SAPISID"},
           {"value", "abc"},
           {"domain", ".youtube.com"},
           {"path", "/"},
           {"secure", true},
           {"expires", 1'800'000'000}},
          {{"name", "PREF"}, {"value", "f6=8"}, {"domain", "www.youtube.com"}}});
    seed({{{"name", "SID"}, {"value", "g"}, {"domain", ".google.com"}}}, "https://www.google.com/");
    seed({{{"name", "LSID"}, {"value", "a"}}}, "https://accounts.google.com/");
    const auto before = std::chrono::system_clock::now();
    auto path = value("youtube_cookie_file");
    ASSERT_TRUE(path.is_string());
    const fs::path file = path.get<std::string>();
    EXPECT_EQ(file.parent_path(),
              fs::canonical(env.root() / "tmp" / ("tulmo-" + std::to_string(::getuid()))));
    EXPECT_TRUE(
        std::regex_match(file.filename().string(), std::regex("tulmo-yt-[0-9a-f]{16}\\.txt")));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    const auto after = std::chrono::system_clock::now();
    auto text = platform::read_file(file);
    ASSERT_TRUE(text);
    // The session cookie's expiry is a day after the export's clock.
    const std::string pref = ".www.youtube.com\tTRUE\t/\tFALSE\t";
    const auto at = text->find(pref);
    ASSERT_NE(at, std::string::npos) << *text;
    const long expiry = std::stol(text->substr(at + pref.size()));
    auto unix_s = [](auto t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(expiry, unix_s(before) + 86'400);
    EXPECT_LE(expiry, unix_s(after) + 86'400);
    EXPECT_EQ(*text,
              "# Netscape HTTP Cookie File\n"
              ".youtube.com\tTRUE\t/\tTRUE\t1800000000\tSAPISID\tabc\n" +
                  pref + std::to_string(expiry) + "\tPREF\tf6=8\n");

    // Each request writes a new file; sign-out removes the cookies of all
    // three sites and every file of this run.
    auto second = value("youtube_cookie_file");
    ASSERT_TRUE(second.is_string());
    EXPECT_EQ(cookie_files().size(), second == path ? 1u : 2u);
    ASSERT_EQ(value("youtube_logout"), nullptr);
    EXPECT_EQ(value("youtube_status"), false);
    EXPECT_TRUE(cookie_files().empty());
    for (const char* url : {"https://www.google.com/", "https://accounts.google.com/"}) {
        std::promise<base::Result<std::vector<WebCookie>>> left;
        host.cookies_for(
            url, [&](base::Result<std::vector<WebCookie>> r) { left.set_value(std::move(r)); });
        auto got = left.get_future().get();
        ASSERT_TRUE(got) << url;
        EXPECT_TRUE(got->empty()) << url;
    }
    EXPECT_EQ(value("youtube_cookie_file"), nullptr);
}

TEST(YoutubeCommandsWithoutMain, RefuseWithTheirText) {
    testing_env::TempUiEnv env;
    platform::ScriptedShellHost host{{}};
    Router router;
    add_youtube_commands(router, host);
    router.allow("x", {"youtube_status", "youtube_logout", "youtube_cookie_file"});
    std::thread loop([&] { host.run(); });
    for (const char* cmd : {"youtube_status", "youtube_logout", "youtube_cookie_file"}) {
        std::promise<Reply> p;
        host.post([&] { router.invoke("x", cmd, nullptr, [&p](Reply r) { p.set_value(r); }); });
        auto r = p.get_future().get();
        ASSERT_FALSE(r) << cmd;
        EXPECT_EQ(r.error(), "ana pencere yok") << cmd;
    }
    host.quit();
    loop.join();
}

}  // namespace
}  // namespace tulmo::ui
