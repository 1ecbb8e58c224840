#include "protocol/results_library.h"

#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

Json recording_status_to_json(const RecordingStatus& s) {
    Json o = Json::object();
    o["recording"] = s.recording;
    o["elapsed_ms"] = s.elapsed_ms;
    o["level"] = result_value(s.level);
    o["buffer_secs"] = result_value(s.buffer_secs);
    o["buffered_ms"] = s.buffered_ms;
    put_record_source_field(o, "source", s.source);
    o["device"] = result_value(s.device);
    o["device_id"] = result_value(s.device_id);
    o["error"] = result_value(s.error);
    o["limit_ms"] = s.limit_ms;
    o["full"] = s.full;
    return o;
}

Json spl_import_to_json(const SplImportResult& r) {
    Json o = Json::object();
    o["total"] = r.total;
    o["added"] = r.added;
    o["already"] = r.already;
    o["missing"] = r.missing;
    o["failed"] = r.failed;
    o["categories"] = r.categories;
    return o;
}

Json merge_result_to_json(const MergeResult& r) {
    Json o = Json::object();
    o["added"] = r.added;
    o["skipped"] = r.skipped;
    o["failed"] = r.failed;
    o["hotkeys_dropped"] = r.hotkeys_dropped;
    return o;
}

Json export_result_to_json(const BackupResult& r) {
    Json o = Json::object();
    o["path"] = r.path;
    o["sounds"] = r.sounds;
    o["bytes"] = r.bytes;
    o["missing"] = result_value(r.missing);
    return o;
}

Json restore_result_to_json(const RestoreResult& r) {
    Json o = Json::object();
    o["sounds"] = r.sounds;
    o["safety_backup"] = r.safety_backup;
    return o;
}

}  // namespace tulmo::core
