// The YouTube cookie export against writing the same bytes, in the same run:
//   - building the text of 200 cookies and writing it with replace_file,
//     against replace_file of that text alone;
//   - the whole youtube_cookie_file command on the scripted host (the cookie
//     read handed to the main loop and back, the text, the file), against the
//     same replace_file.
// Each figure is 200 files, the best of 7 rounds that take turns with the
// reference (the disk's flushes vary a lot from one moment to the next); the
// ratio is ours / reference (near 1: the file system's write decides the cost).

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/folders.h"
#include "platform/webview/scripted_host.h"
#include "platform/whole_file.h"

#include "bench_util.h"
#include "commands.h"
#include "router.h"
#include "youtube.h"

namespace fs = std::filesystem;
using tulmo::bench::Clock;
using tulmo::bench::seconds_since;

namespace {

constexpr int kCookies = 200;
constexpr int kFiles = 200;
constexpr int kRounds = 7;

std::vector<tulmo::platform::WebCookie> cookies() {
    std::vector<tulmo::platform::WebCookie> out;
    for (int i = 0; i < kCookies; ++i) {
        out.push_back({i == 0 ? "SAPISID" : fmt::format("C{:03}", i),
                       std::string(40, char('a' + i % 26)),
                       i % 2 ? ".youtube.com" : "www.youtube.com", "/", i % 3 != 0,
                       i % 4 ? std::optional<std::int64_t>(1'800'000'000) : std::nullopt});
    }
    return out;
}

void line(const char* what, double ours, double ref) {
    std::printf("%-52s ours %7.3f s, replace_file %7.3f s, ratio %.2f\n", what, ours, ref,
                ours / ref);
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-youtube-bench";
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    auto temp = tulmo::base::user_temp_dir();
    if (!temp) return 1;
    const auto list = cookies();
    const std::string sample = tulmo::ui::cookie_file_text(list, 1'700'000'000, "youtube.com");
    std::printf("%d cookies, %zu bytes per file, %d files per figure\n", kCookies, sample.size(),
                kFiles);

    auto write_only = [&] {
        for (int i = 0; i < kFiles; ++i) {
            if (!tulmo::platform::replace_file(*temp / fmt::format("ref-{}.txt", i), sample))
                return false;
        }
        return true;
    };
    auto text_and_write = [&] {
        for (int i = 0; i < kFiles; ++i) {
            const std::string t =
                tulmo::ui::cookie_file_text(list, 1'700'000'000 + i, "youtube.com");
            if (!tulmo::platform::replace_file(*temp / fmt::format("ours-{}.txt", i), t))
                return false;
        }
        return true;
    };

    tulmo::platform::ScriptedShellHost host{{"main"}};
    tulmo::ui::Router router;
    tulmo::ui::MainContext context{host, {"tulmo-ui"}};
    tulmo::ui::add_main_commands(router, context);
    std::thread loop([&] { host.run(); });
    tulmo::base::Json seed = tulmo::base::Json::array();
    for (const auto& c : list) {
        tulmo::base::Json one{{"name", c.name},
                              {"value", c.value},
                              {"domain", c.domain},
                              {"path", c.path},
                              {"secure", c.secure}};
        if (c.expires) one["expires"] = *c.expires;
        seed.push_back(one);
    }
    if (!host.seed_cookies({{"url", "https://www.youtube.com/"}, {"cookies", seed}})) return 1;
    auto command = [&] {
        for (int i = 0; i < kFiles; ++i) {
            std::promise<tulmo::ui::Reply> p;
            host.post([&] {
                router.invoke("main", "youtube_cookie_file", nullptr,
                              [&p](tulmo::ui::Reply r) { p.set_value(std::move(r)); });
            });
            auto r = p.get_future().get();
            if (!r || !r->is_string()) return false;
        }
        return true;
    };

    // The reference first in every round, then ours.
    const std::function<bool()> runs[] = {write_only, text_and_write, command};
    double best[3] = {1e300, 1e300, 1e300};
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        for (int k = 0; k < 3 && ok; ++k) {
            const auto t = Clock::now();
            ok = runs[k]();
            best[k] = std::min(best[k], seconds_since(t));
            // The files of this run, which sign-out or exit would remove.
            if (k == 2) tulmo::ui::delete_written_cookie_files();
        }
    }
    if (ok) {
        line("text of 200 cookies + replace_file", best[1], best[0]);
        line("youtube_cookie_file on the scripted host", best[2], best[0]);
    }
    tulmo::ui::delete_written_cookie_files();
    host.quit();
    loop.join();
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
