#pragma once

// Test support of the shell and diag units: a private temporary folder that
// stands in for the data folder and the per-user runtime folder for the
// length of one test, and readers for what the code left there.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tulmo::core::testing {

// Sets (or, with nothing, unsets) an environment variable; the old value
// comes back when dropped.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A fresh folder under /tmp with "data" (TULMO_DATA_DIR) and "run"
// (XDG_RUNTIME_DIR) in it; the log writes into the new data folder.
// Removed, and the log handle dropped, afterwards.
class ShellFolders {
  public:
    ShellFolders();
    ~ShellFolders();
    ShellFolders(const ShellFolders&) = delete;
    ShellFolders& operator=(const ShellFolders&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path data() const { return m_root / "data"; }
    std::filesystem::path data_file(const std::string& name) const { return data() / name; }

    // Writes a file of the data folder as it is (no line feed added).
    void write(const std::string& name, const std::string& bytes) const;
    static void write_file(const std::filesystem::path& path, const std::string& bytes);
    // The file's text; nothing when it cannot be read.
    std::optional<std::string> read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The lines of core.log without their time prefix.
    std::vector<std::string> log_texts() const;

  private:
    std::filesystem::path m_root;
    std::optional<ScopedEnv> m_data_env;
    std::optional<ScopedEnv> m_runtime_env;
};

}  // namespace tulmo::core::testing
