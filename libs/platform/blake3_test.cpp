/*
 * Compares the file hash with the output of the b3sum command and with the in-memory hash of the
 * same bytes, at sizes around the chunk and read-block edges. Each size writes its own generated
 * file into a temporary directory. b3sum has to be on the PATH: without it the helper returns an
 * empty string and the comparison fails. A second test pins the error text for a missing file and
 * for a directory.
 */
#include "platform/blake3.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/test_support.h"

namespace tulmo::platform {
namespace {

// Bytes that are not one repeated value, so a skipped or repeated block shows.
std::string pattern_bytes(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    std::uint32_t x = seed;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte, because the low bits of this generator repeat quickly: with an odd factor
        // and an odd addend the lowest one just alternates.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What b3sum says of the file: the reference implementation.
std::string b3sum(const std::filesystem::path& path) {
    std::string cmd = "b3sum --no-names '" + path.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[128] = {};
    std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(Blake3, FileDigestsEqualTheReferenceAcrossChunkAndBlockEdges) {
    testing::TempDir dir;
    // 1024 is one BLAKE3 chunk; 65537 crosses the 64 KiB read block.
    for (std::size_t n : {0, 1, 1023, 1024, 1025, 65537, 10 * 1024 * 1024}) {
        auto path = dir / ("f" + std::to_string(n));
        std::string bytes = pattern_bytes(n, static_cast<std::uint32_t>(n + 1));
        write_file(path, bytes);
        auto h = hash_file_blake3(path);
        ASSERT_TRUE(h) << h.error().text();
        EXPECT_EQ(*h, b3sum(path)) << n;
        EXPECT_EQ(h->size(), 64u);
        EXPECT_EQ(*h, blake3_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size())))
            << n;
    }
    // The published digest of the empty input.
    EXPECT_EQ(blake3_hex({}), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, UnreadableFilesNameThePathAndTheCause) {
    testing::TempDir dir;
    auto missing = hash_file_blake3(dir / "nope.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "okunamadı: " + (dir / "nope.wav").string() + ": No such file or directory");
    // Open and read failures share one message in hash_file_blake3, so this holds whichever step
    // refuses the directory.
    auto folder = hash_file_blake3(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "okunamadı: " + dir.path().string() + ": Is a directory");
}

}  // namespace
}  // namespace tulmo::platform
