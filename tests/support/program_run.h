#pragma once

// Running the project's command-line programs (and the reference tools) from
// end-to-end tests: each test gets a folder of its own, and every program
// runs with a clean environment pointing at it — private data and temporary
// folders, nothing inherited from the test's own environment (no test-build
// override of the decoder child, no user folder).

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace tulmo::e2e {

// The whole content of a file, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

class ProgramTest : public ::testing::Test {
  protected:
    // `prefix` names the folder: <temp>/<prefix>-<pid>-<test name>.
    explicit ProgramTest(std::string prefix) : m_prefix(std::move(prefix)) {}

    // Makes the folder and its tmp/; removes what a previous run left.
    void SetUp() override;
    void TearDown() override;

    // Standard output captured, standard input and error closed; a failed
    // start fails the test and comes back as status -1.
    platform::CapturedRun run(std::vector<std::string> argv);

#ifdef TULMO_DEVTOOL_BIN
    // tulmo-devtool with `args`; its exit status.
    int devtool(std::vector<std::string> args) {
        args.insert(args.begin(), TULMO_DEVTOOL_BIN);
        return run(std::move(args)).status;
    }
#endif

    std::filesystem::path m_dir;
    // More "NAME=value" entries for every program the test runs.
    std::vector<std::string> m_env;

  private:
    std::string m_prefix;
};

}  // namespace tulmo::e2e
