/*
 * Gives a test its own data and runtime folders by pointing two environment variables at a fresh
 * temporary directory. The constructor creates the folders, then sets the variables, then resets
 * the log handle; the destructor resets the log, restores the variables and deletes the tree.
 * Files are written and read as raw bytes below the data folder. The environment belongs to the
 * whole process, so two live fixtures would share it.
 */
#include "testing/shell_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/log.h"

namespace fs = std::filesystem;

namespace tulmo::core::testing {

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_old) {
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

ShellFolders::ShellFolders() {
    std::string tmpl = "/tmp/tulmo-shell-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable buffer.
    if (!::mkdtemp(tmpl.data())) std::abort();
    m_root = tmpl;
    fs::create_directories(data());
    fs::create_directories(m_root / "run");
    m_data_env.emplace("TULMO_DATA_DIR", data().string());
    m_runtime_env.emplace("XDG_RUNTIME_DIR", (m_root / "run").string());
    base::reset_log_handle();
}

ShellFolders::~ShellFolders() {
    base::reset_log_handle();
    m_runtime_env.reset();
    m_data_env.reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_root, ec);
}

void ShellFolders::write(const std::string& name, const std::string& bytes) const {
    write_file(data_file(name), bytes);
}

void ShellFolders::write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::optional<std::string> ShellFolders::read(const std::string& name) const {
    std::ifstream in(data_file(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ShellFolders::exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(data_file(name), ec);
}

std::vector<std::string> ShellFolders::log_texts() const {
    std::vector<std::string> out;
    std::istringstream in(read("core.log").value_or(""));
    for (std::string line; std::getline(in, line);) {
        // The time prefix takes nine characters; a line of nine or fewer is kept whole.
        out.push_back(line.size() > 9 ? line.substr(9) : line);
    }
    return out;
}

}  // namespace tulmo::core::testing
