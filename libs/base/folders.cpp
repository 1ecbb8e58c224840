/*
 * Works out the per-user folders and object names from the environment, with the password entry
 * and /tmp as fallbacks. Names pass through make_user_suffix, which turns a user name into
 * letters, digits and underscores. Folders for runtime and temporary files go through
 * ensure_private_dir, which creates them first and then refuses what it finds unfit, while the
 * data folder is created without those checks. With no usable home, data and tools are placed
 * below the temporary folder, so resolving them can create that folder too.
 */
#include "base/folders.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unicode.h"

namespace fs = std::filesystem;

namespace tulmo::base {

// Returns a copy, since the text behind getenv may change with a later setenv.
std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {

std::string uid_text() { return std::to_string(static_cast<unsigned long>(::getuid())); }

// The shared system temporary folder, only ever used as the parent of a
// per-user folder.
fs::path system_tmp() { return fs::path("/tmp"); }

// Fallback parent for data and tools when no home is known: the per-user
// temporary folder, never the shared /tmp itself.
fs::path private_fallback() {
    if (auto t = user_temp_dir()) return *t;
    return system_tmp() / ("tulmo-" + uid_text()) / "tmp";
}

std::optional<fs::path> data_home() {
    // A relative XDG_DATA_HOME is ignored and HOME is tried next.
    if (auto x = env_var("XDG_DATA_HOME"); x && !x->empty() && x->front() == '/')
        return fs::path(*x);
    if (auto h = env_var("HOME"); h && !h->empty()) return fs::path(*h) / ".local" / "share";
    return std::nullopt;
}

std::string user_source_name() {
    for (const char* var : {"USERNAME", "USER"}) {
        // A variable that is set but empty still wins, which leads to an empty suffix, not to the
        // next source.
        if (auto v = env_var(var)) return *v;
    }
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return "default";
}

}  // namespace

std::string login_name() {
    // getpwuid_r: other threads may read the password database meanwhile.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
    // tested. The name points into buf and is copied out by the return.
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name) {
        return found->pw_name;
    }
    if (auto user = env_var("USER")) return *user;
    return {};
}

void create_dirs_0700(const fs::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    fs::path parent = dir.parent_path();
    // Parents come first because mkdir makes one level only. The recursion ends at an existing
    // folder, at an empty parent (relative paths) or at the root, which is its own parent.
    if (!parent.empty() && parent != dir) create_dirs_0700(parent);
    ::mkdir(dir.c_str(), 0700);
}

fs::path resolve_data_dir() {
    fs::path dir;
    if (auto v = env_var("TULMO_DATA_DIR")) {
        dir = fs::path(*v);
    } else if (auto home = data_home()) {
        dir = *home / "Tulmo";
    } else {
        dir = private_fallback() / "Tulmo";
    }
    create_dirs_0700(dir);
    return dir;
}

fs::path resolve_tools_dir() {
    if (auto v = env_var("TULMO_TOOLS_DIR")) return fs::path(*v);
    if (auto home = data_home()) return *home / "Tulmo" / "tools";
    return private_fallback() / "Tulmo" / "tools";
}

std::string make_user_suffix(std::string_view source) {
    auto scalars = decode_utf8(source);
    if (!scalars) return "default";
    std::string out;
    // The result is never longer than the source: a kept character has the same bytes, a replaced
    // one becomes a single byte.
    out.reserve(source.size());
    // Works on whole characters, not bytes, so a two-byte symbol gives one underscore.
    for (char32_t c : *scalars) {
        if (is_unicode_alnum(c)) {
            append_utf8(out, c);
        } else {
            out.push_back('_');
        }
    }
    return out;
}

std::string user_suffix() { return make_user_suffix(user_source_name()); }

std::string resolve_pipe_name() {
    // An override skips the suffix rule, so a value such as /tmp/x.sock keeps its slashes.
    if (auto v = env_var("TULMO_PIPE")) return sanitize_utf8(*v);
    return "Tulmo.Core." + user_suffix();
}

std::string quit_event_name() { return "Tulmo.Quit." + user_suffix(); }
std::string show_event_name() { return "Tulmo.Show." + user_suffix(); }
std::string ui_mutex_name() { return "Tulmo.UI." + user_suffix(); }

