/*
 * Ties the Settings record to JSON through one constant field table, which the reader and both
 * writers share, so a key has the same spelling in each direction. Reading starts from a default
 * record and overwrites what the document gives. Writing goes either to a JSON value or straight
 * to text. The nested transcribe, translator and voice records are rows like the others.
 */
#include "settings/settings.h"

#include "base/json_read.h"
#include "base/json_write.h"

namespace tulmo::core {
namespace {

using base::json_field;
using S = Settings;

// Row order is part of the stored format: it gives the member order of the text form and the
// positions of the array form, so the first array element is mic_volume and the second
// speaker_volume. Renaming a key makes the old one unknown, and its stored value gives way to the
// default.
constexpr base::JsonField<S> kFields[] = {
    json_field<&S::mic_volume>("mic_volume"),
    json_field<&S::speaker_volume>("speaker_volume"),
    json_field<&S::target>("target"),
    json_field<&S::normalize>("normalize"),
    json_field<&S::target_lufs>("target_lufs"),
    json_field<&S::block_voice>("block_voice"),
    json_field<&S::spam_guard>("spam_guard"),
    json_field<&S::exclusive>("exclusive"),
    json_field<&S::stop_all_hotkey>("stop_all_hotkey"),
    json_field<&S::grab_hotkey>("grab_hotkey"),
    json_field<&S::random_hotkey>("random_hotkey"),
    json_field<&S::replay_hotkey>("replay_hotkey"),
    json_field<&S::target_hotkey>("target_hotkey"),
    json_field<&S::pause_hotkeys_hotkey>("pause_hotkeys_hotkey"),
    json_field<&S::volume_up_hotkey>("volume_up_hotkey"),
    json_field<&S::volume_down_hotkey>("volume_down_hotkey"),
    json_field<&S::pause_play_hotkey>("pause_play_hotkey"),
    json_field<&S::menu_hotkey>("menu_hotkey"),
    json_field<&S::overlay_screen>("overlay_screen"),
    json_field<&S::mic_output>("mic_output"),
    json_field<&S::voice_mic>("voice_mic"),
    json_field<&S::pause_while_typing>("pause_while_typing"),
    json_field<&S::modifier_guard>("modifier_guard"),
    json_field<&S::ptt_delay_ms>("ptt_delay_ms"),
    json_field<&S::duck_others>("duck_others"),
    json_field<&S::capture_buffer_secs>("capture_buffer_secs"),
    json_field<&S::voice_boost_db, base::JsonF32Finite>("voice_boost_db"),
    json_field<&S::record_source>("record_source"),
    json_field<&S::record_device>("record_device"),
    json_field<&S::record_app>("record_app"),
    json_field<&S::record_exclude>("record_exclude"),
    json_field<&S::output_device>("output_device"),
    json_field<&S::record_trim_silence>("record_trim_silence"),
    json_field<&S::discord_presence>("discord_presence"),
    json_field<&S::discord_presence_names>("discord_presence_names"),
    json_field<&S::discord_weekly>("discord_weekly"),
    json_field<&S::discord_remote>("discord_remote"),
    json_field<&S::classify>("classify"),
    json_field<&S::remote_api>("remote_api"),
    json_field<&S::diagnostics>("diagnostics"),
    json_field<&S::transcribe>("transcribe"),
    json_field<&S::translator>("translator"),
    json_field<&S::voice>("voice"),
};
constexpr base::JsonRecordSpec<S> kSpec{"Settings", kFields};
// Counts table rows, not struct members: a new member needs its own row to be read or written, and
// then this number changes too.
static_assert(std::size(kFields) == 43);

}  // namespace

Settings default_settings() { return Settings{}; }

// The defaults passed in fill the gaps: "[0.5]" changes mic_volume and leaves the other members at
// their defaults.
base::Result<Settings> settings_from_json(base::Json v) {
    return base::read_record(std::move(v), kSpec, default_settings());
}

base::Json settings_to_json(const Settings& s) { return base::record_to_value(s, kSpec); }

void write_settings_json(std::string& out, const Settings& s) {
    base::JsonWriter w(out);
    base::write_record(w, s, kSpec);
}

}  // namespace tulmo::core
