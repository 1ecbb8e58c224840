// Every fuzz target over its seeds, over the crashes kept under
// tests/fuzz/crashes/<target>/ (so a crash found once never comes back), and
// over a bounded, seeded mutation of the seeds: the same inputs on every run.

#include <algorithm>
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

TEST_P(FuzzCorpus, SeedsKeptCrashesAndSeededMutationsRunClean) {
    const Target* t = find_target(GetParam());
    ASSERT_NE(t, nullptr);
    const std::vector<std::string> seeds = t->seeds();
    for (const auto& s : seeds) t->run(bytes(s));
    for (const auto& s : kept_crashes(t->name)) t->run(bytes(s));
    std::mt19937 rng(20261227);
    // Bounded: a few thousand inputs per target, a second or two each.
    constexpr int kRounds = 20000;
    for (int i = 0; i < kRounds; ++i) {
        std::string input = mutate(seeds[i % seeds.size()], rng, seeds);
        t->run(bytes(input));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values("rpc_line", "sound_list", "backup_manifest",
                                           "settings"));

}  // namespace
}  // namespace tulmo::fuzz
