#pragma once

// The registry stand-in: a file-backed key store under a root folder.
//
// A key path is a list of names below a hive, separated by backslashes
// ("SOFTWARE", "Classes", "CLSID", "{...}", "InprocServer32"). Key and value names compare without
// regard to ASCII letter case, as registry names do. Each key is a folder
// (0700) under <root>/<hive>, its subkeys are folders named "k.<name in
// lower case>", and its values live in the key's "values.json" (0600),
// written to a temporary file, flushed and renamed, under an exclusive lock
// of <root>/lock so that the core and tulmo-helper never lose each other's
// changes.
//
// The root is TULMO_REGISTRY_DIR when set, else the per-user data home's
// "Tulmo/registry" ($XDG_DATA_HOME, else ~/.local/share). Names must not be
// empty, "." or "..", nor hold '/' or NUL: such a path is refused, never
// mapped elsewhere.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

enum class RegHive : std::uint8_t { LocalMachine, CurrentUser };
enum class RegType : std::uint8_t { Sz, MultiSz, Dword };

struct RegValue {
    RegType type = RegType::Sz;
    // Sz: one string; MultiSz: the strings in order. UTF-8.
    std::vector<std::string> strings;
    std::uint32_t dword = 0;

    static RegValue sz(std::string s) { return {RegType::Sz, {std::move(s)}, 0}; }
    static RegValue multi_sz(std::vector<std::string> v) {
        return {RegType::MultiSz, std::move(v), 0};
    }
    static RegValue from_dword(std::uint32_t v) { return {RegType::Dword, {}, v}; }
    bool operator==(const RegValue&) const = default;
};

class Registry {
  public:
    explicit Registry(std::filesystem::path root);
    // The machine's store (see above for its root).
    static Registry machine();
    static std::filesystem::path default_root();

    const std::filesystem::path& root() const { return m_root; }

    // The value, or nothing when the key or the value does not exist. An
    // empty value name is the key's default value.
    base::Result<std::optional<RegValue>> get(RegHive hive, std::string_view key,
                                              std::string_view name) const;
    // Creates the key (and its parents) when needed.
    base::Status set(RegHive hive, std::string_view key, std::string_view name,
                     const RegValue& value);
    // Removing what does not exist succeeds.
    base::Status remove_value(RegHive hive, std::string_view key, std::string_view name);
    base::Status remove_key(RegHive hive, std::string_view key);
    base::Result<bool> key_exists(RegHive hive, std::string_view key) const;
    base::Result<std::vector<std::string>> value_names(RegHive hive, std::string_view key) const;
    // Subkey names, in lower case, sorted.
    base::Result<std::vector<std::string>> subkeys(RegHive hive, std::string_view key) const;

  private:
    base::Result<std::filesystem::path> key_dir(RegHive hive, std::string_view key) const;

    std::filesystem::path m_root;
};

}  // namespace tulmo::platform
