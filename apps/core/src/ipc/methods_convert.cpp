// "convert.run": a library sound or a local file written in another audio
// format. The Controller lock is held only to look the sound up; decoding and
// encoding run on this worker without it, so a long export never stalls the
// rest of the pipe.

#include <filesystem>
#include <functional>
#include <string>

#include "engine/export.h"

#include "controller/controller.h"
#include "ipc/dispatch.h"
#include "protocol/params_services.h"
#include "store/sound_store.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

engine::ExportFormat engine_format(ExportFormat format) {
    switch (format) {
        case ExportFormat::Wav:
            return engine::ExportFormat::wav;
        case ExportFormat::Flac:
            return engine::ExportFormat::flac;
        case ExportFormat::Ogg:
            return engine::ExportFormat::ogg;
        case ExportFormat::Mp3:
            return engine::ExportFormat::mp3;
        case ExportFormat::M4a:
            return engine::ExportFormat::m4a;
    }
    return engine::ExportFormat::wav;
}

// The file to convert: the stored file of `sound_id` when it is given (the
// path is then ignored), else `path`.
std::expected<std::string, RpcError> convert_source(const ControllerHandle& state,
                                                    const ConvertParams& p) {
    if (p.sound_id) {
        ControllerGuard c = lock_controller(state);
        auto found = get_sound(c->library, *p.sound_id);
        if (!found) return std::unexpected(rpc_error_from_display(found.error()));
        if (!*found)
            return std::unexpected(command_error_to_rpc(CommandError::not_found(*p.sound_id)));
        return std::move((*found)->path);
    }
    if (p.path) return p.path->string();
    return std::unexpected(
        RpcError{kRpcInvalidParams, "sound_id ya da path gerekli", std::nullopt});
}

MethodOutcome convert_run(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_convert_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    if (auto signed_in = discord_login_required_error(state); !signed_in)
        return std::unexpected(std::move(signed_in).error());
    auto source = convert_source(state, *p);
    if (!source) return std::unexpected(std::move(source).error());
    const std::string dest = p->dest.string();
    for (const std::string& path : {std::cref(*source), std::cref(dest)}) {
        if (auto refused = check_local_path(path))
            return std::unexpected(RpcError{kRpcFailed, std::move(*refused), std::nullopt});
    }
    auto bytes = engine::export_audio(*source, p->dest, engine_format(p->format), p->kbps);
    if (!bytes) return std::unexpected(failed_rpc_error(bytes.error()));
    return base::Json{{"bytes", *bytes}, {"path", dest}};
}

}  // namespace

std::span<const MethodRow> convert_methods() {
    static constexpr MethodRow rows[] = {
        {"convert.run", convert_run},
    };
    return rows;
}

}  // namespace tulmo::core
