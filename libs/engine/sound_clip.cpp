/*
 * Chains decoding, the budget check, effect rendering and clip preparation; the first step that
 * fails ends the chain with its own error. The preload form runs the same chain and copies the
 * request's fields beside the clip.
 */
#include "engine/sound_clip.h"

#include <filesystem>

#include "engine/convert.h"
#include "engine/decode.h"
#include "engine/effects_render.h"

namespace tulmo::engine {

base::Result<Clip> decode_with_effects(const std::string& path, const Effects& effects) {
    // The decoded samples become the clip's block when nothing changes them.
    DecodedAudio decoded = TULMO_TRY(decode_audio_file(std::filesystem::path(path)));
    // Reads the decoded audio while it is still whole: the next line moves it away.
    TULMO_CHECK(check_render_budget(decoded, effects));
    DecodedAudio rendered = TULMO_TRY(render_effects(std::move(decoded), effects));
    return prepare_clip(std::move(rendered));
}

base::Result<LoadedSoundClip> load_sound_clip(const SoundClipRequest& request) {
    Clip clip = TULMO_TRY(decode_with_effects(request.path, request.effects));
    return LoadedSoundClip{request.path,     request.effects, request.flag,
                           request.sound_id, request.stamp,   std::move(clip)};
}

}  // namespace tulmo::engine
