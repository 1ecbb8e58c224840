#pragma once

// The conversions export borrows from the engine's conversion module.

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::engine {

// Three or more channels folded to stereo.
base::Result<DecodedAudio> export_stereo(const DecodedAudio& audio);

}  // namespace tulmo::engine
