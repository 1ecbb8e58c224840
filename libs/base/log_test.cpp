/*
 * Runs the log against a throwaway data folder and checks the bytes that reach core.log,
 * core.old.log and standard error. The fixture points TULMO_DATA_DIR at a folder named after the
 * process and the test, and makes the log forget its descriptor before and after each test. Tests
 * that compare whole lines also set a fixed clock.
 */
#include "base/log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folders.h"

namespace fs = std::filesystem;

namespace tulmo::base {
namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("tulmo-log-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        // A descriptor left open by an earlier test would keep taking lines for that test's
        // core.log.
        reset_log_handle();
    }
    void TearDown() override {
        reset_log_handle();
        // With no clock set, the log reads the real time again.
        set_log_clock(nullptr);
        ::unsetenv("TULMO_DATA_DIR");
        ::chmod(m_dir.c_str(), 0700);
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

TEST(LogTime, FixedUtcPlusThreeClock) {
    struct Case {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {86'399'000, "02:59:59"},         // 23:59:59 UTC
        {75'600'000, "00:00:00"},         // 21:00:00 UTC
        {999, "03:00:00"},                // 1970-01-01 00:00:00.999 UTC
        {-5, "03:00:00"},                 // before 1970 counts as 0
        {1'767'225'600'000, "03:00:00"},  // 2026-01-01 00:00:00 UTC
    };
    for (const auto& c : cases) EXPECT_EQ(log_time_text(c.ms), c.text) << c.ms;
}

TEST_F(LogTest, LinesAreAppendedWithTheInjectedTime) {
    set_log_clock([]() -> std::int64_t { return 86'399'000; });
    log_line("ipc: deneme");
    // An empty text still makes a line, ending in the space after the time. A line feed inside a
    // text is kept, so the next call spans two lines of the file.
    log_line("");
    log_line("iki\nsatır");
    EXPECT_EQ(slurp(m_dir / "core.log"), "02:59:59 ipc: deneme\n02:59:59 \n02:59:59 iki\nsatır\n");
    struct stat st {};
    ::stat((m_dir / "core.log").c_str(), &st);
    // The usual umask clears only group and other bits, so the mode given to open arrives
    // unchanged.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, RotatesOnlyAboveTheLimit) {
    set_log_clock([]() -> std::int64_t { return 0; });
    fs::create_directories(m_dir);
    { std::ofstream(m_dir / "core.log") << std::string(kLogRotateBytes - 1, 'x') << '\n'; }
    // The file is exactly kLogRotateBytes long, x's and line feed together, and only a larger one
    // is moved.
    rotate_log("banner");
    EXPECT_FALSE(fs::exists(m_dir / "core.old.log"));
    EXPECT_EQ(fs::file_size(m_dir / "core.log"), static_cast<std::uintmax_t>(kLogRotateBytes));

    // rename replaces this older file. Both streams are temporaries that close at the end of their
    // statements, so the bytes are on disk before rotate_log asks for the size.
    std::ofstream(m_dir / "core.old.log") << "older\n";
    std::ofstream(m_dir / "core.log", std::ios::app) << 'y';
    rotate_log("banner");
    EXPECT_EQ(fs::file_size(m_dir / "core.old.log"),
              static_cast<std::uintmax_t>(kLogRotateBytes + 1));
    EXPECT_EQ(slurp(m_dir / "core.log"), "03:00:00 banner\n");
}

TEST_F(LogTest, MissingLogIsNotRotated) {
    // stat fails and rotate_log returns before it logs, so the banner does not create the file.
    rotate_log("banner");
    EXPECT_FALSE(fs::exists(m_dir / "core.log"));
}

TEST_F(LogTest, ReadOnlyFolderStillReachesStderr) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    fs::create_directories(m_dir);
    ::chmod(m_dir.c_str(), 0500);
    ::testing::internal::CaptureStderr();
    log_line("yine de");
    std::string err = ::testing::internal::GetCapturedStderr();
    // The clock is the real one here, so only the text after the time is matched.
    EXPECT_NE(err.find(" yine de\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir / "core.log"));
}

TEST_F(LogTest, UnopenableLogStillReachesStderr) {
    // A folder in the way of core.log: opening fails for root too.
    fs::create_directories(m_dir / "core.log");
    ::testing::internal::CaptureStderr();
    log_line("yine de");
    // The first failure left no descriptor, so this line goes through the failing open again.
    log_line("ve tekrar");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" yine de\n"), std::string::npos);
    EXPECT_NE(err.find(" ve tekrar\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(m_dir / "core.log"));
}

}  // namespace
}  // namespace tulmo::base
