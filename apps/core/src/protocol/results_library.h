#pragma once

// Result records of the recorder and of the four library operations that work
// on whole files: Soundpad import, backup merge, backup export and restore.
// All counts are unsigned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

#include "settings/enums.h"

namespace tulmo::core {

// The recorder's snapshot ("record" event; record.state, record.start,
// record.cancel).
struct RecordingStatus {
    bool recording = false;
    std::uint64_t elapsed_ms = 0;
    float level = 0.0f;  // null on the wire only when not finite
    std::uint32_t buffer_secs = 0;
    std::uint64_t buffered_ms = 0;
    RecordSource source = RecordSource::Speaker;
    std::optional<std::string> device;
    std::optional<std::string> device_id;
    std::optional<std::string> error;
    std::uint64_t limit_ms = 0;
    bool full = false;
};
base::Json recording_status_to_json(const RecordingStatus& s);

// What importing a Soundpad sound list did.
struct SplImportResult {
    std::uint64_t total = 0;  // entries of the list
    std::uint64_t added = 0;
    std::uint64_t already = 0;  // already in the library
    std::uint64_t missing = 0;  // file missing
    std::uint64_t failed = 0;
    std::uint64_t categories = 0;
};
base::Json spl_import_to_json(const SplImportResult& r);

// What merging a backup into the library did.
struct MergeResult {
    std::uint64_t added = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
    std::uint64_t hotkeys_dropped = 0;  // hotkeys not taken over
};
base::Json merge_result_to_json(const MergeResult& r);

// What the backup writer wrote.
struct BackupResult {
    std::string path;  // the written file, as text (invalid Unicode replaced)
    std::uint64_t sounds = 0;
    std::vector<std::int64_t> missing;  // ids whose file was unreadable, ascending
    std::uint64_t bytes = 0;            // size of the finished file; 0 if unreadable
};
base::Json export_result_to_json(const BackupResult& r);

// What a restore put in place.
struct RestoreResult {
    std::uint64_t sounds = 0;
    std::string safety_backup;  // the backup of the live library written before
};
base::Json restore_result_to_json(const RestoreResult& r);

}  // namespace tulmo::core
