/*
 * Ties test state to scope: constructors create folders or change the environment, and destructors
 * undo it in reverse order. DataDirScope combines a TempDir with two EnvGuards, so it should be
 * built before code that reads those variables. The row and query helpers run SQL on a given
 * Library and report failures as GoogleTest expectations, so a test need not handle database
 * errors itself. Environment changes affect the whole process, not just the calling thread.
 */
#pragma once

// Test support for the library (header-only, included by the tests):
// scratch folders, environment overrides, and quick ways to put rows and
// files in place.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "store/db.h"

namespace tulmo::core::testing {

namespace fs = std::filesystem;

// A fresh folder under the test temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// Sets (or unsets, with nullptr) an environment variable for a scope.
class EnvGuard {
  public:
    EnvGuard(const char* name, const char* value);
    ~EnvGuard();

  private:
    // Kept as a bare pointer and used again by the destructor, so the name must outlive the guard;
    // a string literal does.
    const char* m_name;
    // Empty when the variable was unset, which differs from one set to "": the first is unset
    // again, the second restored as "".
    std::optional<std::string> m_old;
};

// A data folder of its own for the test: TULMO_DATA_DIR and XDG_DATA_HOME
// point into a scratch folder, so layer and trash folders are the test's.
class DataDirScope {
  public:
    DataDirScope();
    const std::filesystem::path& data() const { return m_data; }
    const std::filesystem::path& xdg() const { return m_xdg; }

  private:
    // Member order matters. The folder must exist before the paths are built from it and the paths
    // before the guards read them; on destruction the variables are restored before the folder is
    // deleted.
    TempDir m_dir;
    std::filesystem::path m_data;
    std::filesystem::path m_xdg;
    EnvGuard m_env_data;
    EnvGuard m_env_xdg;
};

// Process id and random number make a clash unlikely, and create_directory returns false for a
// folder that already exists, so a taken name leads to another draw instead of sharing.
inline TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    for (;;) {
        m_path =
            root / ("tulmo-store-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(m_path, ec)) break;
    }
}

inline TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ec);
}

inline EnvGuard::EnvGuard(const char* name, const char* value) : m_name(name) {
    // Copies the old value first, because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

inline EnvGuard::~EnvGuard() {
    if (m_old) {
        ::setenv(m_name, m_old->c_str(), 1);
    } else {
        ::unsetenv(m_name);
    }
}

inline DataDirScope::DataDirScope()
    : m_data(m_dir / "data"),
      m_xdg(m_dir / "xdg"),
      m_env_data("TULMO_DATA_DIR", m_data.c_str()),
      m_env_xdg("XDG_DATA_HOME", m_xdg.c_str()) {
    fs::create_directories(m_data);
    fs::create_directories(m_xdg);
}

// Creates the parent folders and replaces existing content. ASSERT_TRUE needs a void function and
// leaves just this one, so the calling test carries on after a failure.
inline void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(f.good()) << path;
}

// A file that can't be opened reads as "", the same as an empty one.
inline std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Fills n bytes from a xorshift generator, so equal seeds give equal bytes and a shorter result is
// a prefix of a longer one. The added 1 gives seed 0 the state 1, since xorshift never leaves a
// zero state.
inline std::string pattern_bytes(std::size_t n, std::uint32_t seed = 1) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Inserts a bare sounds row and returns its id.
inline std::int64_t add_sound_row(const Library& lib, const std::string& path,
                                  const std::string& name = "ses", const std::string& hash = "",
                                  std::int64_t file_size = 0, std::int64_t added_ms = 0) {
    // Duration, rate, channels and peak are fixed at 1000 ms, 48000, 2 and 0.5; the path is stored
    // as given, without creating a file.
    auto r = execute(lib.db(),
                     "INSERT INTO sounds (path, name, hash, file_size, duration_ms, source_rate, "
                     "source_channels, true_peak, added_ms) VALUES (?1, ?2, ?3, ?4, 1000, 48000, "
                     "2, 0.5, ?5)",
                     {path, name, hash, file_size, added_ms});
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return last_insert_id(lib.db());
}

// Returns the first column of the first row. SQL NULL becomes the text "NULL", and a failed
// statement or a missing row fails the test and gives "".
inline std::string query_text(const Library& lib, const std::string& sql) {
    auto s = Stmt::prepare(lib.db(), sql);
    EXPECT_TRUE(s) << sql << ": " << (s ? "" : s.error().text());
    if (!s) return "";
    auto row = s->step();
    // The outer test says the step succeeded, the inner one that it produced a row.
    EXPECT_TRUE(row && *row) << sql;
    if (!row || !*row) return "";
    if (s->column_type(0) == SQLITE_NULL) return "NULL";
    // Copied into a string because SQLite's column text doesn't outlive the statement.
    return std::string(s->raw_text(0));
}

inline std::int64_t query_int(const Library& lib, const std::string& sql) {
    auto s = Stmt::prepare(lib.db(), sql);
    EXPECT_TRUE(s) << sql;
    // -1 stands in when the statement can't be prepared, with the failure already recorded.
    if (!s) return -1;
    auto row = s->step();
    EXPECT_TRUE(row && *row) << sql;
    return s->raw_int(0);
}

inline Library memory_library() {
    auto lib = open_memory_library();
    EXPECT_TRUE(lib) << (lib ? "" : lib.error().text());
    // *lib is not a plain local name, so the move must be spelled out to avoid asking for a copy.
    return std::move(*lib);
}

}  // namespace tulmo::core::testing
