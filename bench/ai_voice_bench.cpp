// The AI voice model's paths against references in the same run, with the
// fake maker service and a signing key made for the run:
//   - "voice.ai_catalog" over the core's socket with a warm manifest cache
//     and a generated model installed, as a ratio to a "ping" round trip on
//     the same connection (the voice screen polls it every 500 ms during a
//     download);
//   - a 256 MiB model download with its size and digest check, through the
//     download thread, against curl -s -o plus openssl dgst -sha256 of the same file.
// Needs a test build (the service's address and key come from the test
// override).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "platform/local_socket.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"
#include "vc/testing/model_gen.h"

#include "bench_util.h"
#include "controller/controller.h"
#include "ipc/pipe_server.h"
#include "store/db.h"
#include "voice/ai_download.h"
#include "voice/ai_manifest.h"

namespace fs = std::filesystem;
using namespace tulmo;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

namespace {

std::string base64(std::string_view bytes) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
        out.push_back(k[(v >> 18) & 63]);
        out.push_back(k[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? k[v & 63] : '=');
    }
    return out;
}

// Publishes the file already in the fake's tools folder under `file`.
bool publish(const platform::testing::FakeMaker& fake, const platform::testing::SigningKey& key,
             const std::string& file) {
    const fs::path path = fake.tools_dir() / file;
    auto digest = platform::net::sha256_file_hex(path);
    if (!digest) return false;
    core::ModelManifest m{file, *digest, fs::file_size(path), {}};
    m.sig = base64(key.sign(core::manifest_signed_text(m)));
    fake.serve(std::string(core::kPublishedManifestName), core::write_model_manifest(m));
    return true;
}

// Runs the download thread to its end; whether it ended idle.
bool download() {
    if (!core::start_ai_model_download()) return false;
    for (;;) {
        const auto p = core::ai_download_snapshot();
        if (p.state != "downloading") return p.state == "idle";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void start_core_server(const fs::path& path) {
    auto runtime = core::IpcRuntime::create();
    auto first = core::create_first_pipe_instance(path.string());
    auto library = core::open_memory_library();
    if (!runtime || !first || !library) {
        std::fprintf(stderr, "core server could not start\n");
        std::exit(1);
    }
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    auto controller = core::controller_new(
        core::ControllerParts{std::move(*library), std::move(mic_handle), std::move(speaker_handle),
                              core::mic_shared_new(), std::make_shared<core::SpeakerShared>()});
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

// Microseconds per round trip of `request` on one connection, best of three
// runs of `calls`.
double round_trip_us(int fd, const std::string& request, int calls) {
    std::array<char, 65536> buffer;
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < calls; ++i) {
            if (!platform::send_all(fd, request)) return -1;
            for (bool line = false; !line;) {
                auto n = platform::recv_some(fd, buffer, 5000);
                if (!n || *n == 0) return -1;
                line = std::find(buffer.begin(), buffer.begin() + *n, '\n') != buffer.begin() + *n;
            }
        }
        best = std::min(best, bench::seconds_since(t0) / calls * 1e6);
    }
    return best;
}

// Pseudo-random bytes, written once and kept between runs.
void write_noise(const fs::path& file, std::size_t size) {
    if (fs::exists(file) && fs::file_size(file) == size) return;
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::size_t done = 0; done < size; done += block.size()) {
        for (auto& b : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<char>(x);
        }
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

}  // namespace

int main() {
#ifndef TULMO_TEST_HOOKS
    // Skipped (scripts/bench shows why), not failed.
    return tulmo::bench::skipped("this benchmark needs a test build (TULMO_TEST_HOOKS)");
#else
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::unsetenv("TULMO_VC_MODEL");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-ai-voice-bench";
    fs::create_directories(dir);
    std::string why;
    auto fake = platform::testing::FakeMaker::start(&why);
    if (!fake) {
        std::fprintf(stderr, "fake service: %s\n", why.c_str());
        return 1;
    }
    auto key = platform::testing::SigningKey::make(fake->dir());
    if (!key) return 1;
    const fs::path tools = dir / "tools";
    fs::remove_all(tools);
    std::ofstream(dir / "overrides.json")
        << "{\"tools_base\":\"" << fake->url("/tools/") << "\",\"update_public_key\":\""
        << key->public_hex << "\"}";
    ::setenv("TULMO_TEST_OVERRIDES", (dir / "overrides.json").c_str(), 1);
    ::setenv("TULMO_TOOLS_DIR", tools.c_str(), 1);

    // 1. The catalogue with a generated model installed and the published
    //    manifest cached, against a ping.
    vc::testing::ModelGenOptions o;
    o.speakers = 2;
    fake->serve("tulmo-ses-gen.safetensors", vc::testing::model_file_bytes(o));
    if (!publish(*fake, *key, "tulmo-ses-gen.safetensors") || !download()) {
        std::fprintf(stderr, "the generated model did not install\n");
        return 1;
    }
    const fs::path sock = dir / "core.sock";
    fs::remove(sock);
    start_core_server(sock);
    auto fd = platform::connect_local(sock, 5000);
    if (!fd) return 1;
    const std::string catalog =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"voice.ai_catalog\",\"params\":{}}\n";
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{}}\n";
    (void)round_trip_us(fd->get(), catalog, 50);  // warm: the cache, the pool
    const double cat_us = round_trip_us(fd->get(), catalog, 2000);
    const double ping_us = round_trip_us(fd->get(), ping, 2000);
    std::printf(
        "\"voice.ai_catalog\", warm cache, model installed: %.1f us a round trip "
        "(\"ping\" %.1f us, ratio %.2f)\n",
        cat_us, ping_us, cat_us / ping_us);

    // 2. 256 MiB through the download thread against curl and openssl dgst.
    const std::string big = "tulmo-ses-256.safetensors";
    write_noise(dir / big, std::size_t{256} << 20);
    fs::remove(fake->tools_dir() / big);
    fs::create_symlink(dir / big, fake->tools_dir() / big);
    if (!publish(*fake, *key, big)) return 1;
    core::forget_published_manifest();
    const double ours = best_of_3([&] {
        fs::remove_all(tools / "models");  // each run installs afresh
        return download() && fs::file_size(tools / "models" / big) == (std::size_t{256} << 20);
    });
    const double ref = best_of_3([&] {
        return sh("curl -s -o '" + (dir / "curl.bin").string() + "' " + fake->url("/tools/" + big) +
                  " && openssl dgst -sha256 '" + (dir / "curl.bin").string() + "'");
    });
    std::printf(
        "256 MiB model download + size and SHA-256 check: ours %.3f s, curl -s -o + "
        "openssl dgst -sha256 %.3f s, ratio %.2f\n",
        ours, ref, ours / ref);
    fake.reset();
    fs::remove_all(dir);
    return 0;
#endif
}
