/*
 * Places sound files in a store folder under names built from their digest, looks for lost files
 * in the trash folders, and decides whether a path lies inside a given folder. store_file copies
 * to a temporary name first and then renames without replacing, so a store name appears only once
 * the copy is done. find_in_recycle_bin walks the roots in the order recycle_bin_roots gives them
 * and stops at the first match. The layer tests resolve both paths before comparing them. Between
 * calls only the random generator of each thread is kept.
 */
#include "store/sound_store.h"

#include <cstdio>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/unicode.h"

#include "store/blake3.h"
#include "store/file_ops.h"

namespace fs = std::filesystem;

namespace tulmo::core {

namespace {

base::Error os_error(std::string message, const std::error_code& ec) {
    return base::Error(std::move(message), ec.message());
}

// File names are plain bytes on Linux and need not be UTF-8, so the text is mended before it goes
// into a message or a result.
std::string path_text(const fs::path& p) { return base::sanitize_utf8(p.string()); }

}  // namespace

std::optional<std::string> check_local_path(std::string_view path) {
    if (path.empty()) return std::string("dosya yolu boş");
    // Before the other checks: a NUL cuts the path short wherever the
    // system reads it, so whatever it looks like it names nothing.
    if (path.find('\0') != std::string_view::npos) {
        return fmt::format("geçersiz dosya yolu: {}", base::sanitize_utf8(path));
    }
    // "//server/share" (and the Windows "\\server\share") name another
    // machine; "///a" is the root folder again.
    const bool network =
        (path.starts_with("//") && !path.starts_with("///")) || path.starts_with("\\\\");
    // This test comes before the one for a leading slash, because "//server/share" starts with a
    // slash too and would pass it.
    if (network) {
        return fmt::format(
            "yalnız bu bilgisayardaki sürücülerden dosya kullanılabilir (ağ yolu değil): {}",
            base::sanitize_utf8(path));
    }
    // front() needs a non-empty path, which the first check ensures. "C:\a.wav" and "~/a.wav" end
    // here as well, since neither starts with a slash.
    if (path.front() != '/') return fmt::format("tam yol gerekli: {}", base::sanitize_utf8(path));
    return std::nullopt;
}

base::Result<std::string> canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path c = fs::canonical(path, ec);
    if (ec) return base::fail(os_error("dosya yok: " + path_text(path), ec));
    return path_text(c);
}

// Resolving needs the path to exist; a failure is not reported, and the text as given then stands
// in for the key.
std::string path_key(const fs::path& path) {
    std::error_code ec;
    fs::path c = fs::canonical(path, ec);
    return path_text(ec ? path : c);
}

