// The AI voice model's methods. Neither takes the Controller lock: the
// catalogue and the download state have locks of their own.

#include "ipc/dispatch.h"
#include "voice/ai_catalog.h"
#include "voice/ai_download.h"

namespace tulmo::core {

namespace {

MethodOutcome voice_ai_catalog(const ControllerHandle&, base::Json&&) { return ai_voice_catalog(); }

MethodOutcome voice_ai_download(const ControllerHandle&, base::Json&&) {
    auto started = start_ai_model_download();
    if (!started) return std::unexpected(failed_rpc_error(started.error()));
    return base::Json(nullptr);
}

}  // namespace

std::span<const MethodRow> ai_voice_methods() {
    static constexpr MethodRow rows[] = {
        {"voice.ai_catalog", voice_ai_catalog},
        {"voice.ai_download", voice_ai_download},
    };
    return rows;
}

}  // namespace tulmo::core
