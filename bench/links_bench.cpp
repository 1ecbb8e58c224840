// The link tools' checks and the self-update download against the usual
// tools, in the same run:
//   - the tool checks of one "link.info" (ensure_ytdlp, ensure_deno, then
//     ensure_ytdlp again) with an approved 32 MiB yt-dlp and deno in place,
//     against two `openssl dgst -sha256` runs of that file;
//   - download_update of a 256 MiB stand-in installer from the fake maker
//     service until it is ready (transfer, rename, SHA-256 check), against
//     curl -s -o plus openssl dgst -sha256.
// Each pair runs in turns, best of five: CPU time (user + system, ours and the
// reference's programs alike) beside wall time, and the ratio ours /
// reference on each (below 1 ours is faster).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/folders.h"
#include "base/log.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "bench_util.h"
#include "net/update.h"
#include "net/ytdlp_tools.h"

namespace fs = std::filesystem;
using tulmo::bench::best_in_turns;
using tulmo::bench::sh;
using tulmo::bench::TimedPair;

namespace {

void write_noise(const fs::path& file, std::size_t size) {
    if (fs::exists(file) && fs::file_size(file) == size) return;
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint64_t x = 0x2545f4914f6cdd1dull;
    for (std::size_t done = 0; done < size; done += block.size()) {
        for (auto& c : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void line(const char* what, const TimedPair& p, const char* ref_name) {
    std::printf("%-44s ours %s s, %-28s %s s, ratio %.2f (cpu), %.2f (wall)\n", what,
                tulmo::bench::timing_text(p.ours).c_str(), ref_name,
                tulmo::bench::timing_text(p.ref).c_str(), p.ours.cpu / p.ref.cpu,
                p.ours.wall / p.ref.wall);
}

}  // namespace

int main() {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    tulmo::base::set_log_sink([](std::string_view) {});
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-links-bench";
    fs::create_directories(dir);

    // 1. The tool checks of one link request.
    fs::path tools = dir / "tools";
    fs::create_directories(tools);
    ::setenv("TULMO_TOOLS_DIR", tools.c_str(), 1);
    write_noise(tools / "yt-dlp", std::size_t{32} << 20);
    std::ofstream(tools / "deno") << "#!/bin/sh\n";
    auto digest = tulmo::platform::net::sha256_file_hex(tools / "yt-dlp");
    if (!digest) return 1;
    tulmo::core::set_approved_tools_document(tulmo::base::Json{
        {"tools", {{"ytdlp", {{"version", "2023.03.04"}, {"sha256", *digest}}}}}});
    const std::string sum = "openssl dgst -sha256 '" + (tools / "yt-dlp").string() + "'";
    auto timed = best_in_turns(
        [&] {
            return tulmo::core::ensure_ytdlp(nullptr) && tulmo::core::ensure_deno(nullptr) &&
                   tulmo::core::ensure_ytdlp(nullptr);
        },
        [&] { return sh(sum) && sh(sum); });
    if (!timed) return 1;
    line("link tool checks, 32 MiB yt-dlp", *timed, "2 x openssl dgst -sha256");

    // 2. The installer download until ready.
    std::string why;
    auto fake = tulmo::platform::testing::FakeMaker::start(&why);
    if (!fake) {
        std::fprintf(stderr, "fake service: %s\n", why.c_str());
        return 1;
    }
    fs::path served = fake->files_dir() / "setup.run";
    write_noise(served, std::size_t{256} << 20);
    auto installer_digest = tulmo::platform::net::sha256_file_hex(served);
    if (!installer_digest) return 1;
    fs::create_directories(dir / "tmp");
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    auto update_dir = tulmo::core::update_dir();
    if (!update_dir) return 1;
    tulmo::core::Release release;
    release.version = "0.0.109";
    release.url = fake->url("/files/setup.run");
    release.sha256 = *installer_digest;
    timed = best_in_turns(
        [&] {
            // No reuse: every run transfers.
            fs::remove(*update_dir / tulmo::core::installer_name(release.version));
            auto state = tulmo::core::init_online_state(tulmo::core::EventSender());
            tulmo::core::download_update(release, *state, tulmo::core::steady_update_clock());
            std::lock_guard lock(state->mutex);
            return state->fields.phase.kind == tulmo::core::UpdatePhase::Kind::Ready;
        },
        [&] {
            return sh("curl -s -o '" + (dir / "curl.run").string() + "' " + release.url +
                      " && openssl dgst -sha256 '" + (dir / "curl.run").string() + "'");
        });
    if (!timed) return 1;
    line("update.download, 256 MiB installer", *timed, "curl -s -o + openssl dgst");
    fs::remove(dir / "curl.run");
    return 0;
}
