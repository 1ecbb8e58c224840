#include "engine/export.h"

namespace tulmo::engine {

// The resampler is not part of this build yet.
base::Result<DecodedAudio> encode_input(const DecodedAudio&) {
    return base::fail(base::Error("örnekleyici oluşturulamadı", "yeniden örnekleyici yok"));
}

}  // namespace tulmo::engine
