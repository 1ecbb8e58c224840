// Channel conversion and resampling for export. The engine's conversion
// module is not part of this build yet: both answer with an error.

#include "engine/export.h"
#include "engine/export_internal.h"

namespace tulmo::engine {

base::Result<DecodedAudio> export_stereo(const DecodedAudio&) {
    return base::fail(base::Error("kanal dönüştürülemedi", "kanal dönüştürücü yok"));
}

base::Result<DecodedAudio> encode_input(const DecodedAudio&) {
    return base::fail(base::Error("örnekleyici oluşturulamadı", "yeniden örnekleyici yok"));
}

}  // namespace tulmo::engine
