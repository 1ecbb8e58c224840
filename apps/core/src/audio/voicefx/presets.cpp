#include "audio/voicefx/presets.h"

#include <string>

namespace tulmo::core {

base::Json voice_preset_to_json(const VoicePreset& p) {
    base::Json out = base::Json::object();
    out["id"] = std::string(p.id);
    out["group"] = std::string(p.group);
    out["tint"] = std::string(p.tint);
    out["glyph"] = std::string(p.glyph);
    put_voice_params_field(out, p.params);
    return out;
}

base::Json clean_profile_to_json(const CleanProfile& p) {
    base::Json out = base::Json::object();
    out["id"] = std::string(p.id);
    out["params"] = clean_params_to_json(p.params);
    return out;
}

}  // namespace tulmo::core
