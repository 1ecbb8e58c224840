/*
 * Converts the transcribe part of the settings to and from JSON with one field table shared by the
 * reader and both writers.
 */
#include "settings/transcribe_settings.h"

namespace tulmo::core {
namespace {

using base::json_field;

// Row order sets the array positions: [true,"fast","tr"] gives enabled, quality and language. The
// key "auto" maps to auto_ because auto is a C++ keyword.
constexpr base::JsonField<TranscribeSettings> kFields[] = {
    json_field<&TranscribeSettings::enabled>("enabled"),
    json_field<&TranscribeSettings::quality>("quality"),
    json_field<&TranscribeSettings::language>("language"),
    json_field<&TranscribeSettings::auto_>("auto"),
    json_field<&TranscribeSettings::share>("share"),
};
constexpr base::JsonRecordSpec<TranscribeSettings> kSpec{"TranscribeSettings", kFields};

}  // namespace

base::Result<TranscribeSettings> transcribe_settings_from_json(base::Json v) {
    return base::read_record(std::move(v), kSpec, TranscribeSettings{});
}

void write_transcribe_settings(base::JsonWriter& w, const TranscribeSettings& s) {
    base::write_record(w, s, kSpec);
}

base::Json transcribe_settings_to_json(const TranscribeSettings& s) {
    return base::record_to_value(s, kSpec);
}

}  // namespace tulmo::core
