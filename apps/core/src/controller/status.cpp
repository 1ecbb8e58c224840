/*
 * Fills one status record from the Controller while the caller holds its lock; a part that is
 * absent or cannot be read leaves its field at the default.
 */
#include "controller/status.h"

#include "cloud/discord_ipc.h"
#include "protocol/version.h"
#include "store/sounds.h"

namespace tulmo::core {

CoreStatus core_status(ControllerGuard& c) {
    CoreStatus s;
    s.version = std::string(kCoreVersion);
    if (c->mic_shared) {
        // Loaded once, so that the range check and the cast see the same value while another
        // thread may store a new one. Numbers beyond NoCable are reported as NoApo.
        const std::uint8_t state = c->mic_shared->route.route_state.load();
        s.mic = state <= std::uint8_t(MicRouteState::NoCable) ? MicRouteState(state)
                                                              : MicRouteState::NoApo;
        if (auto format = mic_output_format(*c->mic_shared)) {
            s.mic_format = std::pair(format->rate, format->channels);
        }
    }
    s.mic_output = c->settings.mic_output;
    if (c->speaker_shared) s.speaker = speaker_device_name(*c->speaker_shared);
    if (auto sounds = list_sounds(c->library)) s.sounds = sounds->size();
    s.cached_mb = c->clip_cache.cached_mb();
    // Under the Controller lock, then the state's own (the lock order).
    if (c->online_state) s.online = online_state_to_json(update_status_snapshot(*c->online_state));
    s.discord = cloud::presence_state();
    return s;
}

}  // namespace tulmo::core
