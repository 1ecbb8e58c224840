/*
 * Maps the voice settings record to and from JSON through one field table shared by the reader,
 * the text writer and the value form. Nested records, lists and maps are handled by the codecs of
 * their own types.
 */
#include "settings/voice_settings.h"

namespace tulmo::core {
namespace {

using base::json_field;

// Array input is matched by this order, so [true] sets enabled alone; a new entry belongs at the
// end to keep earlier positions stable.
constexpr base::JsonField<VoiceSettings> kFields[] = {
    json_field<&VoiceSettings::enabled>("enabled"),
    json_field<&VoiceSettings::clean>("clean"),
    json_field<&VoiceSettings::clean_profile>("clean_profile"),
    json_field<&VoiceSettings::clean_profiles>("clean_profiles"),
    json_field<&VoiceSettings::effect>("effect"),
    json_field<&VoiceSettings::overrides>("overrides"),
    json_field<&VoiceSettings::custom>("custom"),
    json_field<&VoiceSettings::monitor>("monitor"),
    json_field<&VoiceSettings::monitor_volume>("monitor_volume"),
    json_field<&VoiceSettings::toggle_hotkey>("toggle_hotkey"),
    json_field<&VoiceSettings::hotkeys>("hotkeys"),
    json_field<&VoiceSettings::ai>("ai"),
    json_field<&VoiceSettings::ai_clean>("ai_clean"),
};
constexpr base::JsonRecordSpec<VoiceSettings> kSpec{"VoiceSettings", kFields};

}  // namespace

VoiceSettings default_voice_settings() { return VoiceSettings{}; }

base::Result<VoiceSettings> read_voice_settings(base::Json v) {
    // Missing keys keep the values of this default record, for example monitor_volume 0.8.
    return base::read_record(std::move(v), kSpec, default_voice_settings());
}

void write_voice_settings(base::JsonWriter& w, const VoiceSettings& s) {
    base::write_record(w, s, kSpec);
}

base::Json voice_settings_to_json(const VoiceSettings& s) {
    return base::record_to_value(s, kSpec);
}

void put_voice_field(base::Json& object, const VoiceSettings& s) {
    object["voice"] = voice_settings_to_json(s);
}

}  // namespace tulmo::core