std::string overlay_mutex_name() {
    auto part = [](std::optional<std::string> v) -> std::string {
        // make_user_suffix would turn ill-formed text into "default"; here it must become empty,
        // like an unset value.
        if (!v || !decode_utf8(*v)) return {};
        return make_user_suffix(*v);
    };
    std::optional<std::string> user;
    for (const char* var : {"USERNAME", "USER"}) {
        // The first variable that is set is kept, so USER counts only when USERNAME is unset.
        if (auto v = env_var(var); v && !user) user = *v;
    }
    if (!user) {
        if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) user = pw->pw_name;
    }
    return "Tulmo.Overlay." + part(user) + "." + part(env_var("TULMO_PIPE"));
}

namespace {

// What the user can do about a folder in the way: take it away, or (for a
// folder found through a variable) point the variable at a folder of theirs.
std::string unsafe_dir_advice(std::string_view what, std::string_view removal,
                              std::string_view variable) {
    std::string text = fmt::format("{}; {}", what, removal);
    if (!variable.empty())
        text += fmt::format(" ya da {} ile size ait başka bir klasör gösterin", variable);
    return text;
}

}  // namespace

Status ensure_private_dir(const fs::path& dir, std::string_view variable) {
    create_dirs_0700(dir);
    struct stat st {};
    // create_dirs_0700 reports nothing, so a failed creation shows up here. lstat describes a link
    // itself; stat would follow it and the next check could not see it.
    if (::lstat(dir.c_str(), &st) != 0) {
        return fail(errno_error(fmt::format("klasör oluşturulamadı: {}", dir.string()), errno));
    }
    const std::string head = fmt::format("kullanıcı klasörü güvenli değil: {}", dir.string());
    if (S_ISLNK(st.st_mode)) {
        return fail(Error(
            head,
            unsafe_dir_advice("sembolik bağlantı",
                              fmt::format("bağlantıyı kaldırın (rm {})", dir.string()), variable)));
    }
    if (!S_ISDIR(st.st_mode)) {
        return fail(Error(
            head,
            unsafe_dir_advice("klasör değil",
                              fmt::format("bu dosyayı kaldırın (rm {})", dir.string()), variable)));
    }
    // Ownership is settled before the mode, because chmod on another user's folder would normally
    // fail and hide the real reason.
    if (st.st_uid != ::getuid()) {
        // Made in advance by someone else (in the shared /tmp, anyone can):
        // only that user or the administrator can remove it.
        return fail(
            Error(head, unsafe_dir_advice(
                            fmt::format("başka bir kullanıcıya ait (kullanıcı no {})", st.st_uid),
                            fmt::format("klasörü silin (sudo rm -r {})", dir.string()), variable)));
    }
    // Looks at the group and other bits alone: 0755 & 077 is 055, so the mode is narrowed, while
    // 0700 gives 0 and stays.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return fail(
            errno_error(fmt::format("kullanıcı klasörü güvenli değil: {}", dir.string()), errno));
    }
    return {};
}

Result<fs::path> user_runtime_dir() {
    fs::path dir;
    if (auto x = env_var("XDG_RUNTIME_DIR"); x && !x->empty() && x->front() == '/') {
        dir = fs::path(*x) / "tulmo";
    } else {
        dir = system_tmp() / ("tulmo-" + uid_text());
    }
    // The variable is named even when /tmp was used, since setting it is the way to choose another
    // place.
    TULMO_CHECK(ensure_private_dir(dir, "XDG_RUNTIME_DIR"));
    return dir;
}

Result<fs::path> user_temp_dir() {
    fs::path dir;
    if (auto t = env_var("TMPDIR"); t && !t->empty() && t->front() == '/') {
        dir = fs::path(*t) / ("tulmo-" + uid_text());
    } else {
        fs::path parent = system_tmp() / ("tulmo-" + uid_text());
        // The outer folder sits directly in the shared /tmp, where another user could have made
        // it, so it is checked before anything is created inside. It is also the fallback runtime
        // folder, hence the separate "tmp" below it.
        TULMO_CHECK(ensure_private_dir(parent, "TMPDIR"));
        dir = parent / "tmp";
    }
    TULMO_CHECK(ensure_private_dir(dir, "TMPDIR"));
    return dir;
}

}  // namespace tulmo::base
