#pragma once

// Parameter records of settings.set, ui.set, the transcription methods,
// devices.mic_level and the translator methods. Fields with a default take it
// when their key (or, in the array form, their element) is missing; null is a
// wrong kind for them, except for an optional text with a default.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

#include "settings/enums.h"
#include "settings/settings.h"

namespace tulmo::core {

// settings.set: the whole params value is the new settings record, read by
// the settings reader ("struct Settings" in its texts).
base::Result<Settings> decode_settings_param(base::Json params);

// ui.set: any key and any value (null included); the Controller accepts only
// keys starting with "ui.".
struct UiSetParams {
    std::string key;
    base::Json value;
    bool operator==(const UiSetParams&) const = default;
};
base::Result<UiSetParams> decode_ui_set_params(base::Json params);

// transcribe.start: true also queues again the sounds that failed before.
struct TranscribeStartParams {
    bool retry_failed = false;
    bool operator==(const TranscribeStartParams&) const = default;
};
base::Result<TranscribeStartParams> decode_transcribe_start_params(base::Json params);

// transcribe.redo.
struct TranscribeRedoParams {
    std::int64_t id = 0;
    bool operator==(const TranscribeRedoParams&) const = default;
};
base::Result<TranscribeRedoParams> decode_transcribe_redo_params(base::Json params);

// transcribe.get.
struct TranscribeGetParams {
    std::int64_t id = 0;
    bool operator==(const TranscribeGetParams&) const = default;
};
base::Result<TranscribeGetParams> decode_transcribe_get_params(base::Json params);

// transcribe.clear: true also deletes the downloaded speech-to-text models.
struct TranscribeClearParams {
    bool remove_models = false;
    bool operator==(const TranscribeClearParams&) const = default;
};
base::Result<TranscribeClearParams> decode_transcribe_clear_params(base::Json params);

// devices.mic_level: any number; the device operation holds it to 0..1.
struct MicLevelParams {
    std::string id;
    float level = 0.0f;
    bool operator==(const MicLevelParams&) const = default;
};
base::Result<MicLevelParams> decode_mic_level_params(base::Json params);

// translator.install: absent or null model, the current choice stays.
struct TranslatorInstallParams {
    TranslatorTier tier = TranslatorTier::Gpu;
    SttQuality stt = SttQuality::Fast;
    std::optional<std::string> model;
    bool operator==(const TranslatorInstallParams&) const = default;
};
base::Result<TranslatorInstallParams> decode_translator_install_params(base::Json params);

// translator.remove_model.
struct RemoveModelParams {
    std::string id;
    bool operator==(const RemoveModelParams&) const = default;
};
base::Result<RemoveModelParams> decode_remove_model_params(base::Json params);

// translator.hold: the push-to-talk key went down (on) or up; with on,
// `dictate` types the speech instead of translating it.
struct TranslatorHoldParams {
    bool on = false;
    bool dictate = false;
    bool operator==(const TranslatorHoldParams&) const = default;
};
base::Result<TranslatorHoldParams> decode_translator_hold_params(base::Json params);

// translator.text: a typed text for one translator turn (its length is the
// dispatcher's check).
struct TranslatorTextParams {
    std::string text;
    bool operator==(const TranslatorTextParams&) const = default;
};
base::Result<TranslatorTextParams> decode_translator_text_params(base::Json params);

}  // namespace tulmo::core
