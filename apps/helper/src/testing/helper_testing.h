#pragma once

// Running the built tulmo-helper in the tests: a private set of folders
// (config, data with the registry, helper data, temporary, home) and a
// private sound server, never the user's.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tulmo::helper::testing {

// A fresh 0700 folder under /tmp, removed afterwards.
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

struct HelperRun {
    int status = -1;  // exit code, 128 + N for a signal
    std::string out;
    std::string err;
};

// The helper's folders inside `root`.
struct HelperFolders {
    explicit HelperFolders(const std::filesystem::path& root);
    std::filesystem::path config, data, state, tmp, home;
    std::filesystem::path registry() const { return data / "Tulmo" / "registry"; }
    // The environment entries that point the helper at these folders and at
    // the sound server `pulse_server` ("unix:<socket>").
    std::vector<std::string> env(const std::string& pulse_server) const;
};

// Runs the helper with `args` and `env` added to (or replacing in) this
// process's environment, TULMO_REGISTRY_DIR removed; kills it after
// `timeout_ms`.
HelperRun run_helper(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     int timeout_ms = 20000);
// Starts it without waiting (standard output and error to /dev/null).
pid_t start_helper(const std::vector<std::string>& args, const std::vector<std::string>& env);
// Waits for a started helper; its status as in HelperRun.
int wait_helper(pid_t pid);

std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);

}  // namespace tulmo::helper::testing
