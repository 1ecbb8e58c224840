/*
 * Tests the sign-in file in its plain form, with the bus address pointed at a socket that does not
 * exist so that saves and loads find no keyring. The fixture gives each test a new folder that
 * serves as data folder and log folder. The tests write file texts by hand or save through a
 * session, then load with a fixed time and compare the sign-in, the file's bytes and mode, and the
 * log on stderr.
 */
#include "cloud/session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;

// Passed to the loads in place of the clock, so the results do not depend on the day the tests
// run.
constexpr std::int64_t kNow = 1'800'000'000;

// No test of this program reaches the user's own keyring: every save and load
// without a private bus of its own finds an address that leads nowhere, and
// takes the plain file.
const bool kNoUserBus = [] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tulmo-tests-no-bus", 1);
    // The value merely gives the lambda something to initialise: it thereby runs during static
    // initialisation, before the tests start.
    return true;
}();

class CloudSessionFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random number in the name keeps test processes running side by side out of each
        // other's folders.
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("tulmo-cloud-test-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::replace);
        // core.log goes to the test's folder, never the user's.
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        base::reset_log_handle();
    }
    void TearDown() override {
        // Lets go of the log in the folder before the folder is removed.
        base::reset_log_handle();
        ::unsetenv("TULMO_DATA_DIR");
        fs::remove_all(m_dir);
    }

    fs::path file() const { return m_dir / "cloud.json"; }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // load reads it.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string with_expiry(std::int64_t at) {
        return R"({"token":"t","expires_at":)" + std::to_string(at) +
               R"(,"user":{"id":"u","name":"n","username":"m","avatar_url":"http://a/b"}})";
    }

    fs::path m_dir;
};

// The limit itself is already too late: with the time at 1800000000, an expiry of 1800000000 is
// signed out and 1800000001 is signed in.
TEST_F(CloudSessionFile, ExpiryIsJudgedInWholeSeconds) {
    write(with_expiry(kNow));
    EXPECT_FALSE(load_cloud_session(m_dir, nullptr, kNow)->saved());
    write(with_expiry(kNow + 1));
    auto session = load_cloud_session(m_dir, nullptr, kNow);
    ASSERT_TRUE(session->saved());
    EXPECT_EQ(session->saved()->user.avatar_url, "http://a/b");
    EXPECT_EQ(session->status().user->username, "m");
}

TEST_F(CloudSessionFile, ExtraKeyAndMissingAvatarLoadAndSaveInTheFixedOrder) {
    // Unknown keys stand at both levels, "x" inside the user and "extra" outside, and the known
    // ones are out of order.
    write(R"({"user":{"username":"m","name":"n","id":"u","x":1},"extra":[1],)"
          R"("expires_at":)" +
          std::to_string(kNow + 10) + R"(,"token":"t"})");
    auto session = load_cloud_session(m_dir, nullptr, kNow);
    auto saved = session->saved();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->user.avatar_url);

    forget_plain_file_notice();
    ::testing::internal::CaptureStderr();
    save_cloud_session(*session, saved);
    // The second save checks that the plain-file line is logged once and not per save; the search
    // from first + 1 below relies on it.
    save_cloud_session(*session, saved);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(read(), R"({"token":"t","expires_at":)" + std::to_string(kNow + 10) +
                          R"(,"user":{"id":"u","name":"n","username":"m","avatar_url":null}})");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string line =
        "bulut: anahtarlık yok; oturum dosyası yalnız dosya izinleriyle korunuyor";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    // Searched with its quotes, since a bare t would turn up in ordinary log text.
    EXPECT_EQ(log.find("\"t\""), std::string::npos) << "the token reached the log";
    EXPECT_FALSE(fs::exists(m_dir / "cloud.tmp"));
}

TEST_F(CloudSessionFile, InvalidFilesStartSignedOutAndStay) {
    const std::string user = R"("user":{"id":"u","name":"n","username":"m"})";
    const std::string at = R"("expires_at":1900000000)";
    // Each text breaks one rule, in turn: no username, expiry as a string, expiry as a float,
    // repeated token, text after the object, a line break in the token, a numeric avatar, no JSON
    // at all. The entries must all be std::string for the braced list to have one type.
    for (const std::string& text : {
             std::string(R"({"token":"t",)" + at + R"(,"user":{"id":"u","name":"n"}})"),
             R"({"token":"t","expires_at":"1900000000",)" + user + "}",
             R"({"token":"t","expires_at":1.9e9,)" + user + "}",
             R"({"token":"t","token":"t",)" + at + "," + user + "}",
             R"({"token":"t",)" + at + "," + user + "} x",
             R"({"token":"t\r\nX-Evil: 1",)" + at + "," + user + "}",
             R"({"token":"t",)" + at +
                 R"(,"user":{"id":"u","name":"n","username":"m",)"
                 R"("avatar_url":5}})",
             std::string("not json"),
         }) {
        write(text);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(load_cloud_session(m_dir, nullptr, kNow)->saved()) << text;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << text;
        // Loading must not delete or rewrite a file it refuses.
        EXPECT_EQ(read(), text);
    }
    fs::remove(file());
    EXPECT_FALSE(load_cloud_session(m_dir, nullptr, kNow)->saved());
}

TEST_F(CloudSessionFile, SaveReusesALeftTempFileAndForgettingDeletesTheFile) {
    {
        // Longer than the JSON to be saved: without truncation, the x characters left behind it
        // would make the reload fail. The wider mode set next shows that the save narrows it to
        // 0600.
        std::ofstream(m_dir / "cloud.tmp") << std::string(4096, 'x');
        fs::permissions(m_dir / "cloud.tmp", fs::perms::owner_all | fs::perms::group_read,
                        fs::perm_options::replace);
    }
    auto session = load_cloud_session(m_dir, nullptr, kNow);
    CloudSaved saved{"tok", kNow + 5, CloudUser{"i", "n\"ame", "u", std::nullopt}};
    ::testing::internal::CaptureStderr();
    save_cloud_session(*session, saved);
    ::testing::internal::GetCapturedStderr();
    // The quote in the name goes through escaping on the save and parsing on the load.
    EXPECT_EQ(load_cloud_session(m_dir, nullptr, kNow)->saved()->user.name, "n\"ame");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(session->saved()->token, "tok");

    save_cloud_session(*session, std::nullopt);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(session->saved());
    save_cloud_session(*session, std::nullopt);  // a missing file is no failure
}

TEST_F(CloudSessionFile, AFailedWriteLogsAndStillChangesMemory) {
    fs::create_directory(m_dir / "cloud.json");  // the rename cannot replace a folder
    // The entry inside keeps the folder from being empty, so it cannot be replaced as an empty one
    // might be.
    fs::create_directory(m_dir / "cloud.json" / "x");
    auto session = load_cloud_session(m_dir, nullptr, kNow);
    ::testing::internal::CaptureStderr();
    save_cloud_session(*session, CloudSaved{"tok", kNow + 5, CloudUser{"i", "n", "u", {}}});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("bulut: oturum dosyası yazılamadı"), std::string::npos) << log;
    EXPECT_TRUE(session->saved());
    // The write itself succeeded and the rename failed, so the temporary file is left behind.
    EXPECT_TRUE(fs::exists(m_dir / "cloud.tmp"));
}

}  // namespace
}  // namespace tulmo::core::cloud
