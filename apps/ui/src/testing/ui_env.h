#pragma once

// A private set of folders for one test: the data folder, the runtime and
// temporary folders and the core's socket, through the variables the
// program reads; the old values come back at the end.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/folders.h"
#include "platform/webview/ui_process.h"

namespace tulmo::ui::testing_env {

class TempUiEnv {
  public:
    TempUiEnv() {
        char tmpl[] = "/tmp/tulmo-ui-test-XXXXXX";
        m_root = ::mkdtemp(tmpl);
        for (const char* d : {"data", "run", "tmp", "home"}) {
            std::filesystem::create_directories(m_root / d);
            std::filesystem::permissions(m_root / d, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        }
        set("TULMO_DATA_DIR", (m_root / "data").string());
        set("TULMO_PIPE", pipe().string());
        set("XDG_RUNTIME_DIR", (m_root / "run").string());
        set("TMPDIR", (m_root / "tmp").string());
        set("HOME", (m_root / "home").string());
        unset("XDG_CONFIG_HOME");
    }
    ~TempUiEnv() {
        for (auto& [name, value] : m_saved) {
            if (value) {
                platform::set_env_var(name, *value);
            } else {
                platform::unset_env_var(name);
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    void set(const std::string& name, const std::string& value) {
        save(name);
        platform::set_env_var(name, value);
    }
    void unset(const std::string& name) {
        save(name);
        platform::unset_env_var(name);
    }

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path pipe() const { return m_root / "core.sock"; }
    std::filesystem::path data() const { return m_root / "data"; }

  private:
    void save(const std::string& name) {
        if (m_saved.contains(name)) return;
        m_saved[name] = base::env_var(name.c_str());
    }

    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace tulmo::ui::testing_env
