#pragma once

// The one road from a library sound's file and effects to its playable clip:
// decode, check the render budget, render the effects, prepare the clip. Runs
// on the caller's thread (the Controller on a cache miss, the preload thread
// outside the Controller lock) and touches only its own data.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/effects.h"

namespace tulmo::engine {

// One sound to load ahead of use. The bookkeeping fields are the caller's and
// come back unchanged.
struct SoundClipRequest {
    std::string path;
    Effects effects;
    std::uint8_t flag = 0;
    std::uint64_t sound_id = 0;
    std::uint64_t stamp = 0;  // the Controller compares it when the result comes back
};

struct LoadedSoundClip {
    std::string path;
    Effects effects;
    std::uint8_t flag = 0;
    std::uint64_t sound_id = 0;
    std::uint64_t stamp = 0;
    Clip clip;
};

// The sound's clip with its effects applied. Errors of decoding, the budget
// check, rendering and clip preparation pass unchanged; the budget is checked
// before anything is rendered.
base::Result<Clip> decode_with_effects(const std::string& path, const Effects& effects);

// decode_with_effects for a preload request; on failure only the error comes
// back.
base::Result<LoadedSoundClip> load_sound_clip(const SoundClipRequest& request);

}  // namespace tulmo::engine
