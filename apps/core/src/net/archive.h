#pragma once

// Installing verified archives and single files: each member goes through a
// ".part" file beside its target and is renamed over it.
//
// Zip archives are read with libzip, entry by entry in the central
// directory's index order, each entry's CRC-32 checked as it is read to its
// end; gzip-compressed tar archives with libarchive. Members land flattened
// under their last path component.
//
// Linux meanings: members are created 0600, and 0700 when the archive gives
// them an executable bit (never setuid, setgid, group or other bits). A
// rename replaces a file that a running program holds open, so "{} yerine
// konamadı (kullanımda mı?)" arises only when the rename itself fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

typedef struct zip zip_t;

namespace tulmo::core {

// Reads up to n bytes into buf; 0 at the end.
using ByteReader = std::function<base::Result<std::size_t>(char* buf, std::size_t n)>;

// Writes the reader's bytes to folder/name through folder/name.part (8 KiB
// at a time), then renames it over the target. The part file's creation and
// the copy fail with the system or reader error (the part file stays and is
// truncated next time); a failed rename is "{name} yerine konamadı
// (kullanımda mı?)" over the system error.
base::Status install_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                     const ByteReader& reader, bool executable = false);

// The same for entry `index` of an open zip archive (its CRC-32 checked).
// `mode` (0600 or 0700), when given, is the part file's mode whatever the
// archive says: a program that is started must be 0700 before its rename.
base::Status extract_zip_entry(const std::filesystem::path& folder, std::string_view name,
                               zip_t* archive, std::uint64_t index,
                               std::optional<std::uint32_t> mode = std::nullopt);

// The zip name as a safe relative path's last component: nothing for a name
// that begins with '/' (a root), or whose ".." steps climb above the archive
// root. "C:/x" is an ordinary relative name here and '\' an ordinary
// character. The last component may be empty, "." or ".." (skipped later).
std::optional<std::string> zip_member_last_component(std::string_view name);

// The text after a member name's last '/'.
std::string_view last_path_component(std::string_view name);

// Whether a last component can be a file name here (not empty, ".", "..").
bool usable_member_name(std::string_view component);

// Extracts the members `wanted` accepts (it sees each member's last path
// component) flattened into `destination` (created with its parents, 0700).
// Tar: regular files are written, symbolic links to a plain name are copied
// from their target once everything else is in place, other kinds skipped.
// Returns the number of members written; the first error stops it.
base::Result<std::size_t> install_engine_archive(
    const std::filesystem::path& archive, bool tar_gz, const std::filesystem::path& destination,
    const std::function<bool(std::string_view)>& wanted);

// Whether an address names a gzip-compressed tar archive (".tar.gz", ".tgz").
bool is_tar_gz_address(std::string_view url);

}  // namespace tulmo::core
