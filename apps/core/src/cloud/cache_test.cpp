/*
 * Tests the sound cache against a local fake service and real temporary folders: lookup, refusal
 * of bad input, format detection, failed downloads, racing fetches, throttle retries and pruning.
 * The CloudCache tests share a fixture that starts the service and signs in, and m_fake both
 * scripts the answers and records the requests. Many tests compare the full folder listing, so a
 * leftover temporary file fails them as surely as a missing sound. The retry and prune tests need
 * no service and call their functions directly.
 */
#include "cloud/cache.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log.h"
#include "platform/testing/fake_maker.h"

#include "cloud/client.h"
#include "cloud/testing/served.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;

// Lists every entry, links and folders included, sorted because directory order is unspecified. A
// folder that does not exist gives an empty list, so an empty result alone does not prove that the
// folder is there.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

void write_file(const fs::path& p, std::string_view bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when the function returns.
    std::ofstream(p, std::ios::binary) << bytes;
}

class CloudCache : public testing::ServedCloudTest {
  protected:
    void SetUp() override {
        start_served("cache");
        // A fatal assertion inside start_served leaves only that function, so SetUp has to ask
        // before it goes on to sign in.
        if (HasFatalFailure()) return;
        m_session = signed_in_session();
    }
    void TearDown() override { stop_served(); }
    // Spelled out instead of calling cloud_cache_dir, so that a changed folder name makes the
    // tests fail.
    fs::path cache() const { return m_dir / "cloud-cache"; }

    std::shared_ptr<CloudSession> m_session;
};

TEST_F(CloudCache, ACachedSoundNeedsNeitherSignInNorNetwork) {
    fs::create_directories(cache());
    write_file(cache() / "abcdefghijkl.ogg", "OggS");
    ::unsetenv("TULMO_SERVER");
    // This session has no saved user and the server variable is unset, so a fetch that went past
    // the cache lookup would fail.
    CloudSession signed_out(m_dir, nullptr, std::nullopt);
    auto got = fetch_cloud_sound(signed_out, "abcdefghijkl", "ogg");
    ASSERT_TRUE(got) << cloud_error_text(got.error());
    EXPECT_EQ(*got, cache() / "abcdefghijkl.ogg");
    EXPECT_TRUE(m_fake->requests().empty());
}

TEST_F(CloudCache, BadIdsAndExtensionsAreRefusedBeforeAnyFileWork) {
    struct Case {
        bool discord;
        std::string id;
        std::string ext;
        std::string error;
    };
    // The lengths sit just outside the limits: "abcdefghijk" has 11 characters where 12 are
    // needed, and 26 digits are one more than a Discord id may have.
    const Case cases[] = {
        {false, "abcdefghijk", "ogg", "geçersiz ses kimliği"},
        {false, "abcdefghijkl", "MP3", "desteklenmeyen biçim"},
        {false, "abcdefghijkl", "", "desteklenmeyen biçim"},
        {true, std::string(26, '1'), "", "geçersiz Discord ses kimliği"},
        {true, "", "", "geçersiz Discord ses kimliği"},
        {true, "12a", "", "geçersiz Discord ses kimliği"},
    };
    for (const Case& c : cases) {
        auto got = c.discord ? fetch_discord_sound(*m_session, c.id)
                             : fetch_cloud_sound(*m_session, c.id, c.ext);
        ASSERT_FALSE(got) << c.id;
        EXPECT_EQ(cloud_error_text(got.error()), c.error) << c.id;
    }
    // Not even the folder was created, which shows that the checks come before ensure_cache_dir.
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_TRUE(m_fake->requests().empty());
}

