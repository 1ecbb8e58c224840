// Random finite settings records read back equal from both written forms.

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/json_write.h"
#include "base/unicode.h"

#include "settings/settings.h"

namespace tulmo::core {
namespace {

// Draws random settings from one seeded engine. Every helper advances that engine, so adding,
// removing or reordering a draw changes all values that come after it.
class Gen {
  public:
    explicit Gen(unsigned seed) : m_rng(seed) {}

    std::uint64_t bits() { return m_rng(); }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_rng() % n); }
    bool coin() { return m_rng() & 1; }

    // Mixes three kinds of number: whole values from -1000 to 1000, hundredths from 0.00 to
    // 999.99, and, in two cases out of four, raw 64-bit patterns that reach very large, very small
    // and subnormal values.
    double f64() {
        switch (below(4)) {
            case 0:
                return static_cast<double>(static_cast<std::int64_t>(bits() % 2001) - 1000);
            case 1:
                return static_cast<double>(bits() % 100000) / 100.0;
            default: {
                for (;;) {
                    std::uint64_t b = bits();
                    double d;
                    std::memcpy(&d, &b, sizeof d);
                    // Infinity has no JSON form and NaN is not equal to itself, so either would
                    // break the comparison after reading. Such patterns are drawn again.
                    if (std::isfinite(d)) return d;
                }
            }
        }
    }
    float f32() {
        // Eighths from -125.0 to 125.0 are exact in binary, so they look the same as 32-bit and as
        // widened 64-bit numbers. The raw patterns below cover the values that do not.
        if (coin()) return static_cast<float>(static_cast<int>(bits() % 2001) - 1000) / 8.0f;
        for (;;) {
            auto b = static_cast<std::uint32_t>(bits());
            float f;
            std::memcpy(&f, &b, sizeof f);
            if (std::isfinite(f)) return f;
        }
    }
    std::string text() {
        // ASCII, quotes, backslashes, controls, Turkish letters, emoji.
        static constexpr char32_t kPool[] = {U'a',  U'Z',  U'0',  U'+',    U' ',    U'"',
                                             U'\\', U'\t', U'\n', U'\x01', U'\x1f', U'\x7f',
                                             U'ç',  U'İ',  U'ı',  U'ş',    U'€',    U'😀'};
        std::string s;
        // Gives 0 to 7 characters. The pool mixes characters that JSON must escape with ones that
        // take one to four bytes in UTF-8.
        for (std::size_t n = below(8); n > 0; --n)
            base::append_utf8(s, kPool[below(std::size(kPool))]);
        return s;
    }
    std::optional<std::string> opt_text() { return coin() ? std::optional(text()) : std::nullopt; }
    // N is the number of enumerators, given by hand at each call. The cast relies on their values
    // running from 0 to N - 1; a larger N would make values that have no name to write.
    template <class E, std::size_t N>
    E pick() {
        return static_cast<E>(below(N));
    }
    // Elements in braces are evaluated left to right, so the draws have a fixed order and a seed
    // gives the same gains on each run.
    EqGains eq() { return {f32(), f32(), f32(), f32(), f32()}; }

