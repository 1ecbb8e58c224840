// Backup writing and staging on a 512 MiB library (64 sounds of 8 MiB).
//
// Writing: our archive writer (snapshot, stored entries, flush to disk)
// against `zip -0` of the same files, both from the page cache, in turns,
// best of five; prints each CPU and wall time and the ratios ours / zip
// (below 1 ours is faster; ours also fsyncs, zip does not).
// Staging: the peak resident memory (the kernel's maxrss high-water mark,
// VmHWM) of a child process
// that stages the backup, against a child that only starts; staging streams
// every entry in 256 KiB blocks, so the difference stays a few MiB whatever
// the archive's size.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "store/backup_reader.h"
#include "store/backup_writer.h"
#include "store/blake3.h"
#include "store/db.h"

namespace fs = std::filesystem;
using namespace tulmo::core;

namespace {

constexpr int kSounds = 64;
constexpr std::size_t kSoundBytes = 8u << 20;

using tulmo::bench::seconds_since;

// This process's peak resident memory in KiB (VmHWM counts this program's
// own memory only; getrusage's figure of a spawned child also carries the
// parent's size at the moment of the spawn).
long own_peak_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
}

// Runs this program again with the arguments; the child's peak in KiB.
long child_peak_kib(const std::string& args) {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    FILE* p = ::popen((self + " " + args).c_str(), "r");
    if (!p) return -1;
    char buf[64] = {};
    long v = std::fgets(buf, sizeof buf, p) ? std::atol(buf) : -1;
    return ::pclose(p) == 0 ? v : -1;
}

void make_library(const fs::path& data) {
    fs::create_directories(data / "sounds");
    auto lib = open_library(data / "library.db");
    if (!lib) std::exit(1);
    std::vector<std::uint8_t> bytes(kSoundBytes);
    std::uint32_t x = 1;
    for (int i = 0; i < kSounds; ++i) {
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x);
        }
        fs::path p = data / "sounds" / (std::to_string(i) + ".wav");
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        auto r = execute(lib->db(),
                         "INSERT INTO sounds (path, name, hash, file_size, duration_ms, "
                         "source_rate, source_channels, true_peak, added_ms) VALUES "
                         "(?1, 'n', ?2, ?3, 1, 48000, 2, 0.5, 1)",
                         {p.string(), blake3_hex(bytes), static_cast<std::int64_t>(bytes.size())});
        if (!r) std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "stage") {
        auto staged = stage_backup(argv[2], argv[3]);
        if (!staged) std::fprintf(stderr, "%s\n", staged.error().text().c_str());
        std::printf("%ld\n", own_peak_kib());
        return staged ? 0 : 1;
    }
    if (argc == 2 && std::string(argv[1]) == "idle") {
        std::printf("%ld\n", own_peak_kib());
        return 0;
    }

    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-backup-bench";
    fs::remove_all(dir);
    fs::path data = dir / "data";
    make_library(data);
    ::setenv("TULMO_DATA_DIR", data.c_str(), 1);

    // Warm the page cache for both writers.
    std::system(("cat " + (data / "sounds").string() + "/* > /dev/null").c_str());

    // Ours and zip in turns, best of five, each writing its archive afresh.
    fs::path ours = dir / "ours.tulmo";
    const std::string cmd = "cd " + data.string() + " && zip -0 -q -r " +
                            (dir / "zip.zip").string() + " sounds library.db";
    const auto timed = tulmo::bench::best_in_turns(
        [&] {
            fs::remove(ours);
            fs::remove_all(data / "backups");
            auto lib = open_library(data / "library.db");
            auto snap = snapshot_library(*lib, data / "backups");
            if (!snap) return false;
            auto r = write_backup_zip(*snap, ours);
            if (!r) std::fprintf(stderr, "%s\n", r.error().text().c_str());
            return r.has_value();
        },
        [&] {
            fs::remove(dir / "zip.zip");
            return std::system(cmd.c_str()) == 0;
        });
    if (!timed) return 1;

    std::printf(
        "write 512 MiB: ours %s s (%.0f MiB/s), zip -0 %s s, ratio %.2f (cpu), %.2f (wall)\n",
        tulmo::bench::timing_text(timed->ours).c_str(), 512.0 / timed->ours.wall,
        tulmo::bench::timing_text(timed->ref).c_str(), timed->ours.cpu / timed->ref.cpu,
        timed->ours.wall / timed->ref.wall);
    std::printf("archive sizes: ours %ju bytes, zip -0 %ju bytes\n",
                static_cast<std::uintmax_t>(fs::file_size(ours)),
                static_cast<std::uintmax_t>(fs::file_size(dir / "zip.zip")));

    long idle = child_peak_kib("idle");
    const auto t0 = std::chrono::steady_clock::now();
    long staging = child_peak_kib("stage " + ours.string() + " " + (dir / "staging").string());
    double stage_s = seconds_since(t0);
    std::printf(
        "staging: %.3f s; peak RSS %ld KiB against %ld KiB for an idle start (+%ld KiB "
        "for a %ju MiB archive)\n",
        stage_s, staging, idle, staging - idle,
        static_cast<std::uintmax_t>(fs::file_size(ours) >> 20));
    fs::remove_all(dir);
    return staging > 0 ? 0 : 1;
}
