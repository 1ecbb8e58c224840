#pragma once

// A fixture for tests on the feed and tap sections: a shared-memory prefix
// of its own (unique per process and test), and both sections removed
// afterwards, so tests can run in parallel and leave /dev/shm clean.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feed/layout.h"
#include "platform/audio/process_table.h"
#include "platform/shm.h"

namespace tulmo::feed::testing {

class SectionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        m_prefix = fmt::format("tulmo-test-{}-{}.", platform::audio::current_process_id(),
                               counter.fetch_add(1));
        platform::set_shm_name_prefix(m_prefix);
    }
    void TearDown() override {
        (void)platform::shm_remove(kFeedName);
        (void)platform::shm_remove(kTapName);
        platform::set_shm_name_prefix("");
    }

    const std::string& prefix() const { return m_prefix; }
    std::filesystem::path shm_file(std::string_view name) const {
        return std::filesystem::path("/dev/shm") / (m_prefix + std::string(name));
    }
    // Whether this process still maps the section (after a refusal it must
    // not).
    bool mapped(std::string_view name) const {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        const std::string needle = m_prefix + std::string(name);
        while (std::getline(maps, line))
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

  private:
    std::string m_prefix;
};

}  // namespace tulmo::feed::testing
