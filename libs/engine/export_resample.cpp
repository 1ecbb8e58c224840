// Channel conversion and resampling for export, from the engine's conversion
// module.

#include "engine/convert.h"
#include "engine/export.h"
#include "engine/export_internal.h"

namespace tulmo::engine {

base::Result<DecodedAudio> export_stereo(const DecodedAudio& audio) {
    return convert_channels(audio, 2);
}

base::Result<DecodedAudio> encode_input(const DecodedAudio& audio) {
    return resample_audio(audio, kMixRate);
}

}  // namespace tulmo::engine
