// The cloud cache's heavy paths against the usual tools, in the same run:
//   - a 64 MiB fetch_cloud_sound from the fake maker service, against
//     curl -s -o of the same file;
//   - prune_cloud_cache over 20,000 files, against
//     find -printf '%T@ %s %p\n' | sort over the same folder.
// Prints each wall time (best of 3) and the ratio ours / reference (below 1
// ours is faster).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/testing/fake_maker.h"

#include "bench_util.h"
#include "cloud/cache.h"
#include "cloud/session.h"

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

namespace {

void line(const char* what, double ours, double ref, const char* ref_name) {
    std::printf("%-44s ours %7.3f s, %-30s %7.3f s, ratio %.2f\n", what, ours, ref_name, ref,
                ours / ref);
}

std::string noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return out;
}

}  // namespace

int main() {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-cloud-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("TULMO_DATA_DIR", dir.c_str(), 1);

    // 1. A 64 MiB download into the cache (removed between runs, so each
    // run downloads).
    std::string why;
    auto fake = tulmo::platform::testing::FakeMaker::start(&why);
    if (!fake) {
        std::fprintf(stderr, "fake service: %s\n", why.c_str());
        return 1;
    }
    ::setenv("TULMO_SERVER", fake->base().c_str(), 1);
    fake->add_user("tok", {{"id", "u"}, {"name", "n"}, {"username", "m"}});
    const std::string id = "benchbenchbe";
    fake->add_sound(id, noise(std::size_t{64} << 20), "ogg", "b", "tok", true);
    tulmo::core::cloud::CloudSession session(
        dir, nullptr,
        tulmo::core::cloud::CloudSaved{"tok", INT64_MAX,
                                       tulmo::core::CloudUser{"u", "n", "m", {}}});
    const fs::path cached = dir / "cloud-cache" / (id + ".ogg");
    double ours = best_of_3([&] {
        fs::remove(cached);
        return bool(tulmo::core::cloud::fetch_cloud_sound(session, id, "ogg"));
    });
    const std::string url = fake->url("/v1/cloud/sounds/" + id + "/file");
    double ref = best_of_3([&] {
        return sh("curl -s -H 'Authorization: Bearer tok' -o '" + (dir / "curl.bin").string() +
                  "' " + url);
    });
    line("fetch_cloud_sound, 64 MiB", ours, ref, "curl -s -o");

    // 2. Pruning 20,000 one-byte files one byte over the limit: each run
    // lists, sorts and deletes the oldest one (the listing and sorting are
    // the work).
    const fs::path many = dir / "prune" / "cloud-cache";
    fs::create_directories(many);
    for (int i = 0; i < 20'000; ++i) {
        std::ofstream(many / ("f" + std::to_string(i) + ".ogg"), std::ios::binary) << "x";
    }
    std::uint64_t remaining = 20'000;
    ours = best_of_3([&] {
        tulmo::core::cloud::prune_cache_folder(many, --remaining);
        return true;
    });
    ref = best_of_3([&] {
        return sh("find '" + many.string() + "' -maxdepth 1 -type f -printf '%T@ %s %p\\n' | sort");
    });
    line("prune_cloud_cache, 20,000 files", ours, ref, "find -printf | sort");
    fs::remove_all(dir);
    return 0;
}