TEST_F(CloudCache, DiscordContentChoosesTheExtension) {
    struct Case {
        std::string id;
        std::string bytes;
        std::string file;  // empty: refused
    };
    // A string built from a literal ends at its first NUL, so case 2 serves just "fLaC" and case 3
    // the three bytes FF FB 90. Both still hold enough to be recognised. Case 5 is a lone 0xFF,
    // too short for the two-byte frame test.
    const Case cases[] = {
        {"1", "ID3\x04rest", "discord-1.mp3"},
        {"2", "fLaC\x00\x00", "discord-2.flac"},
        {"3", "\xFF\xFB\x90\x00", "discord-3.mp3"},
        {"4", "OggS\x00\x02", ""},
        {"5", "\xFF", ""},
    };
    fs::create_directories(cache());
    write_file(cache() / "discord-1.ogg", "old");
    for (const Case& c : cases) {
        m_fake->add_discord_sound(c.id, c.bytes);
        auto got = fetch_discord_sound(*m_session, c.id);
        if (c.file.empty()) {
            ASSERT_FALSE(got) << c.id;
            EXPECT_EQ(cloud_error_text(got.error()), "Discord sesi açılamadı");
        } else {
            ASSERT_TRUE(got) << c.id << ": " << cloud_error_text(got.error());
            EXPECT_EQ(got->filename(), c.file);
        }
    }
    // The exact list also shows that the old discord-1.ogg is gone and that the refused sounds 4
    // and 5 left no temporary file.
    EXPECT_EQ(names_in(cache()),
              (std::vector<std::string>{"discord-1.mp3", "discord-2.flac", "discord-3.mp3"}));
}

TEST_F(CloudCache, OnlyA200AnswerReachesTheDisk) {
    m_fake->scenario("/v1/cloud/sounds/abcdefghijkl/file", {{"status", 404}});
    auto got = fetch_cloud_sound(*m_session, "abcdefghijkl", "wav");
    ASSERT_FALSE(got);
    EXPECT_EQ(cloud_error_text(got.error()), "indirme başarısız (HTTP 404)");

    // An endless error body ends in the head: nothing is written.
    m_fake->scenario("/v1/cloud/sounds/abcdefghijkl/file", {{"status", 404}, {"endless", true}});
    got = fetch_cloud_sound(*m_session, "abcdefghijkl", "wav");
    ASSERT_FALSE(got);
    EXPECT_EQ(cloud_error_text(got.error()), "indirme başarısız (HTTP 404)");
    auto log = m_fake->wait_requests(2);
    ASSERT_EQ(log.size(), 2u);
    // The second request is the endless one. The client hung up on it as soon as the head was
    // refused, without waiting for the body to end.
    EXPECT_TRUE(log[1].closed_early);
    EXPECT_TRUE(names_in(cache()).empty());

    // A 401 to the current token signs out and answers the sign-out rule.
    m_fake->scenario("/v1/cloud/sounds/abcdefghijkl/file", {{"status", 401}});
    // Writes cloud.json, so that the checks below can see the sign-out delete it.
    save_cloud_session(*m_session, m_session->saved());
    ASSERT_TRUE(fs::exists(m_dir / "cloud.json"));
    ::testing::internal::CaptureStderr();
    got = fetch_cloud_sound(*m_session, "abcdefghijkl", "wav");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(got);
    // The error holds one of several types. A 401 must arrive as an ApiError, with its status and
    // code, and not as the plain text error that a 404 gives.
    const auto* api = std::get_if<ApiError>(&got.error());
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 401);
    EXPECT_EQ(api->code, "http");
    EXPECT_EQ(api->message, "sunucu hatası (HTTP 401)");
    EXPECT_FALSE(m_session->saved());
    EXPECT_FALSE(fs::exists(m_dir / "cloud.json"));
    EXPECT_NE(err.find("bulut: oturum geçersiz, çıkış yapıldı"), std::string::npos);
    EXPECT_TRUE(names_in(cache()).empty());
}

