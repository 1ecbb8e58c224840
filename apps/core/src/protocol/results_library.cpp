/*
 * Converts the recorder's snapshot and the results of library operations into JSON value trees. A
 * constant field table per record names its members, and each public function passes its table to
 * result_record. The recorder's source is the exception, since it is added after the table has
 * been applied.
 */
#include "protocol/results_library.h"

#include <array>

#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;
using base::json_field;

namespace {

// "source" goes out beside the table: a byte outside the words reads as the
// first word.
constexpr std::array kRecordingStatusFields{
    json_field<&RecordingStatus::recording>("recording"),
    json_field<&RecordingStatus::elapsed_ms>("elapsed_ms"),
    json_field<&RecordingStatus::level>("level"),
    json_field<&RecordingStatus::buffer_secs>("buffer_secs"),
    json_field<&RecordingStatus::buffered_ms>("buffered_ms"),
    json_field<&RecordingStatus::device>("device"),
    json_field<&RecordingStatus::device_id>("device_id"),
    json_field<&RecordingStatus::error>("error"),
    json_field<&RecordingStatus::limit_ms>("limit_ms"),
    json_field<&RecordingStatus::full>("full"),
};

// Here "missing" is a plain count, unlike the member of the same name in the backup result.
constexpr std::array kSplImportFields{
    json_field<&SplImportResult::total>("total"),
    json_field<&SplImportResult::added>("added"),
    json_field<&SplImportResult::already>("already"),
    json_field<&SplImportResult::missing>("missing"),
    json_field<&SplImportResult::failed>("failed"),
    json_field<&SplImportResult::categories>("categories"),
};

constexpr std::array kMergeFields{
    json_field<&MergeResult::added>("added"),
    json_field<&MergeResult::skipped>("skipped"),
    json_field<&MergeResult::failed>("failed"),
    json_field<&MergeResult::hotkeys_dropped>("hotkeys_dropped"),
};

// Here "missing" is a list of ids, so it goes out as an array, empty when nothing was missing.
constexpr std::array kBackupFields{
    json_field<&BackupResult::path>("path"),
    json_field<&BackupResult::sounds>("sounds"),
    json_field<&BackupResult::bytes>("bytes"),
    json_field<&BackupResult::missing>("missing"),
};

constexpr std::array kRestoreFields{
    json_field<&RestoreResult::sounds>("sounds"),
    json_field<&RestoreResult::safety_backup>("safety_backup"),
};

}  // namespace

Json recording_status_to_json(const RecordingStatus& s) {
    // The level is a float, so an infinite value becomes null while its key stays.
    Json o = result_record<RecordingStatus>(s, kRecordingStatusFields);
    put_record_source_field(o, "source", s.source);
    return o;
}

// The counts go out as given; nothing here checks that added, already, missing and failed sum to
// the total.
Json spl_import_to_json(const SplImportResult& r) {
    return result_record<SplImportResult>(r, kSplImportFields);
}

Json merge_result_to_json(const MergeResult& r) {
    return result_record<MergeResult>(r, kMergeFields);
}

// A size of 0 is sent as the number 0, not as null.
Json export_result_to_json(const BackupResult& r) {
    return result_record<BackupResult>(r, kBackupFields);
}

Json restore_result_to_json(const RestoreResult& r) {
    return result_record<RestoreResult>(r, kRestoreFields);
}

}  // namespace tulmo::core
