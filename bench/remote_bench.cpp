// The remote-control socket and the phone remote's name matching.
//
// 1. "IsAlive" round trips per second on the remote socket with 1 and 16
//    clients, as a ratio to "ping" on the main pipe of the same server in the
//    same run (both go through the blocking pool; the remote side reads the
//    `remote_api` setting under the Controller lock).
// 2. best_name_match and remote_name_items over 10,000 sounds, against a
//    naive loop over the same names: an ICU lower-casing of each and a
//    byte-wise substring search.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/thread.h"
#include "base/unicode.h"
#include "platform/local_socket.h"

#include "bench_util.h"
#include "cloud/remote_names.h"
#include "controller/controller.h"
#include "ipc/pipe_server.h"
#include "ipc/remote_server.h"

namespace fs = std::filesystem;
using namespace tulmo;

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr std::string_view kPing =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{}}\n";

void start_core_server(const fs::path& path) {
    auto runtime = core::IpcRuntime::create();
    auto first = core::create_first_pipe_instance(path.string());
    if (!runtime || !first) {
        std::fprintf(stderr, "core server: %s\n",
                     (!runtime ? runtime.error() : first.error()).text().c_str());
        std::exit(1);
    }
    auto library = core::open_memory_library();
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    auto controller =
        library ? core::controller_new(core::ControllerParts{
                      std::move(*library), std::move(mic_handle), std::move(speaker_handle),
                      core::mic_shared_new(), std::make_shared<core::SpeakerShared>()})
                : base::Result<core::Controller>(std::unexpected(library.error()));
    if (!controller) {
        std::fprintf(stderr, "controller: %s\n", controller.error().text().c_str());
        std::exit(1);
    }
    auto state = core::share_controller(std::move(*controller));
    auto* rt = runtime->release();
    auto* pipe = new core::PipeInstance(std::move(*first));
    (void)base::Thread::spawn_detached("tulmo-ipc", [rt, pipe, state] {
        core::serve_ui_pipe(std::unique_ptr<core::IpcRuntime>(rt), std::move(*pipe), state);
    });
}

// `connections` clients sending `request` as fast as they can for kRunTime;
// a reply is whole when `whole` says so. Round trips per second.
double run_clients(const fs::path& path, int connections, std::string_view request,
                   bool (*whole)(std::string_view)) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<std::uint64_t> count{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&] {
            auto fd = platform::connect_local(path, 5000);
            if (!fd) std::abort();
            std::array<char, 4096> buffer;
            while (!go) std::this_thread::yield();
            while (!stop) {
                if (!platform::send_all(fd->get(), request)) std::abort();
                std::string got;
                while (!whole(got)) {
                    auto n = platform::recv_some(fd->get(), buffer, 5000);
                    if (!n || *n == 0) std::abort();
                    got.append(buffer.data(), *n);
                }
                ++count;
            }
        });
    }
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(kRunTime);
    stop = true;
    for (auto& t : clients) t.join();
    return static_cast<double>(count.load()) / bench::seconds_since(t0);
}

bool ping_whole(std::string_view s) { return s.find('\n') != std::string_view::npos; }
bool alive_whole(std::string_view s) { return s.size() >= 10; }  // "R-200. OK."

// Names in the library's manner: Turkish words, some capitals, numbers.
std::vector<core::Sound> library_of(std::size_t n) {
    static const char* kWords[] = {"korna",    "Işık",  "bum", "GÜLME",  "alkış",   "şok",
                                   "İstanbul", "davul", "zil", "Çığlık", "patlama", "ıslık"};
    std::vector<core::Sound> out;
    for (std::size_t i = 0; i < n; ++i) {
        core::Sound s;
        s.id = static_cast<std::int64_t>(i + 1);
        s.name = fmt::format("{} {} {}", kWords[i % 12], kWords[(i / 12) % 12], i);
        s.favorite = i % 50 == 0;
        out.push_back(std::move(s));
    }
    return out;
}

// The reference: lower-case every name with ICU, then a byte-wise search.
const core::Sound* naive_match(const std::vector<core::Sound>& sounds, const std::string& request) {
    const std::string folded = base::to_lower(request, true);
    for (const auto& s : sounds)
        if (base::to_lower(s.name, true).find(folded) != std::string::npos) return &s;
    return nullptr;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/tulmo-remote-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    ::setenv("TULMO_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);

    const fs::path core_path = root / "core.sock";
    auto resolved = platform::resolve_socket_path(core::kRemotePipeName);
    if (!resolved) return 1;
    const fs::path remote_path = *resolved;
    start_core_server(core_path);
    // The remote socket is opened by the server's runtime before its loop.
    for (int i = 0; i < 500 && !fs::exists(remote_path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)run_clients(remote_path, 4, "IsAlive", alive_whole);  // warm-up
    (void)run_clients(core_path, 4, kPing, ping_whole);

    fmt::print("remote_bench: round trips, {} ms per run\n", kRunTime.count());
    for (int connections : {1, 16}) {
        const double remote = run_clients(remote_path, connections, "IsAlive", alive_whole);
        const double ping = run_clients(core_path, connections, kPing, ping_whole);
        fmt::print("{:>2} connections: IsAlive {:>8.0f} /s, ping {:>8.0f} /s, ratio {:.3f}\n",
                   connections, remote, ping, remote / ping);
    }

    const auto sounds = library_of(10'000);
    const std::vector<std::string> requests = {"korna", "  ışık davul ", "istanbul zil 99",
                                               "yok böyle", "GÜLME"};
    std::size_t sink = 0;
    const double ours = bench::best_of_3([&] {
        for (const auto& r : requests) sink += core::cloud::best_name_match(sounds, r) != nullptr;
        return true;
    });
    const double naive = bench::best_of_3([&] {
        for (const auto& r : requests) sink += naive_match(sounds, r) != nullptr;
        return true;
    });
    const double names = bench::best_of_3([&] {
        sink += core::cloud::remote_name_items(sounds).size();
        return true;
    });
    fmt::print("name matching over {} sounds, {} requests:\n", sounds.size(), requests.size());
    fmt::print("  best_name_match   {:9.2f} ms  naive {:9.2f} ms  ratio {:.3f}\n", ours * 1e3,
               naive * 1e3, ours / naive);
    fmt::print("  remote_name_items {:9.2f} ms  naive {:9.2f} ms  ratio {:.3f}\n", names * 1e3,
               naive * 1e3 / double(requests.size()), names / (naive / double(requests.size())));
    fmt::print("(checksum {})\n", sink);
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(stdout);
    std::_Exit(0);
}
