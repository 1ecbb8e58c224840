#pragma once

// The speech synthesiser the system speaks through: a voice list and one call
// that turns a text into 16-bit mono samples. On Linux it is espeak-ng
// (espeak_synthesizer()); tests script a FakeSynthesizer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

struct SpeechVoice {
    std::string id;    // what selects it ("trk/tr")
    std::string name;  // what a person reads ("Turkish")
    std::string lang;  // its language tag ("tr", "en-gb")
};

struct SpeechSamples {
    std::vector<std::int16_t> samples;  // mono
    std::uint32_t sample_rate = 0;
};

class SpeechSynthesizer {
  public:
    virtual ~SpeechSynthesizer() = default;

    // Makes the engine ready (once; a failure is tried again at the next
    // call). The error is the engine's own status text.
    virtual base::Status open() = 0;
    // The installed voices, in the engine's order; [] when it has none.
    virtual base::Result<std::vector<SpeechVoice>> voices() = 0;
    // Whether `voice_id` is the id of one of voices(); the error is theirs.
    virtual base::Result<bool> has_voice(const std::string& voice_id) {
        auto list = voices();
        if (!list) return std::unexpected(list.error());
        for (const auto& v : *list)
            if (v.id == voice_id) return true;
        return false;
    }
    // Speaks `text` (plain text: markup is spoken as text) with the voice
    // `voice_id` (absent: the voice of the user's language, else the
    // engine's default) at `rate` (1.0 normal, already clamped by the caller).
    // The error is the engine's own status text.
    virtual base::Result<SpeechSamples> synthesize(std::string_view text,
                                                   const std::optional<std::string>& voice_id,
                                                   double rate) = 0;
};

// The process-wide espeak-ng synthesiser. espeak-ng keeps process-wide state,
// so each call holds one lock: concurrent calls are serialised, each with its
// own output.
SpeechSynthesizer& espeak_synthesizer();

// The first language whose tag begins with a two-letter code ("tr", "en-gb",
// "zh-cmn"), else the first; "" for none. `languages` is espeak-ng's list of
// (priority byte, text, NUL) pairs, ended by a zero byte.
std::string espeak_voice_lang(const char* languages);

// The two letters of the user's language from LC_ALL, LC_MESSAGES or LANG
// (the first that is set and not empty), lower-cased; "" when none gives two
// letters.
std::string user_language_code();

}  // namespace tulmo::platform
