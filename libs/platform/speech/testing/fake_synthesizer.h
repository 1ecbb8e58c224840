/*
 * Each call is counted or recorded before its scripted error is checked, so failed calls show up
 * too; with no error set, the stored answer is returned and stays in place for the next call.
 */
#pragma once

// A scripted synthesiser for tests: set the answers, read what was asked.

#include <vector>

#include "platform/speech/synthesizer.h"

namespace tulmo::platform::testing {

class FakeSynthesizer final : public SpeechSynthesizer {
  public:
    base::Status open() override {
        ++opens;
        if (open_error) return base::fail(*open_error);
        return {};
    }
    // The inherited has_voice goes through here, so it also raises listings and returns
    // voices_error.
    base::Result<std::vector<SpeechVoice>> voices() override {
        ++listings;
        if (voices_error) return base::fail(*voices_error);
        return voice_list;
    }
    base::Result<SpeechSamples> synthesize(std::string_view text,
                                           const std::optional<std::string>& voice_id,
                                           double rate) override {
        calls.push_back({std::string(text), voice_id, rate});
        if (synth_error) return base::fail(*synth_error);
        return samples;
    }

    struct Call {
        std::string text;
        std::optional<std::string> voice_id;
        double rate = 0;
    };

    std::optional<std::string> open_error, voices_error, synth_error;
    std::vector<SpeechVoice> voice_list;
    // Parentheses give 100 samples of value 1000, about 4.5 ms at 22050 Hz; braces would make a
    // two-element vector.
    SpeechSamples samples{std::vector<std::int16_t>(100, 1000), 22050};
    int opens = 0, listings = 0;
    std::vector<Call> calls;
};

}  // namespace tulmo::platform::testing
