// The speech synthesis methods. None takes the Controller lock: the
// synthesiser serialises its own calls.

#include "ipc/dispatch.h"
#include "speech/tts.h"

namespace tulmo::core {

namespace {

MethodOutcome tts_voices(const ControllerHandle&, base::Json&&) {
    auto voices = list_tts_voices();
    if (!voices) return std::unexpected(internal_rpc_error(voices.error()));
    return tts_voices_to_json(*voices);
}

}  // namespace

std::span<const MethodRow> tts_methods() {
    static constexpr MethodRow rows[] = {
        {"tts.voices", tts_voices},
    };
    return rows;
}

}  // namespace tulmo::core
