#include "controller/status.h"

#include "shell/version.h"
#include "store/sounds.h"

namespace tulmo::core {

CoreStatus core_status(ControllerGuard& c) {
    CoreStatus s;
    s.version = std::string(kCoreVersion);
    // The route state and its output format come with the microphone route;
    // until then the route reads as its start-up state, "no_apo".
    s.mic_output = c->settings.mic_output;
    if (c->speaker_shared) s.speaker = speaker_device_name(*c->speaker_shared);
    if (auto sounds = list_sounds(c->library)) s.sounds = sounds->size();
    s.cached_mb = c->clip_cache.cached_mb();
    return s;
}

}  // namespace tulmo::core
