#pragma once

// Staging a backup: its database and every sound its manifest lists are
// unpacked into a staging folder and verified there (names, sizes declared
// and read, digests, the database against the manifest) before anything of
// the live library is touched. Nothing is written outside the staging folder.
//
// The unpacked total is capped: the declared sizes of the database and of
// every listed sound (each counted up to its own limit) must fit in the
// staging folder's file system with 256 MiB to spare, so a hostile archive
// cannot fill the disk. A manifest lists each sound once; a repeat is
// refused before anything is unpacked. The staged database must pass SQLite's
// integrity check and its rows the library's own reading rules.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

#include "store/backup_manifest.h"
#include "store/db.h"

namespace tulmo::core {

// What must stay free on the staging file system after unpacking.
inline constexpr std::uint64_t kStagingReserveBytes = 268'435'456;

// Empties and creates <staging>/sounds, reads the archive into it, and removes
// the staging folder again when the read fails.
base::Result<StagedBackup> stage_backup(const std::filesystem::path& archive,
                                        const std::filesystem::path& staging);

// The read itself; <staging>/sounds must exist.
base::Result<StagedBackup> read_backup(const std::filesystem::path& archive,
                                       const std::filesystem::path& staging);

// The refusals of a staged database that a restore would otherwise put in
// place of the library and fail on from then on.
inline constexpr std::string_view kDamagedBackupDb = "yedekteki veritabanı bozuk";
inline constexpr std::string_view kUnreadableBackupRow =
    "yedekteki veritabanında okunamayan kayıt var";

// SQLite's full integrity check of the staged database file, before anything
// else opens it to write: kDamagedBackupDb with the first problems found.
base::Status check_backup_db_pages(const std::filesystem::path& db_path);

// The staged, migrated library's sounds and categories read by the live
// library's own rules, text as strict text: kUnreadableBackupRow with the
// row's error (which names the sound) otherwise.
base::Status check_backup_db_rows(const Library& lib);

// Drops every trigger and view of the database file.
base::Status neutralize_backup_db(const std::filesystem::path& db_path);

// A text between double quotes for messages: quote and backslash escaped,
// \t \r \n \0, and other characters that do not print as \u{hex}.
std::string quoted_for_message(std::string_view s);

}  // namespace tulmo::core
