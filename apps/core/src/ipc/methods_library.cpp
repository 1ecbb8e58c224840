// The library's whole-file methods: backup export, merge and restore, the
// Soundpad import and the default Soundpad list. Every path is checked as a
// local path after the params are read and before any lock; the operations
// lock the Controller themselves.

#include <filesystem>
#include <string>
#include <system_error>

#include "base/json_read.h"

#include "controller/backup_ops.h"
#include "controller/spl_import.h"
#include "ipc/dispatch.h"
#include "protocol/params.h"
#include "protocol/params_edit.h"
#include "protocol/results_library.h"
#include "store/sound_store.h"
#include "store/spl_location.h"

namespace tulmo::core {

namespace {

using base::FieldNeed;
using base::json_field;
using base::JsonField;

struct BackupPathParams {
    std::string path;
};
constexpr std::array<JsonField<BackupPathParams>, 1> kBackupPathFields{
    json_field<&BackupPathParams::path>("path", FieldNeed::Required),
};

MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

// Code 3 with the refusal's text for a path that is not a local one.
std::optional<RpcError> path_refusal(const std::string& path) {
    if (auto refusal = check_local_path(path)) return RpcError{kRpcFailed, std::move(*refusal), {}};
    return std::nullopt;
}

base::Result<std::string> backup_path(base::Json&& params) {
    auto p = decode_p(std::move(params), kBackupPathFields);
    if (!p) return base::fail(std::move(p).error());
    return std::move(p->path);
}

MethodOutcome library_export(const ControllerHandle& state, base::Json&& params) {
    auto path = backup_path(std::move(params));
    if (!path) return bad_params(path.error());
    // The backup's own wording, before the path rule's.
    if (path->empty()) return std::unexpected(RpcError{kRpcFailed, "yedek dosyası yolu boş", {}});
    if (auto refusal = path_refusal(*path)) return std::unexpected(std::move(*refusal));
    auto written = export_library(state, *path);
    if (!written) return refused(written.error());
    return export_result_to_json(*written);
}

MethodOutcome library_merge(const ControllerHandle& state, base::Json&& params) {
    auto path = backup_path(std::move(params));
    if (!path) return bad_params(path.error());
    if (auto refusal = path_refusal(*path)) return std::unexpected(std::move(*refusal));
    auto merged = merge_backup(state, *path);
    if (!merged) return refused(merged.error());
    return merge_result_to_json(*merged);
}

MethodOutcome library_restore(const ControllerHandle& state, base::Json&& params) {
    auto path = backup_path(std::move(params));
    if (!path) return bad_params(path.error());
    if (auto refusal = path_refusal(*path)) return std::unexpected(std::move(*refusal));
    auto restored = restore_backup(state, *path);
    if (!restored) return refused(restored.error());
    return restore_result_to_json(*restored);
}

MethodOutcome library_import_spl(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_import_spl_params(std::move(params));
    if (!p) return bad_params(p.error());
    if (auto refusal = path_refusal(p->path.string())) return std::unexpected(std::move(*refusal));
    auto imported = import_soundpad_list(state, p->path);
    if (!imported) return refused(imported.error());
    return spl_import_to_json(*imported);
}

// Soundpad's own list when it exists as a file (not a folder, not a link).
MethodOutcome library_spl_default(const ControllerHandle&, base::Json&&) {
    base::Json path(nullptr);
    if (auto list = soundpad_default_list_path()) {
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(*list, ec).type();
        if (!ec && type != std::filesystem::file_type::not_found &&
            type != std::filesystem::file_type::directory &&
            type != std::filesystem::file_type::symlink) {
            path = list->string();
        }
    }
    return base::Json{{"path", std::move(path)}};
}

}  // namespace

std::span<const MethodRow> library_methods() {
    static constexpr MethodRow rows[] = {
        {"library.export", library_export},           {"library.merge", library_merge},
        {"library.restore", library_restore},         {"library.import_spl", library_import_spl},
        {"library.spl_default", library_spl_default},
    };
    return rows;
}

}  // namespace tulmo::core
