#pragma once

// Settings: the one record of user choices of the core. Stored as the value
// form's compact text under "core.settings", sent whole to the UI, printed in
// the problem report in the text form. Reading is lenient about what is absent
// (missing keys take `default_settings`, unknown keys are skipped) and strict
// about what is present; value ranges are checked when a record is applied
// (settings/settings_check.h).

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

#include "settings/enums.h"
#include "settings/transcribe_settings.h"
#include "settings/translator_settings.h"
#include "settings/voice_settings.h"

namespace tulmo::core {

struct Settings {
    double mic_volume = 1.0;
    double speaker_volume = 0.7;
    PlayTarget target = PlayTarget::Both;
    bool normalize = true;
    double target_lufs = -18.0;
    bool block_voice = false;
    bool spam_guard = true;
    bool exclusive = false;
    std::optional<std::string> stop_all_hotkey;
    std::optional<std::string> grab_hotkey;
    std::optional<std::string> random_hotkey;
    std::optional<std::string> replay_hotkey;
    std::optional<std::string> target_hotkey;
    std::optional<std::string> pause_hotkeys_hotkey;
    std::optional<std::string> volume_up_hotkey;
    std::optional<std::string> volume_down_hotkey;
    std::optional<std::string> pause_play_hotkey;
    std::optional<std::string> menu_hotkey;
    std::optional<std::uint8_t> overlay_screen;
    MicRoute mic_output = MicRoute::Apo;
    std::optional<std::string> voice_mic;
    bool pause_while_typing = true;
    ModifierGuard modifier_guard = ModifierGuard::Smart;
    std::uint32_t ptt_delay_ms = 0;
    DuckLevel duck_others = DuckLevel::Off;
    std::uint32_t capture_buffer_secs = 0;
    // Refused when read beyond the 32-bit range: an infinite value has no JSON
    // form, and the stored document would no longer read back.
    float voice_boost_db = 0.0f;
    RecordSource record_source = RecordSource::Speaker;
    std::optional<std::string> record_device;
    std::optional<std::string> record_app;
    std::optional<std::string> record_exclude;
    std::optional<std::string> output_device;
    bool record_trim_silence = true;
    bool discord_presence = true;
    bool discord_presence_names = false;
    bool discord_weekly = false;
    bool discord_remote = false;
    bool classify = true;
    bool remote_api = true;
    bool diagnostics = true;
    TranscribeSettings transcribe;
    TranslatorSettings translator;
    VoiceSettings voice;

    bool operator==(const Settings&) const = default;
};

Settings default_settings();

// An object by key or an array of up to 43 positions; any other value fails
// with "invalid type: {}, expected struct Settings". The error is one line,
// fit to follow "geçersiz parametre: ".
base::Result<Settings> settings_from_json(base::Json v);
// The value form: every object's members in byte order, 32-bit floats widened.
base::Json settings_to_json(const Settings& s);
// The text form, appended to `out`: members in declaration order, compact.
void write_settings_json(std::string& out, const Settings& s);

}  // namespace tulmo::core
