#include "youtube.h"

#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/folders.h"
#include "platform/file.h"
#include "platform/net/service.h"
#include "platform/webview/desktop.h"
#include "platform/whole_file.h"

#include "commands.h"

namespace tulmo::ui {

namespace fs = std::filesystem;
using base::Json;

namespace {

constexpr std::string_view kSignInHost = "https://accounts.google.com";
constexpr std::string_view kVideoHost = "https://www.youtube.com";
constexpr std::string_view kVideoDomain = "youtube.com";
constexpr std::string_view kAccountSite = "https://www.google.com";
constexpr std::string_view kMissingMain = "ana pencere yok";
constexpr std::int64_t kSessionCookieLife = 86'400;
constexpr std::chrono::milliseconds kCloseDelay{2000};

// The files this run wrote; a path leaves when it is deleted.
std::mutex g_files_mutex;
std::set<fs::path>& written_files() {
    static auto* files = new std::set<fs::path>();
    return *files;
}

// Runs `start` on the host's main thread and waits for the answer it hands
// to its callback. Commands run on the blocking pool, never on the main loop.
template <typename T>
T wait_on_main(platform::ShellHost& host, std::function<void(std::function<void(T)>)> start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    host.post([start = std::move(start), promise] {
        start([promise](T value) { promise->set_value(std::move(value)); });
    });
    return future.get();
}

base::Result<std::vector<platform::WebCookie>> read_cookies(platform::ShellHost& host,
                                                            const std::string& url) {
    using R = base::Result<std::vector<platform::WebCookie>>;
    return wait_on_main<R>(host, [&host, url](std::function<void(R)> done) {
        if (!host.has_window(std::string(kMainLabel))) return done(base::fail(kMissingMain));
        host.cookies_for(url, std::move(done));
    });
}

Reply rejected(const base::Error& error) { return std::unexpected(Json(error.text())); }

}  // namespace

YoutubeSites youtube_sites() {
    YoutubeSites sites{std::string(kSignInHost), std::string(kVideoHost), std::string(kVideoDomain),
                       std::string(kAccountSite)};
    // The override's form was checked when it was read.
    if (auto o = platform::net::test_override("youtube")) {
        sites.signin = (*o)["signin"].get<std::string>();
        sites.video = (*o)["video"].get<std::string>();
        sites.video_domain = (*o)["video_domain"].get<std::string>();
        sites.account = (*o)["account"].get<std::string>();
    }
    for (auto* s : {&sites.signin, &sites.video, &sites.account}) {
        while (s->ends_with('/')) s->pop_back();
    }
    return sites;
}

std::string youtube_home(const YoutubeSites& sites) { return sites.video + "/"; }

std::string youtube_first_page(const YoutubeSites& sites) {
    std::string encoded;
    for (unsigned char c : youtube_home(sites)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        encoded += plain ? std::string(1, char(c)) : fmt::format("%{:02X}", c);
    }
    return sites.signin + "/ServiceLogin?service=youtube&continue=" + encoded;
}

bool lands_on_video_site(std::string_view url, const YoutubeSites& sites) {
    auto target = platform::split_url(url);
    auto home = platform::split_url(sites.video);
    if (!target || !home || home->host.empty()) return false;
    return target->host == home->host && !target->path.starts_with("/signin");
}

bool signed_in(const std::vector<platform::WebCookie>& cookies) {
    for (const auto& c : cookies) {
        if (c.name == "SAPISID" || c.name == "__Secure-3PAPISID" || c.name == "LOGIN_INFO")
            return true;
    }
    return false;
}

std::string cookie_file_name(std::uint64_t unix_ns, std::uint32_t pid) {
    return fmt::format("tulmo-yt-{:016x}.txt", unix_ns ^ (std::uint64_t(pid) << 32));
}

std::string cookie_file_text(const std::vector<platform::WebCookie>& cookies, std::int64_t now_s,
                             std::string_view base_domain) {
    std::string out = "# Netscape HTTP Cookie File\n";
    for (const auto& c : cookies) {
        std::string_view domain = c.domain;
        while (domain.starts_with('.')) domain.remove_prefix(1);
        if (c.domain.empty()) domain = base_domain;
        out += fmt::format(".{}\tTRUE\t{}\t{}\t{}\t{}\t{}\n", domain, c.path.empty() ? "/" : c.path,
                           c.secure ? "TRUE" : "FALSE",
                           c.expires.value_or(now_s + kSessionCookieLife), c.name, c.value);
    }
    return out;
}

void delete_written_cookie_files() {
    std::lock_guard lock(g_files_mutex);
    auto& files = written_files();
    for (auto it = files.begin(); it != files.end();) {
        std::error_code ec;
        fs::remove(*it, ec);
        // Kept for another try when it could not go (it may still be there).
        it = ec ? std::next(it) : files.erase(it);
    }
}

void add_youtube_commands(Router& router, platform::ShellHost& host) {
    router.add_pooled("youtube_login", [&host, &router](const std::string&, Json) -> Reply {
        const YoutubeSites sites = youtube_sites();
        auto opened = wait_on_main<base::Status>(host, [&host, &router, sites](auto done) {
            const std::string label(kYoutubeLabel);
            if (host.has_window(label)) {
                host.present(label);
                return done({});
            }
            platform::WebWindowSpec spec;
            spec.label = label;
            spec.title = std::string(kYoutubeTitle);
            spec.width = 480;
            spec.height = 700;
            spec.url = youtube_first_page(sites);
            spec.on_navigate = [&host, sites](const std::string& url) {
                if (!lands_on_video_site(url, sites)) return;
                // One timer per such navigation; the window may be gone by then.
                host.post_after(kCloseDelay, [&host] { host.close_window(kYoutubeLabel); });
            };
            spec.on_destroyed = [&host, &router] {
                for (const auto& label : router.labels()) {
                    if (host.page_on_app_scheme(label))
                        host.emit(label, kYoutubeLoginEvent, nullptr);
                }
            };
            done(host.open_web_window(std::move(spec)));
        });
        if (!opened) return rejected(opened.error());
        return Json(nullptr);
    });

    router.add_pooled("youtube_status", [&host](const std::string&, Json) -> Reply {
        auto cookies = read_cookies(host, youtube_home(youtube_sites()));
        if (!cookies) return rejected(cookies.error());
        return Json(signed_in(*cookies));
    });

    router.add_pooled("youtube_logout", [&host](const std::string&, Json) -> Reply {
        const YoutubeSites sites = youtube_sites();
        for (const std::string& url :
             {youtube_home(sites), sites.signin + "/", sites.account + "/"}) {
            auto cleared = wait_on_main<base::Status>(host, [&host, url](auto done) {
                if (!host.has_window(std::string(kMainLabel)))
                    return done(base::fail(kMissingMain));
                host.delete_cookies_for(url, std::move(done));
            });
            if (!cleared) return rejected(cleared.error());
        }
        delete_written_cookie_files();
        return Json(nullptr);
    });

    router.add_pooled("youtube_cookie_file", [&host](const std::string&, Json) -> Reply {
        const YoutubeSites sites = youtube_sites();
        auto cookies = read_cookies(host, youtube_home(sites));
        if (!cookies) return rejected(cookies.error());
        if (!signed_in(*cookies)) return Json(nullptr);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ns =
            std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        const auto secs =
            std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        auto dir = base::user_temp_dir();
        if (!dir) return rejected(dir.error());
        const fs::path path = *dir / cookie_file_name(ns, std::uint32_t(platform::current_pid()));
        const std::string text = cookie_file_text(*cookies, secs, sites.video_domain);
        {
            std::lock_guard lock(g_files_mutex);
            // Recorded first, so that an exit during the write still removes it.
            written_files().insert(path);
        }
        if (auto wrote = platform::replace_file(path, text); !wrote) return rejected(wrote.error());
        return Json(path.string());
    });
}

}  // namespace tulmo::ui
