/*
 * Gives each test a folder under the system's temporary one and runs programs with an environment
 * built from scratch that points into it. SetUp has to come before run(), which takes its paths
 * from m_dir, and TearDown deletes whatever the programs left there.
 */
#include "support/program_run.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace tulmo::e2e {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ProgramTest::SetUp() {
    m_dir = fs::temp_directory_path() /
            (m_prefix + "-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a folder of the same name may still hold old files.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "tmp");
}

void ProgramTest::TearDown() { fs::remove_all(m_dir); }

platform::CapturedRun ProgramTest::run(std::vector<std::string> argv) {
    platform::SpawnOptions o;
    o.argv = std::move(argv);
    o.env = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                     "TULMO_DATA_DIR=" + (m_dir / "data").string(),
                                     "TMPDIR=" + (m_dir / "tmp").string()};
    o.env->insert(o.env->end(), m_env.begin(), m_env.end());
    o.stdin_mode = platform::StdioMode::null;
    o.stdout_mode = platform::StdioMode::capture;
    o.stderr_mode = platform::StdioMode::null;
    auto r = platform::run_captured(std::move(o), 60'000);
    // ASSERT_TRUE would not compile here, because it returns without a value.
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : platform::CapturedRun{-1, ""};
}

}  // namespace tulmo::e2e
