/*
 * Converts two records to and from JSON, each driven by one constant table of member pointers and
 * key names. The same table serves the reader, the streaming text writer and the value form, so a
 * field entered there takes part in all three. The codec macro in the header ties these functions
 * to the record types, which lets them nest inside larger records and maps.
 */
#include "settings/voice_params.h"

namespace tulmo::core {
namespace {

using base::json_field;

// Order is part of the format: the array form is read by position and the text form is written in
// this sequence. In [1,2,3,4] the 4 lands in robot, at index 3. Inserting an entry in the middle
// shifts the meaning of every later position.
constexpr base::JsonField<VoiceParams> kFields[] = {
    json_field<&VoiceParams::pitch>("pitch"),
    json_field<&VoiceParams::formant>("formant"),
    json_field<&VoiceParams::tune>("tune"),
    json_field<&VoiceParams::robot>("robot"),
    json_field<&VoiceParams::robot_hz>("robot_hz"),
    json_field<&VoiceParams::vibrato_cents>("vibrato_cents"),
    json_field<&VoiceParams::vibrato_hz>("vibrato_hz"),
    json_field<&VoiceParams::pitch_target_hz>("pitch_target_hz"),
    json_field<&VoiceParams::whisper>("whisper"),
    json_field<&VoiceParams::breath>("breath"),
    json_field<&VoiceParams::vocoder>("vocoder"),
    json_field<&VoiceParams::vocoder_hz>("vocoder_hz"),
    json_field<&VoiceParams::ring_mix>("ring_mix"),
    json_field<&VoiceParams::ring_hz>("ring_hz"),
    json_field<&VoiceParams::drive>("drive"),
    json_field<&VoiceParams::bass_boost_db>("bass_boost_db"),
    json_field<&VoiceParams::crackle>("crackle"),
    json_field<&VoiceParams::crush_bits>("crush_bits"),
    json_field<&VoiceParams::crush_rate>("crush_rate"),
    json_field<&VoiceParams::band_low_hz>("band_low_hz"),
    json_field<&VoiceParams::band_high_hz>("band_high_hz"),
    json_field<&VoiceParams::radio_noise>("radio_noise"),
    json_field<&VoiceParams::eq>("eq"),
    json_field<&VoiceParams::comp>("comp"),
    json_field<&VoiceParams::chorus>("chorus"),
    json_field<&VoiceParams::flanger>("flanger"),
    json_field<&VoiceParams::tremolo>("tremolo"),
    json_field<&VoiceParams::tremolo_hz>("tremolo_hz"),
    json_field<&VoiceParams::echo_mix>("echo_mix"),
    json_field<&VoiceParams::echo_ms>("echo_ms"),
    json_field<&VoiceParams::echo_feedback>("echo_feedback"),
    json_field<&VoiceParams::reverb_mix>("reverb_mix"),
    json_field<&VoiceParams::reverb_size>("reverb_size"),
    json_field<&VoiceParams::dry>("dry"),
    json_field<&VoiceParams::output_db>("output_db"),
};
// The name given here shows up in read errors, as in "expected struct VoiceParams".
constexpr base::JsonRecordSpec<VoiceParams> kSpec{"VoiceParams", kFields};

constexpr base::JsonField<AiVoiceSettings> kAiFields[] = {
    json_field<&AiVoiceSettings::pitch>("pitch"),
    json_field<&AiVoiceSettings::formant>("formant"),
    json_field<&AiVoiceSettings::expressiveness>("expressiveness"),
};
constexpr base::JsonRecordSpec<AiVoiceSettings> kAiSpec{"AiVoiceSettings", kAiFields};

}  // namespace

base::Result<VoiceParams> voice_params_from_json(base::Json v) {
    // Reading starts from a default record and overwrites only what the input supplies, so
    // [1,2,3,4] leaves robot_hz at 110. Unknown keys are skipped, but a 36th array element is an
    // error.
    return base::read_record(std::move(v), kSpec, VoiceParams{});
}

void write_voice_params(base::JsonWriter& w, const VoiceParams& p) {
    base::write_record(w, p, kSpec);
}

void write_voice_params_json(base::JsonWriter& w, const VoiceParams& p) {
    write_voice_params(w, p);
}

base::Json voice_params_to_json(const VoiceParams& p) { return base::record_to_value(p, kSpec); }

// Assigns through the key, so a "params" member already in the object is replaced.
void put_voice_params_field(base::Json& object, const VoiceParams& p) {
    object["params"] = voice_params_to_json(p);
}

base::Result<AiVoiceSettings> ai_voice_settings_from_json(base::Json v) {
    return base::read_record(std::move(v), kAiSpec, AiVoiceSettings{});
}

// An absent pitch is still written, as null, and null reads back as absent.
void write_ai_voice_settings(base::JsonWriter& w, const AiVoiceSettings& s) {
    base::write_record(w, s, kAiSpec);
}

base::Json ai_voice_settings_to_json(const AiVoiceSettings& s) {
    return base::record_to_value(s, kAiSpec);
}

base::Result<AiVoiceMap> ai_voice_map_from_json(base::Json v) {
    // The map goes through the generic codec rather than a field table, so it has no array form,
    // and one bad member fails the whole read.
    return base::JsonCodec<AiVoiceMap>::read(std::move(v));
}

}  // namespace tulmo::core
