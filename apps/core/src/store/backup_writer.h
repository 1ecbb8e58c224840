#pragma once

// Writing a backup: naming its destination and the safety backups, the
// database snapshot taken under the library connection, the archive itself
// (sound files in ascending id, then "library.db", then the manifest), and
// the pruning of old safety backups.
//
// The archive is always consistent: each sound's bytes are hashed as they are
// packed, and when they differ from the row's stored hash (the file changed
// since it was stored, or the stored hash is stale) the true digest goes into
// the manifest and into that sound's row in the packed database copy; the live
// library is never changed. A restore thus takes the file exactly as packed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

#include "protocol/results_library.h"
#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

inline constexpr std::string_view kBackupExtension = "tulmo";
inline constexpr std::size_t kAutoBackupsKept = 5;

// "yedek dosyası yolu boş" for an empty path; a path whose extension is
// "tulmo" in any ASCII case unchanged; otherwise ".tulmo" appended.
base::Result<std::filesystem::path> backup_file_path(std::string_view path);

// Creates <data>/backups and names "otomatik-<now_ms>.tulmo" in it.
base::Result<std::filesystem::path> auto_backup_path(const std::filesystem::path& data_dir);

// The extension of a sound's entry name, from its stored path: the store
// extension rule, "bin" for a name without a usable one.
std::string backup_entry_extension(std::string_view stored_path);

// A VACUUM INTO copy of the library and the sound rows read in the same hold
// of the connection. Dropping it deletes the copy.
class LibrarySnapshot {
  public:
    LibrarySnapshot(std::filesystem::path path, std::vector<SoundHashRow> sounds)
        : m_path(std::move(path)), m_sounds(std::move(sounds)) {}
    LibrarySnapshot(LibrarySnapshot&& o) noexcept;
    LibrarySnapshot& operator=(LibrarySnapshot&&) = delete;
    ~LibrarySnapshot();

    const std::filesystem::path& path() const { return m_path; }
    const std::vector<SoundHashRow>& sounds() const { return m_sounds; }

  private:
    std::filesystem::path m_path;
    std::vector<SoundHashRow> m_sounds;
};

// Call while holding the library connection. The copy is
// <backups>/snapshot-<now_ms>.db.
base::Result<LibrarySnapshot> snapshot_library(const Library& lib,
                                               const std::filesystem::path& backups_dir);

// BackupResult is the pipe's record (protocol/results_library.h).

// Writes the archive to its own part file beside the destination,
// "<destination name>.<16 hex digits>.tulmo.part" (made exclusively and
// locked while written), flushes it to disk and renames it onto the
// destination. Needs no lock: two exports to one destination both finish,
// the later rename winning. Leftovers of killed exports in that folder go
// first. A sound
// file that cannot be read, or that is larger than a restore accepts, is
// left out and listed in `missing`.
// Whether a file name has the form of an export's part file.
bool is_export_part_name(std::string_view name);

// Removes the part files a killed export left in `folder`: only names of
// that form, untouched for a while and not locked by a live export.
void remove_export_leftovers(const std::filesystem::path& folder);

base::Result<BackupResult> write_backup_zip(const LibrarySnapshot& snapshot,
                                            const std::filesystem::path& destination);

// Keeps the newest five "otomatik-*.tulmo" in <data>/backups; never fails.
void prune_auto_backups(const std::filesystem::path& data_dir);

}  // namespace tulmo::core
