/*
 * Converts saved voices and saved clean profiles between JSON and their structs. Each record type
 * has a field table and a spec, and its read, write and to-value functions share that spec. The
 * two list readers at the end go through the vector codec instead, which relies on the record
 * codecs registered in the header.
 */
#include "settings/custom_voice.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::json_field;

// Every field is Required, so a voice without a tint, for example, is refused instead of being
// given an empty one.
constexpr base::JsonField<CustomVoice> kVoiceFields[] = {
    json_field<&CustomVoice::id>("id", FieldNeed::Required),
    json_field<&CustomVoice::name>("name", FieldNeed::Required),
    json_field<&CustomVoice::tint>("tint", FieldNeed::Required),
    json_field<&CustomVoice::glyph>("glyph", FieldNeed::Required),
    json_field<&CustomVoice::params>("params", FieldNeed::Required),
};
constexpr base::JsonRecordSpec<CustomVoice> kVoiceSpec{"CustomVoice", kVoiceFields};

// Required applies to the `params` key itself, not to the keys inside it: `"params": {}` is
// accepted and gives the neutral clean values.
constexpr base::JsonField<CustomCleanProfile> kProfileFields[] = {
    json_field<&CustomCleanProfile::id>("id", FieldNeed::Required),
    json_field<&CustomCleanProfile::name>("name", FieldNeed::Required),
    json_field<&CustomCleanProfile::params>("params", FieldNeed::Required),
};
constexpr base::JsonRecordSpec<CustomCleanProfile> kProfileSpec{"CustomCleanProfile",
                                                                kProfileFields};

}  // namespace

base::Result<CustomVoice> custom_voice_from_json(base::Json v) {
    // The empty record is only a starting point, since no field may be left out.
    return base::read_record(std::move(v), kVoiceSpec, CustomVoice{});
}

void write_custom_voice(base::JsonWriter& w, const CustomVoice& c) {
    base::write_record(w, c, kVoiceSpec);
}

base::Json custom_voice_to_json(const CustomVoice& c) {
    return base::record_to_value(c, kVoiceSpec);
}

base::Result<CustomCleanProfile> custom_clean_profile_from_json(base::Json v) {
    return base::read_record(std::move(v), kProfileSpec, CustomCleanProfile{});
}

void write_custom_clean_profile(base::JsonWriter& w, const CustomCleanProfile& c) {
    base::write_record(w, c, kProfileSpec);
}

base::Json custom_clean_profile_to_json(const CustomCleanProfile& c) {
    return base::record_to_value(c, kProfileSpec);
}

base::Result<std::vector<CustomVoice>> read_custom_voices(base::Json v) {
    return base::JsonCodec<std::vector<CustomVoice>>::read(std::move(v));
}

base::Result<std::vector<CustomCleanProfile>> read_custom_clean_profiles(base::Json v) {
    return base::JsonCodec<std::vector<CustomCleanProfile>>::read(std::move(v));
}

}  // namespace tulmo::core
