// Every fuzz target over its seeds, over the crashes kept under
// tests/fuzz/crashes/<target>/ (so a crash found once never comes back), and
// over a bounded, seeded mutation of the seeds: the same inputs on every run.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/targets.h"

namespace tulmo::fuzz {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Tokens that reach the decoders' edges faster than single bytes do.
const std::vector<std::string> kTokens = {
    "\"",
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "null",
    "true",
    "-1",
    "0",
    "1e309",
    "-0.0",
    "18446744073709551616",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\xff",
    "\xc3\xa7",
    "<",
    ">",
    "/>",
    "&#0;",
    "&#x110000;",
    "&amp",
    "<Category name=\"",
    "</Category>",
    "\"id\":",
    "\"params\":",
    "\"method\":\"sounds.list\"",
    "\"method\":\"status\"",
};

std::string mutate(std::string s, std::mt19937& rng, const std::vector<std::string>& seeds) {
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) {
        const std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
        switch (pick(6)) {
            case 0:
                if (!s.empty() && at < s.size()) s[at] = static_cast<char>(pick(256));
                break;
            case 1:
                s.insert(at, 1, static_cast<char>(pick(256)));
                break;
            case 2:
                if (!s.empty() && at < s.size())
                    s.erase(at, 1 + pick(std::min<std::size_t>(8, s.size() - at)));
                break;
            case 3:
                s.insert(at, kTokens[pick(kTokens.size())]);
                break;
            case 4: {
                const std::string& other = seeds[pick(seeds.size())];
                s = s.substr(0, at) + other.substr(other.empty() ? 0 : pick(other.size()));
                break;
            }
            case 5:
                if (!s.empty() && at < s.size()) s.insert(at, s.substr(at, 1 + pick(16)));
                break;
        }
    }
    return s;
}

std::vector<std::string> kept_crashes(const std::string& target) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path dir = fs::path(TULMO_SOURCE_DIR) / "tests" / "fuzz" / "crashes" / target;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream f(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        out.push_back(ss.str());
    }
    return out;
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

// A crash file's name: its content's FNV-1a digest, so a crash kept twice is
// one file.
std::string fmt_name(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "crash-%016llx", static_cast<unsigned long long>(h));
    return buf;
}

void keep_current_input();

#if defined(TULMO_SANITIZE)
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

// Keeps the input on a sanitizer report or a fatal signal.
[[maybe_unused]] const bool g_callbacks = [] {
#if defined(TULMO_SANITIZE)
    __sanitizer_set_death_callback(keep_current_input);
#endif
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) {
        std::signal(sig, [](int s) {
            keep_current_input();
            std::signal(s, SIG_DFL);
            std::raise(s);
        });
    }
    return true;
}();

TEST_P(FuzzCorpus, SeedsKeptCrashesAndSeededMutationsRunClean) {
    const Target* t = find_target(GetParam());
    ASSERT_NE(t, nullptr);
    const std::vector<std::string> seeds = t->seeds();
    for (const auto& s : seeds) t->run(bytes(s));
    for (const auto& s : kept_crashes(t->name)) t->run(bytes(s));
    std::mt19937 rng(20261227);
    // Bounded: a few thousand inputs per target, a second or two each.
    for (int i = 0; i < t->unit_rounds; ++i) {
        std::string input = mutate(seeds[i % seeds.size()], rng, seeds);
        t->run(bytes(input));
    }
}

// The input being run, for the death callback: a crash is kept as a file
// under tests/fuzz/crashes/<target>/ before the process ends.
std::string g_current;
std::string g_crash_dir;

void keep_current_input() {
    if (g_crash_dir.empty()) return;
    std::error_code ec;
    fs::create_directories(g_crash_dir, ec);
    const fs::path file = fs::path(g_crash_dir) / fmt_name(g_current);
    std::ofstream(file, std::ios::binary) << g_current;
    std::fprintf(stderr, "fuzz: crash kept as %s\n", file.c_str());
}

// The blind mutation loop for TULMO_FUZZ_SECONDS per target, from a fresh
// seed each time (TULMO_FUZZ_SEED repeats one run), for a machine without
// clang-16; scripts/fuzz runs libFuzzer instead. Skipped in the unit run.
TEST_P(FuzzCorpus, ForTheGivenTime) {
    const char* seconds = std::getenv("TULMO_FUZZ_SECONDS");
    if (!seconds) GTEST_SKIP() << "TULMO_FUZZ_SECONDS only";
    const Target* t = find_target(GetParam());
    ASSERT_NE(t, nullptr);
    const char* fixed = std::getenv("TULMO_FUZZ_SEED");
    const std::uint32_t seed = fixed ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10))
                                     : std::random_device{}();
    std::printf("fuzz: %s for %s s, seed %u\n", t->name, seconds, seed);
    std::mt19937 rng(seed);
    std::vector<std::string> pool = t->seeds();
    for (auto& c : kept_crashes(t->name)) pool.push_back(std::move(c));
    g_crash_dir = (fs::path(TULMO_SOURCE_DIR) / "tests" / "fuzz" / "crashes" / t->name).string();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Inputs are mutated from the seeds and from earlier mutations, so
        // that depth builds up over a run.
        g_current = mutate(pool[runs % pool.size()], rng, pool);
        t->run(bytes(g_current));
        if (pool.size() < 4096 && runs % 64 == 0) pool.push_back(g_current);
        ++runs;
    }
    g_crash_dir.clear();
    std::printf("fuzz: %s: %llu inputs, clean\n", t->name, static_cast<unsigned long long>(runs));
}

std::vector<std::string> target_names() {
    std::vector<std::string> out;
    for (const auto& t : targets()) out.emplace_back(t.name);
    return out;
}

// Named by the target (Targets/FuzzCorpus.ForTheGivenTime/<target>), as
// libFuzzer's driver names it (--target=<target>).
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
}  // namespace tulmo::fuzz
