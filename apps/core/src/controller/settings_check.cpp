/*
 * Checks a settings record and returns a corrected copy, touching nothing but its arguments.
 * Ranges come first, then hotkeys, voice settings and languages, and the first failure ends the
 * run. Both hotkey passes share one list of accepted combinations, which is how a voice key is
 * found to clash with a fixed one.
 */
#include "controller/settings_check.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/json_write.h"

#include "audio/voicefx/validate.h"
#include "input/hotkey_bindings.h"
#include "translator/languages.h"

namespace tulmo::core {
namespace {

constexpr std::uint32_t kMaxPttDelayMs = 2000;

// A combination already taken, with the label that a later clash reports.
struct Accepted {
    Hotkey hotkey;
    std::string_view label;
};

// Parses one configured hotkey and refuses it when a sound or an earlier
// settings hotkey already has its key combination.
base::Status check_hotkey(const HotkeyEntry& entry, std::span<const SoundHotkey> sounds,
                          std::vector<Accepted>& accepted) {
    // Unset is fine, but an empty text is not unset: it goes on to the parser, which refuses it.
    if (!entry.text) return {};
    Hotkey hk = TULMO_TRY(parse_hotkey(*entry.text));
    for (const auto& s : sounds)
        if (s.hotkey == hk)
            return base::fail("{} zaten #{} sesine atanmış", format_hotkey(hk), s.sound_id);
    for (const auto& a : accepted)
        if (a.hotkey == hk)
            return base::fail("{} \"{}\" kısayolu olarak kullanılıyor", format_hotkey(hk), a.label);
    // Added only after both searches, so an entry never meets itself and the first holder keeps
    // the label.
    accepted.push_back({hk, entry.label});
    return {};
}

// Checks the shape only: "tr" and even "xx" pass, while "TR", "tur" and "t1" fail.
bool is_speech_language(std::string_view code) {
    if (code == "auto") return true;
    return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

// Runs whether or not the translator is enabled, so a bad language refuses the record even when it
// is off.
base::Status check_languages(const TranslatorSettings& t) {
    if (!is_speech_language(t.source))
        return base::fail("çevirmen: geçersiz konuşma dili ({})", t.source);
    if (!translation_language_name(t.target))
        return base::fail("çevirmen: desteklenmeyen hedef dil ({})", t.target);
    if (!translation_language_name(t.dictate_lang))
        return base::fail("sesle yaz: desteklenmeyen dil ({})", t.dictate_lang);
    if (t.dictate_target && !translation_language_name(*t.dictate_target))
        return base::fail("sesle yaz: desteklenmeyen yazılacak dil ({})", *t.dictate_target);
    return {};
}

}  // namespace

base::Result<Settings> check_settings(Settings next, std::span<const SoundHotkey> sound_hotkeys) {
    // Written as "inside the range" so that a NaN fails too.
    for (auto [key, value] : {std::pair{"mic_volume", next.mic_volume},
                              std::pair{"speaker_volume", next.speaker_volume}})
        if (!(value >= 0.0 && value <= 2.0))
            return base::fail("{} 0–2 arası olmalı ({})", key, base::format_f64_plain(value));
    if (next.ptt_delay_ms > kMaxPttDelayMs)
        return base::fail("ptt_delay_ms 0–{} arası olmalı ({})", kMaxPttDelayMs, next.ptt_delay_ms);
    if (!(next.target_lufs >= -40.0 && next.target_lufs <= -6.0))
        return base::fail("target_lufs −40…−6 arası olmalı ({})",
                          base::format_f64_plain(next.target_lufs));

    std::vector<Accepted> accepted;
    for (const auto& entry : fixed_hotkey_table(next))
        TULMO_CHECK(check_hotkey(entry, sound_hotkeys, accepted));

    // Has to precede the voice hotkeys: it drops those of voices that do not exist, which must be
    // neither parsed nor compared.
    next.voice = TULMO_TRY(validate_voice_settings(std::move(next.voice)));

    for (const auto& entry : voice_hotkey_table(next))
        TULMO_CHECK(check_hotkey(entry, sound_hotkeys, accepted));

    TULMO_CHECK(check_languages(next.translator));
    return next;
}

Settings with_grab_buffer_default(const Settings& current, Settings next) {
    // Going from F10 to F11 with a buffer of 0 keeps the 0, as the current record already has a
    // hotkey.
    if (next.grab_hotkey && !current.grab_hotkey && next.capture_buffer_secs == 0)
        next.capture_buffer_secs = 30;
    return next;
}

}  // namespace tulmo::core