bool path_in_folder(const fs::path& folder, const fs::path& path) {
    std::string f = path_key(folder);
    std::string p = path_key(path);
    // The size test keeps out the folder itself and makes the index valid. The slash test keeps
    // out siblings: "/no/suchother/a.wav" starts with the 8 bytes of "/no/such", but its byte at
    // index 8 is 'o'.
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

std::string store_extension(const fs::path& source) {
    std::string name = source.filename().string();
    auto dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so ".wav" gives "bin" while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return "bin";
    std::string ext = name.substr(dot + 1);
    if (ext.size() > 8) return "bin";
    for (char& c : ext) {
        // The ranges are spelled out so that the locale has no say; the bytes of a non-ASCII
        // letter fall outside them and turn the whole extension into "bin".
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return "bin";
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

namespace {

// Creates the store folder and its missing parents, private to the user.
std::error_code make_store_folder(const fs::path& dir) {
    std::error_code ec;
    // Ends the recursion at the nearest folder that exists, whose permissions are left as they
    // are.
    if (fs::is_directory(dir, ec)) return {};
    fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (auto e = make_store_folder(parent)) return e;
    }
    ec.clear();
    // False without an error means that the folder is already there, for example made by another
    // thread since the test above. Only a folder created by this call gets its mode set.
    if (fs::create_directory(dir, ec)) {
        fs::permissions(dir, fs::perms::owner_all, ec);
        ec.clear();
    }
    if (ec) return ec;
    // Something other than a folder may hold the name, so the result is checked before the caller
    // writes below it.
    if (!fs::is_directory(dir, ec))
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
}

// A temporary name of its own for each placement, so that two stores of the
// same content at once never write into one file.
fs::path unique_temp_name(const fs::path& store, const std::string& prefix) {
    // One generator for each thread, seeded once, so threads need no lock to draw their 64-bit
    // numbers.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return store / fmt::format("{}.{:016x}.kopyalaniyor", prefix, rng());
}

}  // namespace

// Tries the names in order, and each one is either free, reusable or passed over. A free name gets
// the copy; a taken one is reused when it is unclaimed and its digest equals `hash`; otherwise the
// next number is tried. With prefix P and extension wav the order is P.wav, P-2.wav, up to
// P-999.wav.
base::Result<fs::path> store_file(const fs::path& store_folder, const fs::path& source,
                                  const std::string& hash, const ClaimTest& is_claimed) {
    if (path_in_folder(store_folder, source)) return source;
    if (auto ec = make_store_folder(store_folder)) {
        return base::fail(os_error("ses deposu oluşturulamadı: " + path_text(store_folder), ec));
    }
    const std::string prefix = hash.substr(0, 16);
    const std::string ext = store_extension(source);

    // Made at the first free name and kept for later ones, so the source is copied at most once,
    // and not at all when an equal file is found first.
    std::optional<fs::path> temp;
    auto drop_temp = [&] {
        if (temp) {
            std::error_code ec;
            // The removal error stays in a local of its own, so it cannot replace the result that
            // store_file is about to return.
            fs::remove(*temp, ec);
            temp.reset();
        }
    };

    for (int n = 1; n <= 999; ++n) {
        std::string name =
            n == 1 ? fmt::format("{}.{}", prefix, ext) : fmt::format("{}-{}.{}", prefix, n, ext);
        fs::path candidate = store_folder / name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as a taken name.
        bool exists = fs::exists(fs::symlink_status(candidate, ec));
        if (!exists) {
            if (!temp) {
                fs::path t = unique_temp_name(store_folder, prefix);
                if (auto c = copy_to_new_file(source, t); !c) {
                    return base::fail(
                        base::errno_error("kopyalanamadı: " + path_text(source), c.error()));
                }
                temp = t;
            }
            // Never replaces: a file that appeared under the name meanwhile is
            // judged like any existing one below.
            auto r = rename_no_replace(*temp, candidate);
            if (r) {
                temp.reset();
                // The rename is an entry in the folder, so it is the folder that is synced here
                // before the name is handed out.
                sync_folder(store_folder);
                return candidate;
            }
            // EEXIST means that another store took the name after the look above; control then
            // drops to the claim and digest tests. Other errors end the search.
            if (r.error() != EEXIST) {
                int err = r.error();
                drop_temp();
                return base::fail(
                    base::errno_error("depoya yazılamadı: " + path_text(candidate), err));
            }
        }
        // An empty ClaimTest is allowed and claims nothing. The claim is asked first, which spares
        // reading a file that may not be shared anyway.
        if (is_claimed && is_claimed(candidate)) continue;
        auto existing = hash_file_blake3(candidate);
        // A file that cannot be hashed is treated like one with other content: the name is passed
        // over and the file left alone.
        if (!existing || *existing != hash) continue;
        drop_temp();
        return candidate;
    }
    drop_temp();
    return base::fail("depoda yer bulunamadı ({})", prefix);
}

base::Result<SoundFileInfo> copy_into_store(const fs::path& store_folder, SoundFileInfo info) {
    fs::path stored = TULMO_TRY(store_file(store_folder, info.path, info.hash, nullptr));
    // insert_sound looks rows up by exact path text, so one stored file has to arrive under one
    // spelling.
    info.path = TULMO_TRY(canonical_path(stored));
    return info;
}

// --- trash folders ---

namespace {

// Mount points of this process's namespace, from /proc/self/mounts, skipping
// kernel file systems that never hold a user's trash (and autofs, where a
// look would mount a share).
std::vector<fs::path> mount_points() {
    std::vector<fs::path> out;
    FILE* f = std::fopen("/proc/self/mounts", "re");
    // Without the mount table the list is empty, and recycle_bin_roots still offers the home
    // trash.
    if (!f) return out;
    static const char* const kSkip[] = {
        "proc",    "sysfs",       "devpts",   "cgroup", "cgroup2",    "autofs",    "securityfs",
        "debugfs", "tracefs",     "pstore",   "bpf",    "mqueue",     "hugetlbfs", "configfs",
        "fusectl", "binfmt_misc", "devtmpfs", "nsfs",   "rpc_pipefs", "efivarfs"};
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string_view l(line);
        // Fields are separated by single blanks: device, mount point, type. In "/dev/sdb1
        // /media/disk ext4 rw 0 0" the second is the path and the third the type.
        auto s1 = l.find(' ');
        if (s1 == std::string_view::npos) continue;
        auto s2 = l.find(' ', s1 + 1);
        if (s2 == std::string_view::npos) continue;
        auto s3 = l.find(' ', s2 + 1);
        std::string_view mnt = l.substr(s1 + 1, s2 - s1 - 1);
        std::string_view type = l.substr(s2 + 1, s3 == std::string_view::npos ? 0 : s3 - s2 - 1);
        bool skip = false;
        for (const char* k : kSkip) skip = skip || type == k;
        if (skip) continue;
        // Blanks, tabs, newlines and backslashes are written as octal escapes.
        std::string decoded;
        auto oct = [](char c) { return c >= '0' && c <= '7'; };
        for (std::size_t i = 0; i < mnt.size(); ++i) {
            if (mnt[i] == '\\' && i + 3 < mnt.size() && oct(mnt[i + 1]) && oct(mnt[i + 2]) &&
                oct(mnt[i + 3])) {
                // Three octal digits make one byte: "\040" is 0*64 + 4*8 + 0 = 32, a blank.
                decoded.push_back(static_cast<char>((mnt[i + 1] - '0') * 64 +
                                                    (mnt[i + 2] - '0') * 8 + (mnt[i + 3] - '0')));
                i += 3;
                continue;
            }
            decoded.push_back(mnt[i]);
        }
        out.emplace_back(decoded);
    }
    std::fclose(f);
    return out;
}

// Keeps the order of arrival and drops repeats, as one mount point can be listed more than once.
void add_root(std::vector<fs::path>& roots, const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return;
    for (const auto& r : roots) {
        if (r == p) return;
    }
    roots.push_back(p);
}

}  // namespace

std::vector<fs::path> recycle_bin_roots() {
    std::vector<fs::path> roots;
    fs::path home_trash;
    // A relative XDG_DATA_HOME is ignored like an empty one, and HOME decides instead.
    if (auto x = base::env_var("XDG_DATA_HOME"); x && !x->empty() && x->front() == '/') {
        home_trash = fs::path(*x) / "Trash";
    } else if (auto h = base::env_var("HOME"); h && !h->empty()) {
        home_trash = fs::path(*h) / ".local" / "share" / "Trash";
    }
    if (!home_trash.empty()) add_root(roots, home_trash / "files");

    const std::string uid = std::to_string(current_uid());
    for (const fs::path& mnt : mount_points()) {
        // The shared ".Trash" is only trusted when it is a real folder, not a
        // link planted by someone else.
        std::error_code ec;
        auto shared = fs::symlink_status(mnt / ".Trash", ec);
        if (!ec && fs::is_directory(shared)) add_root(roots, mnt / ".Trash" / uid / "files");
        add_root(roots, mnt / (".Trash-" + uid) / "files");
    }
    return roots;
}

std::optional<fs::path> search_recycle_folder(const fs::path& folder, int depth, std::uint64_t size,
                                              const std::string& hash) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    // The entries come in no set order, so with several equal files any of them may be the one
    // returned.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::directory_entry& e = *it;
        std::error_code sec;
        auto st = e.symlink_status(sec);
        if (sec) continue;
        // The status is that of the entry itself, so a link to a folder is not descended into and
        // link loops cannot trap the search.
        if (fs::is_directory(st)) {
            // `depth` is 0 for the root, so a folder at depth 4 still opens its children at depth
            // 5, and those open none.
            if (depth <= 4) {
                if (auto found = search_recycle_folder(e.path(), depth + 1, size, hash)) {
                    return found;
                }
            }
            continue;
        }
        std::uint64_t n = e.file_size(sec);
        // Size is the cheap test and comes first; only files of the right length are read in full
        // for the digest.
        if (sec || n != size) continue;
        if (e.path().extension() == ".trashinfo") continue;
        auto h = hash_file_blake3(e.path());
        if (h && *h == hash) return e.path();
    }
    return std::nullopt;
}

