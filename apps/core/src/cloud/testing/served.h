#pragma once

// The cloud module's test setting: a temporary data folder and the fake
// maker's service as TULMO_SERVER, both undone when the test ends.

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/testing/fake_maker.h"

#include "cloud/session.h"

namespace tulmo::core::cloud::testing {

class ServedCloudTest : public ::testing::Test {
  protected:
    // `tag` names the folder; `server_suffix` is appended to the fake's
    // address. A failed start is a fatal failure of the calling test.
    void start_served(const std::string& tag, const std::string& server_suffix = "") {
        std::random_device rd;
        m_dir = std::filesystem::temp_directory_path() /
                ("tulmo-cloud-" + tag + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        base::reset_log_handle();
        std::string why;
        m_fake = platform::testing::FakeMaker::start(&why);
        ASSERT_TRUE(m_fake) << why;
        ::setenv("TULMO_SERVER", (m_fake->base() + server_suffix).c_str(), 1);
    }
    void stop_served() {
        m_fake.reset();
        ::unsetenv("TULMO_SERVER");
        base::reset_log_handle();
        ::unsetenv("TULMO_DATA_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A session signed in with the token "tok", which the fake knows.
    std::shared_ptr<CloudSession> signed_in_session() {
        m_fake->add_user("tok", {{"id", "u"}, {"name", "n"}, {"username", "m"}});
        return std::make_shared<CloudSession>(
            m_dir, nullptr, CloudSaved{"tok", INT64_MAX, CloudUser{"u", "n", "m", {}}});
    }

    std::filesystem::path m_dir;
    std::unique_ptr<platform::testing::FakeMaker> m_fake;
};

}  // namespace tulmo::core::cloud::testing