    CleanParams clean() {
        CleanParams c;
        // These eleven floats and the three members set below make up all 14 members of the
        // record.
        for (float* f : {&c.denoise, &c.voice_gate_sensitivity, &c.gate_db, &c.low_cut_hz, &c.body,
                         &c.clarity, &c.leveler, &c.preserve, &c.warmth, &c.deesser, &c.gate_depth})
            *f = f32();
        c.engine = pick<CleanEngine, 2>();
        c.voice_gate = coin();
        c.eq = eq();
        return c;
    }
    VoiceParams voice_params() {
        VoiceParams p;
        // A spread of members, the equaliser included.
        for (float* f : {&p.pitch, &p.formant, &p.robot_hz, &p.pitch_target_hz, &p.crush_bits,
                         &p.band_high_hz, &p.echo_feedback, &p.dry, &p.output_db})
            *f = f32();
        p.eq = eq();
        return p;
    }
    VoiceSettings voice() {
        VoiceSettings v;
        v.enabled = coin();
        v.clean = clean();
        v.clean_profile = opt_text();
        for (std::size_t n = below(3); n > 0; --n)
            v.clean_profiles.push_back({text(), text(), clean()});
        v.effect = opt_text();
        // A key drawn twice overwrites the earlier entry, so the map can end up with fewer entries
        // than n.
        for (std::size_t n = below(3); n > 0; --n) v.overrides[text()] = voice_params();
        for (std::size_t n = below(3); n > 0; --n)
            v.custom.push_back({text(), text(), text(), text(), voice_params()});
        v.monitor = coin();
        v.monitor_volume = f32();
        v.toggle_hotkey = opt_text();
        for (std::size_t n = below(4); n > 0; --n) v.hotkeys[text()] = text();
        for (std::size_t n = below(3); n > 0; --n)
            v.ai[text()] = {coin() ? std::optional(f32()) : std::nullopt, f32(), f32()};
        v.ai_clean = coin();
        return v;
    }
    // Members not assigned here, such as spam_guard and pause_while_typing, keep their defaults in
    // each record. A new member needs a line here to be varied.
    Settings settings() {
        Settings s;
        s.mic_volume = f64();
        s.speaker_volume = f64();
        s.target = pick<PlayTarget, 3>();
        s.normalize = coin();
        s.target_lufs = f64();
        s.block_voice = coin();
        s.exclusive = coin();
        // Ten hotkeys and five device or app names. They can share one loop because all have the
        // same optional string type.
        for (auto* h : {&s.stop_all_hotkey, &s.grab_hotkey, &s.random_hotkey, &s.replay_hotkey,
                        &s.target_hotkey, &s.pause_hotkeys_hotkey, &s.volume_up_hotkey,
                        &s.volume_down_hotkey, &s.pause_play_hotkey, &s.menu_hotkey, &s.voice_mic,
                        &s.record_device, &s.record_app, &s.record_exclude, &s.output_device})
            *h = opt_text();
        // The cast keeps the low eight bits, so the whole range 0 to 255 occurs. Without the coin
        // the member stays empty and is written as null.
        if (coin()) s.overlay_screen = static_cast<std::uint8_t>(bits());
        s.mic_output = pick<MicRoute, 2>();
        s.modifier_guard = pick<ModifierGuard, 3>();
        s.ptt_delay_ms = static_cast<std::uint32_t>(bits());
        s.duck_others = pick<DuckLevel, 4>();
        s.capture_buffer_secs = static_cast<std::uint32_t>(bits());
        s.voice_boost_db = f32();
        s.record_source = pick<RecordSource, 5>();
        s.discord_weekly = coin();
        s.diagnostics = coin();
        s.transcribe = {coin(), pick<SttQuality, 3>(), text(), coin(), coin()};
        TranslatorSettings& t = s.translator;
        t.enabled = coin();
        t.hotkey = opt_text();
        t.source = text();
        t.target = text();
        t.output = pick<TranslatorOutput, 4>();
        t.voice = opt_text();
        if (coin()) t.tier = pick<TranslatorTier, 3>();
        t.stt = pick<SttQuality, 3>();
        t.dictate_target = opt_text();
        t.model = opt_text();
        t.hold_mode = pick<HoldMode, 2>();
        // The default list holds three languages. Clearing it first lets an empty list occur,
        // which has to read back as empty and not as the default.
        t.favorites.clear();
        for (std::size_t n = below(4); n > 0; --n) t.favorites.push_back(text());
        t.read_hotkey = opt_text();
        t.card_pos = pick<CardPos, 4>();
        s.voice = voice();
        return s;
    }

  private:
    std::mt19937_64 m_rng;
};

TEST(SettingsJson, RandomRecordsReadBackFromBothForms) {
    // The fixed seed makes a failure repeatable. The engine runs on through the 300 rounds, so
    // each round gets a different record.
    Gen gen(20240611);
    for (int i = 0; i < 300; ++i) {
        const Settings s = gen.settings();
        std::string text;
        write_settings_json(text, s);
        const std::string value = base::json_to_text(settings_to_json(s));
        // as_const gives both pointers the same const type, which the braced list needs to deduce
        // its element type.
        for (const std::string* doc : {&std::as_const(text), &value}) {
            auto parsed = base::parse_json(*doc);
            ASSERT_TRUE(parsed) << parsed.error().text() << "\n" << *doc;
            auto back = settings_from_json(std::move(*parsed));
            ASSERT_TRUE(back) << back.error().text() << "\n" << *doc;
            // Compares whole records exactly, with no tolerance for floats: the value form writes
            // 32-bit floats widened to 64 bits, and they must narrow back to the same number.
            ASSERT_EQ(*back, s) << *doc;
        }
        // Writing the record read back gives the same bytes.
        std::string again;
        write_settings_json(again, s);
        EXPECT_EQ(again, text);
    }
}

}  // namespace
}  // namespace tulmo::core