TEST_F(CloudCache, ConcurrentFetchesOfOneSoundKeepOneCopy) {
    m_fake->add_sound("abcdefghijkl", std::string(300'000, 'w'), "wav", "s", "tok", true);
    // The delay holds both answers back, so that both threads normally pass the cache lookup
    // before either copy is in place.
    m_fake->scenario("/v1/cloud/sounds/abcdefghijkl/file", {{"delay_ms", 300}});
    CloudResult<fs::path> a, b;
    std::thread t1([&] { a = fetch_cloud_sound(*m_session, "abcdefghijkl", "wav"); });
    std::thread t2([&] { b = fetch_cloud_sound(*m_session, "abcdefghijkl", "wav"); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a) << cloud_error_text(a.error());
    ASSERT_TRUE(b) << cloud_error_text(b.error());
    EXPECT_EQ(*a, *b);
    // One name in the folder means that the losing fetch removed its own copy and left no .dl or
    // .part file.
    EXPECT_EQ(names_in(cache()), std::vector<std::string>{"abcdefghijkl.wav"});
    EXPECT_EQ(fs::file_size(*a), 300'000u);
}

TEST(CloudCacheRetry, ThrottledDownloadsWaitAndTryAgain) {
    // Plays `answers` in order and then `last` for every further call, where an empty text stands
    // for success. The sleep function only records its argument, so no real time passes.
    auto run = [](std::vector<std::string> answers, std::string last) {
        std::vector<std::int64_t> waits;
        std::size_t calls = 0;
        auto got = fetch_with_throttle_retries(
            [&]() -> CloudResult<fs::path> {
                const std::string text = calls < answers.size() ? answers[calls] : last;
                ++calls;
                if (text.empty()) return fs::path("/c/x.wav");
                return std::unexpected(base::Error(text));
            },
            [&](std::chrono::milliseconds ms) { waits.push_back(ms.count()); });
        return std::pair{got.has_value(), waits};
    };
    auto [ok, waits] = run({"indirme başarısız (HTTP 429)", "indirme başarısız (HTTP 429)"}, "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1500, 2250}));

    std::tie(ok, waits) = run({}, "indirme başarısız (HTTP 429)");
    EXPECT_FALSE(ok);
    // The 26th failure is returned without another wait, hence 25 waits for 26 calls.
    EXPECT_EQ(waits.size(), 25u);
    std::int64_t total = 0;
    for (auto w : waits) total += w;
    // The first five waits add up to 19,780 ms and the other twenty are 10,000 ms each.
    EXPECT_EQ(total, 219'780);
    EXPECT_EQ(waits[4], 7593);
    EXPECT_EQ(waits[5], 10'000);

    std::tie(ok, waits) = run({}, "indirme başarısız (HTTP 404)");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(waits.empty());
}

// Sets a file's modification time, in seconds and nanoseconds.
void set_mtime(const fs::path& p, std::int64_t s, long ns = 0) {
    // utimensat takes the access time first and the modification time second; both are set to the
    // same value.
    struct timespec times[2] = {{s, ns}, {s, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(CloudCachePrune, OldestGoFirstWithTiesBySizeThenPath) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("tulmo-prune-" + std::to_string(rd()));
    const fs::path outside = dir.string() + "-outside";
    fs::create_directories(dir / "sub");
    fs::create_directories(outside);
    constexpr std::uint64_t kMiB = 1'048'576;
    struct File {
        std::string name;
        std::uint64_t size;
        std::int64_t time;
        long ns;
    };
    // 70 MiB in all: the walk must take 6 MiB off, oldest first.
    const File files[] = {
        {"new.ogg", 60 * kMiB, 3000, 0},  {"b.ogg", 2 * kMiB, 1000, 0},
        {"a.ogg", 2 * kMiB, 1000, 0},     {"small.ogg", 1 * kMiB, 1000, 0},
        {"later.ogg", 2 * kMiB, 1000, 1}, {"keep.ogg", 3 * kMiB, 2000, 0},
    };
    for (const File& f : files) {
        fs::path p = dir / f.name;
        { std::ofstream(p, std::ios::binary); }
        // Sets the length without writing data. It must come before set_mtime, because changing
        // the size also updates the modification time.
        fs::resize_file(p, f.size);
        set_mtime(p, f.time, f.ns);
    }
    { std::ofstream(outside / "big", std::ios::binary); }
    fs::resize_file(outside / "big", 100 * kMiB);
    // Older and larger than anything in the folder: if the link were followed, the target's 100
    // MiB would be counted and the link would be the first to go.
    set_mtime(outside / "big", 1);
    fs::create_symlink(outside / "big", dir / "link");
    { std::ofstream(dir / "sub" / "inner", std::ios::binary) << "x"; }

    // Exactly at the limit nothing goes.
    prune_cache_folder(dir, 70 * kMiB);
    // Six files, the link and the subfolder.
    EXPECT_EQ(names_in(dir).size(), 8u);

    // Removing small, a and b leaves 65 MiB, still over the limit, so later.ogg goes too although
    // it is 1 ns younger. At 63 MiB the walk stops before keep.ogg.
    prune_cache_folder(dir, 64 * kMiB);
    // small (1) then a (2) then b (2) then later (2): 7 MiB off, 63 left.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"keep.ogg", "link", "new.ogg", "sub"}));
    EXPECT_TRUE(fs::exists(outside / "big"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "inner"));
    fs::remove_all(dir);
    fs::remove_all(outside);
    // A folder that does not exist is left alone.
    prune_cache_folder(dir, 0);
}

}  // namespace
}  // namespace tulmo::core::cloud