std::optional<fs::path> find_in_recycle_bin(std::uint64_t size, const std::string& hash) {
    for (const fs::path& root : recycle_bin_roots()) {
        if (auto found = search_recycle_folder(root, 0, size, hash)) return found;
    }
    return std::nullopt;
}

// --- layer files ---

fs::path layers_folder() { return base::resolve_data_dir() / "layers"; }

namespace {

fs::path canonical_or_given(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p : c;
}

// Whether `inner` lies strictly below `outer`, component by component.
bool strictly_below(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        // A path ending in a slash has an empty last component; "/a/" must hold "/a/b" just as
        // "/a" does.
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    for (; i != inner.end(); ++i) {
        // Something must be left over in `inner`; an empty component is only a trailing slash, so
        // "/a/" is not below "/a".
        if (!i->empty()) return true;
    }
    return false;
}

}  // namespace

bool is_layer_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    // Both sides are resolved, so a link from elsewhere into the layers folder counts as inside,
    // and a link in it that leads out does not.
    return strictly_below(canonical_or_given(layers_folder()), canonical_or_given(path));
}

bool lies_in_layers_folder(const fs::path& layers, const fs::path& path) {
    // A relative path would be resolved against the working directory, so it is refused at once.
    if (!path.is_absolute()) return false;
    return strictly_below(canonical_or_given(layers.lexically_normal()),
                          canonical_or_given(path.lexically_normal()));
}

bool is_layer_folder(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    return strictly_below(canonical_or_given(layers_folder()), canonical_or_given(path));
}

}  // namespace tulmo::core
