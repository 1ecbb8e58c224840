// The network layer's heavy paths against the usual tools, in the same run:
//   - SHA-256 of a cached 1 GiB file: `tulmo-devtool sha256` against
//     `openssl dgst -sha256` (the same library's digest as a program), both
//     processes reading the same file;
//   - a 256 MiB fresh download from the fake maker service plus
//     verify_large_file_sha256, against curl -s -o plus openssl dgst;
//   - engine archive installation of a 200 MiB zip and of a 200 MiB tar.gz:
//     `tulmo-devtool extract` against bsdtar -xf, both programs.
// Each pair runs in turns, best of five; rows give CPU time (user + system)
// beside wall time, with the goal on CPU time.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "bench_util.h"
#include "net/archive.h"
#include "net/download.h"

namespace fs = std::filesystem;
using tulmo::bench::best_in_turns;
using tulmo::bench::print_row;
using tulmo::bench::run_child;
using tulmo::bench::sh;
using tulmo::bench::TimedPair;

namespace {

// Pseudo-random bytes that compress a little (every 4th byte repeats), so
// that the archives' inflate has work of a realistic kind.
void write_noise(const fs::path& file, std::size_t size) {
    if (fs::exists(file) && fs::file_size(file) == size) return;
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::size_t done = 0; done < size; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            block[i] = (i % 4 == 3) ? 'a' : static_cast<char>(x);
        }
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void line(const char* what, const TimedPair& p, const char* ref_name, double goal) {
    std::printf("%-44s ours %s s, %-22s %s s, ratio %.2f (cpu), %.2f (wall)\n", what,
                tulmo::bench::timing_text(p.ours).c_str(), ref_name,
                tulmo::bench::timing_text(p.ref).c_str(), p.ours.cpu / p.ref.cpu,
                p.ours.wall / p.ref.wall);
    print_row(fmt::format("{} vs {}", what, ref_name), p.ours, p.ref, goal);
}

}  // namespace

int main() {
    // Loopback only: no proxy from the environment, for us and for curl.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-net-bench";
    fs::create_directories(dir);

    // 1. SHA-256 of 1 GiB from the page cache.
    fs::path big = dir / "1gib.bin";
    write_noise(big, std::size_t{1} << 30);
    (void)tulmo::platform::net::sha256_file_hex(big);
    auto timed = best_in_turns(
        [&] {
            return run_child({TULMO_DEVTOOL_BIN, "sha256", big.string()}).ok;
        },
        [&] {
            return run_child({"openssl", "dgst", "-sha256", big.string()}).ok;
        });
    if (!timed) return 1;
    line("SHA-256 of 1 GiB", *timed, "openssl dgst -sha256", 1.1);

    // 2. A 256 MiB download and its digest check.
    std::string why;
    auto fake = tulmo::platform::testing::FakeMaker::start(&why);
    if (!fake) {
        std::fprintf(stderr, "fake service: %s\n", why.c_str());
        return 1;
    }
    fs::path served = fake->tools_dir() / "m.bin";
    write_noise(served, std::size_t{256} << 20);
    auto digest = tulmo::platform::net::sha256_file_hex(served);
    if (!digest) return 1;
    fs::path got = dir / "m.bin.download";
    timed = best_in_turns(
        [&] {
            tulmo::core::FreshTransfer t;
            t.url = fake->url("/tools/m.bin");
            t.download_path = got;
            return tulmo::core::fresh_download(t, tulmo::core::write_download_chunk) &&
                   tulmo::core::verify_large_file_sha256(got, *digest, "bench");
        },
        [&] {
            return sh("curl -s -o '" + (dir / "curl.bin").string() + "' " +
                      fake->url("/tools/m.bin") + " && openssl dgst -sha256 '" +
                      (dir / "curl.bin").string() + "'");
        });
    if (!timed) return 1;
    line("256 MiB download + SHA-256 check", *timed, "curl -s -o + openssl dgst", 1.1);

    // 3. Archives: four 50 MiB members.
    fs::path zip = dir / "a.zip", tgz = dir / "a.tar.gz";
    if (!fs::exists(zip) || !fs::exists(tgz)) {
        for (int i = 0; i < 4; ++i) write_noise(dir / ("member" + std::to_string(i)), 50u << 20);
        std::string py =
            "import sys, os, zipfile, tarfile\n"
            "d = sys.argv[1]\n"
            "names = ['member%d' % i for i in range(4)]\n"
            "with zipfile.ZipFile(os.path.join(d, 'a.zip'), 'w', zipfile.ZIP_DEFLATED, "
            "compresslevel=1) as z:\n"
            "    [z.write(os.path.join(d, n), 'pkg/' + n) for n in names]\n"
            "with tarfile.open(os.path.join(d, 'a.tar.gz'), 'w:gz', compresslevel=1) as t:\n"
            "    [t.add(os.path.join(d, n), 'pkg/' + n) for n in names]\n";
        std::ofstream(dir / "make.py") << py;
        if (!sh("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + dir.string() + "'"))
            return 1;
    }
    for (auto [file, tar_gz, what] :
         {std::tuple{zip, false, "engine archive install, 200 MiB zip"},
          std::tuple{tgz, true, "engine archive install, 200 MiB tar.gz"}}) {
        fs::path out = dir / "out", ref_out = dir / "ref";
        std::vector<std::string> ours_argv = {TULMO_DEVTOOL_BIN, "extract", file.string(),
                                              out.string()};
        if (tar_gz) ours_argv.emplace_back("--tar-gz");
        timed = best_in_turns(
            [&] {
                fs::remove_all(out);
                return run_child(ours_argv).ok;
            },
            [&] {
                fs::remove_all(ref_out);
                fs::create_directories(ref_out);
                return run_child({"bsdtar", "-xf", file.string(), "-C", ref_out.string()}).ok;
            });
        if (!timed) return 1;
        line(what, *timed, "bsdtar -xf", 1.1);
        fs::remove_all(out);
        fs::remove_all(ref_out);
    }
    return 0;
}
