#pragma once

// TranscribeSettings: speech-to-text of the library's sounds (the key
// `transcribe` of the settings).

#include <string>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

#include "settings/enums.h"

namespace tulmo::core {

struct TranscribeSettings {
    bool enabled = false;
    SttQuality quality = SttQuality::Balanced;
    std::string language = "auto";
    bool auto_ = true;  // the key "auto": transcribe new sounds without being asked
    bool share = true;

    bool operator==(const TranscribeSettings&) const = default;
};

// An object by key or an array of up to 5 positions; errors name
// "struct TranscribeSettings".
base::Result<TranscribeSettings> transcribe_settings_from_json(base::Json v);
void write_transcribe_settings(base::JsonWriter& w, const TranscribeSettings& s);
base::Json transcribe_settings_to_json(const TranscribeSettings& s);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::TranscribeSettings, tulmo::core::transcribe_settings_from_json,
                        tulmo::core::write_transcribe_settings,
                        tulmo::core::transcribe_settings_to_json);
