// BLAKE3 file hashing against b3sum on one thread: a 1 GiB file, read once
// beforehand so both hash from the page cache.
//
// Prints the wall time of each and the ratio ours / b3sum (1.0 = the same
// speed; below 1 ours is faster).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "store/blake3.h"

namespace fs = std::filesystem;

namespace {

using tulmo::bench::seconds_since;

// Gives back what the command printed, with newlines and spaces cut from the end so the digest can
// be compared as a plain string. Empty when the pipe cannot be opened.
std::string run(const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-blake3-bench";
    fs::create_directories(dir);
    fs::path file = dir / "1gib.bin";
    constexpr std::size_t kSize = std::size_t{1} << 30;
    // The size is checked too, because a run stopped in the middle of writing leaves a shorter
    // file under the same name.
    if (!fs::exists(file) || fs::file_size(file) != kSize) {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1 << 20);
        // The xorshift state must not start at zero, or every byte would be zero; the fixed seed
        // gives the same file each time.
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        // The block size divides kSize exactly, so 1024 writes of 1 MiB end at 1 GiB with nothing
        // over.
        for (std::size_t done = 0; done < kSize; done += block.size()) {
            for (auto& c : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                c = static_cast<char>(x);
            }
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // Warm the page cache.
    (void)tulmo::core::hash_file_blake3(file);

    const int kRounds = 3;
    double ours = 1e9, ref = 1e9;
    std::string our_digest, ref_digest;
    for (int i = 0; i < kRounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto h = tulmo::core::hash_file_blake3(file);
        ours = std::min(ours, seconds_since(t0));
        if (!h) {
            std::fprintf(stderr, "%s\n", h.error().text().c_str());
            return 1;
        }
        our_digest = *h;
        t0 = std::chrono::steady_clock::now();
        // This time also covers starting the shell and b3sum, while ours is a call inside this
        // process.
        ref_digest = run("b3sum --num-threads 1 --no-names '" + file.string() + "'");
        ref = std::min(ref, seconds_since(t0));
    }
    // The file is 1024 MiB, so a best time of 0.5 s prints as 2048 MiB/s.
    std::printf(
        "BLAKE3 of 1 GiB (best of %d): ours %.3f s (%.0f MiB/s), b3sum --num-threads 1 "
        "%.3f s (%.0f MiB/s), ratio %.2f, digests %s\n",
        kRounds, ours, 1024 / ours, ref, 1024 / ref, ours / ref,
        our_digest == ref_digest ? "equal" : "DIFFER");
    fs::remove_all(dir);
    // Differing digests fail the run, whatever the times were.
    return our_digest == ref_digest ? 0 : 1;
}
