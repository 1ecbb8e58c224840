/*
 * Maps a hive and key path to a folder and keeps that key's values as one JSON list in it. Each
 * call works out the folder anew and reads from disk, as nothing but the root is remembered. A
 * value change loads the whole list, edits it and replaces the file, holding the store lock from
 * the load to the rename. Lookups take no lock: the rename swaps the file in one step, so they see
 * the old list or the new one, never a mixture.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folders.h"
#include "base/json.h"
#include "base/json_write.h"
#include "base/unicode.h"

namespace tulmo::platform {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;
using base::Status;
using nlohmann::json;

namespace {

// Cannot clash with a subkey's folder, since those carry the prefix "k.": a subkey called
// "values.json" is stored as "k.values.json".
constexpr const char* kValuesFile = "values.json";

// Folds A to Z only, whatever the locale. Bytes of multi-byte UTF-8 characters lie outside that
// range and stay as they are. Folder names are built with this, so another folding would no longer
// find keys already stored.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool same_name(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

const char* hive_dir(RegHive hive) {
    return hive == RegHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

Error path_error(std::string_view key) {
    return Error("kayıt defteri yolu geçersiz", std::string(key));
}

const char* type_text(RegType t) {
    switch (t) {
        case RegType::Sz:
            return "sz";
        case RegType::MultiSz:
            return "multi_sz";
        case RegType::Dword:
            return "dword";
    }
    return "sz";
}

// The values of a key as stored: a list of {name, type, data} in the order
// they were first set. A missing file is an empty key; an unreadable one an
// error.
Result<json> load_values(const fs::path& dir) {
    const fs::path file = dir / kValuesFile;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Covers a missing key folder as well as a key that has no values yet, such as a parent
        // made only to hold subkeys.
        if (errno == ENOENT || errno == ENOTDIR) return json::array();
        return fail(base::errno_error("kayıt defteri okunamadı", errno));
    }
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
    // Saved at once, because close may overwrite errno before the failed read is reported.
    const int err = errno;
    ::close(fd);
    if (n < 0) return fail(base::errno_error("kayıt defteri okunamadı", err));
    auto doc = base::parse_json(text);
    // Damaged content is an error and not an empty list: set would otherwise write back just its
    // own value and lose the rest.
    if (!doc || !doc->is_object() || !doc->contains("values") || !(*doc)["values"].is_array())
        return fail(Error("kayıt defteri okunamadı", file.string() + ": bozuk içerik"));
    return (*doc)["values"];
}

// write may take only part of the data, so the loop drops what was written and goes on: of 10
// bytes with 4 taken, 6 are left for the next round.
Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(base::errno_error("kayıt defteri yazılamadı", errno));
        }
        data.remove_prefix(std::size_t(n));
    }
    return {};
}

Status store_values(const fs::path& dir, const json& values) {
    json doc = json::object();
    doc["values"] = values;
    const std::string text = base::json_to_pretty_text(doc) + "\n";
    // The temporary file sits in the same folder because rename cannot cross file systems. Its
    // name is fixed, so two writers would overwrite each other's text; callers must hold the
    // StoreLock.
    const fs::path tmp = dir / (std::string(kValuesFile) + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(base::errno_error("kayıt defteri yazılamadı", errno));
    Status st = write_all(fd, text);
    // Flushed before the rename, so that after a crash the final name does not point at contents
    // that never reached the disk.
    if (st && ::fsync(fd) != 0) st = fail(base::errno_error("kayıt defteri yazılamadı", errno));
    ::close(fd);
    if (st && ::rename(tmp.c_str(), (dir / kValuesFile).c_str()) != 0)
        st = fail(base::errno_error("kayıt defteri yazılamadı", errno));
    // On failure the previous values file is still in place; only the temporary one goes.
    if (!st) ::unlink(tmp.c_str());
    return st;
}

// Holds the store's lock file for a read-modify-write.
class StoreLock {
  public:
    // The root must exist before the lock file can be opened in it. flock belongs to the open
    // file, and each StoreLock opens its own, so threads of one process exclude each other just as
    // processes do.
    explicit StoreLock(const fs::path& root) {
        base::create_dirs_0700(root);
        m_fd = ::open((root / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~StoreLock() {
        // Closing the descriptor releases the lock, so the lock lasts as long as the object's
        // scope.
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

// An entry with a missing field, an unknown type or data that does not fit its type gives nothing,
// which get passes on as if the value did not exist.
std::optional<RegValue> decode(const json& v) {
    if (!v.is_object() || !v.contains("type") || !v.contains("data")) return std::nullopt;
    const json& type = v["type"];
    const json& data = v["data"];
    if (type == "sz" && data.is_string()) return RegValue::sz(data.get<std::string>());
    if (type == "multi_sz" && data.is_array()) {
        RegValue r{RegType::MultiSz, {}, 0};
        for (const json& s : data) {
            if (!s.is_string()) return std::nullopt;
            r.strings.push_back(s.get<std::string>());
        }
        return r;
    }
    if (type == "dword" && data.is_number_unsigned())
        return RegValue::from_dword(data.get<std::uint32_t>());
    return std::nullopt;
}

json encode(std::string_view name, const RegValue& value) {
    json v = json::object();
    v["name"] = std::string(name);
    v["type"] = type_text(value.type);
    switch (value.type) {
        case RegType::Sz:
            // An Sz value without strings is stored as empty text and so comes back holding one
            // empty string.
            v["data"] = value.strings.empty() ? std::string() : value.strings.front();
            break;
        case RegType::MultiSz:
            v["data"] = value.strings;
            break;
        case RegType::Dword:
            v["data"] = value.dword;
            break;
    }
    return v;
}

}  // namespace

Registry::Registry(fs::path root) : m_root(std::move(root)) {}

// A variable set to empty text counts as unset, and a relative XDG_DATA_HOME is passed over.
// Without HOME the path starts at "/".
fs::path Registry::default_root() {
    if (auto dir = base::env_var("TULMO_REGISTRY_DIR"); dir && !dir->empty()) return fs::path(*dir);
    if (auto xdg = base::env_var("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return fs::path(*xdg) / "Tulmo" / "registry";
    const auto home = base::env_var("HOME");
    return fs::path(home && !home->empty() ? *home : "/") / ".local/share/Tulmo/registry";
}

Registry Registry::machine() { return Registry(default_root()); }

// Walks the key one name at a time: "SOFTWARE\Classes" under LocalMachine becomes
// HKEY_LOCAL_MACHINE/k.software/k.classes below the root. An empty key gives the hive's own
// folder. Nothing is created or looked up on disk here.
Result<fs::path> Registry::key_dir(RegHive hive, std::string_view key) const {
    fs::path dir = m_root / hive_dir(hive);
    std::size_t at = 0;
    while (at <= key.size()) {
        const std::size_t end = std::min(key.find('\\', at), key.size());
        const std::string_view seg = key.substr(at, end - at);
        if (seg.empty()) {
            // A lone trailing or leading separator is tolerated; an empty
            // name in the middle is not.
            if (!(end == key.size() || at == 0)) return fail(path_error(key));
        } else {
            // A '/' would turn one name into several path parts, and a NUL would cut the path
            // short when it is handed to the system as a C string.
            if (seg == "." || seg == ".." || seg.size() > 255 ||
                seg.find('/') != std::string_view::npos ||
                seg.find('\0') != std::string_view::npos || !base::valid_utf8(seg))
                return fail(path_error(key));
            dir /= "k." + ascii_lower(seg);
        }
        if (end == key.size()) break;
        at = end + 1;
    }
    return dir;
}

Result<std::optional<RegValue>> Registry::get(RegHive hive, std::string_view key,
                                              std::string_view name) const {
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    const json values = TULMO_TRY(load_values(dir));
    for (const json& v : values)
        if (v.is_object() && v.contains("name") && v["name"].is_string() &&
            same_name(v["name"].get<std::string>(), name))
            return decode(v);
    return std::optional<RegValue>();
}

Status Registry::set(RegHive hive, std::string_view key, std::string_view name,
                     const RegValue& value) {
    // Names and strings are checked before the lock is taken and folders are made, so a refused
    // call leaves the store untouched.
    if (name.find('\0') != std::string_view::npos || !base::valid_utf8(name))
        return fail(path_error(name));
    for (const auto& s : value.strings)
        if (!base::valid_utf8(s))
            return fail(Error("kayıt defteri değeri geçersiz", "UTF-8 değil"));
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    // Taken before the load: two writers starting from the same list would each store only their
    // own change, and the later rename would undo the earlier one.
    StoreLock lock(m_root);
    if (!lock.ok()) return fail(base::errno_error("kayıt defteri kilitlenemedi", errno));
    base::create_dirs_0700(dir);
    json values = TULMO_TRY(load_values(dir));
    bool replaced = false;
    for (json& v : values)
        if (v.is_object() && v.contains("name") && v["name"].is_string() &&
            same_name(v["name"].get<std::string>(), name)) {
            // Keeps the entry's place and its first spelling: setting "PATH" over a stored "Path"
            // changes the data, while the name stays "Path".
            v = encode(v["name"].get<std::string>(), value);
            replaced = true;
            break;
        }
    if (!replaced) values.push_back(encode(name, value));
    return store_values(dir, values);
}

Status Registry::remove_value(RegHive hive, std::string_view key, std::string_view name) {
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    StoreLock lock(m_root);
    if (!lock.ok()) return fail(base::errno_error("kayıt defteri kilitlenemedi", errno));
    json values = TULMO_TRY(load_values(dir));
    json kept = json::array();
    bool removed = false;
    for (const json& v : values) {
        if (v.is_object() && v.contains("name") && v["name"].is_string() &&
            same_name(v["name"].get<std::string>(), name))
            removed = true;
        else
            kept.push_back(v);
    }
    // Besides saving a write, this lets removal from a missing key succeed: its folder does not
    // exist, so storing could not create the temporary file.
    if (!removed) return {};
    return store_values(dir, kept);
}

Status Registry::remove_key(RegHive hive, std::string_view key) {
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    // An empty key or a lone separator resolves to the hive's folder, and removing that would wipe
    // the entire hive.
    if (dir == m_root / hive_dir(hive)) return fail(path_error(key));
    StoreLock lock(m_root);
    std::error_code ec;
    // Takes all subkeys along. A folder that does not exist is no error for remove_all.
    fs::remove_all(dir, ec);
    if (ec) return fail(Error("kayıt defteri anahtarı silinemedi", ec.message()));
    return {};
}

Result<bool> Registry::key_exists(RegHive hive, std::string_view key) const {
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    std::error_code ec;
    // An error while looking counts as "no such key"; only a malformed path makes the call fail.
    return fs::is_directory(dir, ec);
}

// Gives names as first spelled and in stored order, including entries whose data decode would turn
// down.
Result<std::vector<std::string>> Registry::value_names(RegHive hive, std::string_view key) const {
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    const json values = TULMO_TRY(load_values(dir));
    std::vector<std::string> out;
    for (const json& v : values)
        if (v.is_object() && v.contains("name") && v["name"].is_string())
            out.push_back(v["name"].get<std::string>());
    return out;
}

Result<std::vector<std::string>> Registry::subkeys(RegHive hive, std::string_view key) const {
    const fs::path dir = TULMO_TRY(key_dir(hive, key));
    std::vector<std::string> out;
    std::error_code ec;
    // For a missing key the constructor sets ec, the loop never starts and the list stays empty.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Only subkey folders pass, with the prefix cut off: "k.classes" is listed as "classes",
        // while values.json is skipped.
        if (n.starts_with("k.") && it->is_directory(ec)) out.push_back(n.substr(2));
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tulmo::platform
