#pragma once

// The backup manifest "tulmo-yedek.json": what it holds, its pretty text, and
// its reading with the system's JSON record rules. Also the staged backup that
// the reader hands on, and where a staged sound lies.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tulmo::core {

inline constexpr std::uint32_t kBackupFormat = 1;
inline constexpr std::string_view kManifestEntry = "tulmo-yedek.json";
inline constexpr std::string_view kDatabaseEntry = "library.db";

// What a restore accepts: the manifest text, the unpacked database and each
// unpacked sound.
inline constexpr std::uint64_t kMaxManifestBytes = 16'777'216;
inline constexpr std::uint64_t kMaxDatabaseEntryBytes = 536'870'912;
inline constexpr std::uint64_t kMaxSoundEntryBytes = 1'073'741'824;
inline constexpr std::size_t kMaxEntryExtension = 8;

// One packed sound.
struct Entry {
    std::int64_t id = 0;
    std::string file;  // the entry name, "sounds/<id>.<ext>"
    std::string hash;  // BLAKE3 of the packed bytes, 64 lower-case hex digits
    std::uint64_t size = 0;
    bool operator==(const Entry&) const = default;
};

struct Manifest {
    std::uint32_t format = kBackupFormat;
    std::string app_version;
    std::int64_t created_ms = 0;
    std::uint64_t schema = 0;
    std::vector<Entry> sounds;
    bool operator==(const Manifest&) const = default;
};

// The pretty two-space text, members in declaration order, no final line
// break.
std::string manifest_to_json(const Manifest& m);

// The "sounds" value: an array of Entry, each an object (any key order, other
// keys skipped, all four required) or an array of the four values in order.
base::Result<std::vector<Entry>> decode_manifest_entries(base::Json&& value);

// The whole manifest text (repeated keys refused anywhere): an object of the
// five keys (others skipped) or an array of the five values. Errors are the
// JSON reader's.
base::Result<Manifest> decode_manifest(std::string_view text);

// A backup unpacked and verified in a staging folder.
struct StagedBackup {
    std::filesystem::path dir;
    // Sound id -> file name inside dir/sounds.
    std::map<std::int64_t, std::string> files;
};

// dir/sounds/<name> of the id, or nothing when the backup did not hold it.
std::optional<std::filesystem::path> staged_sound_path(const StagedBackup& staged, std::int64_t id);

}  // namespace tulmo::core
