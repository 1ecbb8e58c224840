#pragma once

// Shared helpers of the platform tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tulmo::platform::testing {

// A fresh folder under /tmp (mode 0700 unless changed), removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// The test child program (testchild/main.cpp) and the memory child.
std::string testchild_path();
std::string memchild_path();

// SpawnOptions for the test child with `args` after its path.
SpawnOptions testchild(std::vector<std::string> args);

// Reads one line (without its newline) from `fd` within `timeout_ms`;
// empty when nothing came.
std::string read_line(int fd, int timeout_ms);

// Whether `pid` is gone or a zombie (its end is what the tests wait for).
bool process_gone(std::int32_t pid);
// Waits up to `timeout_ms` for process_gone.
bool wait_gone(std::int32_t pid, int timeout_ms);

}  // namespace tulmo::platform::testing
