#pragma once

// CleanParams: how the microphone voice is cleaned up before any voice effect.
// Its default is the neutral record (what a document leaves out); the
// recommended values of a new settings record come from the first built-in
// clean profile (audio/voicefx/presets.h). Reading does not clamp; the clamp is
// applied when settings are applied.

#include <array>
#include <string_view>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "engine/voice/params.h"

#include "settings/enums.h"

namespace tulmo::core {

using engine::CleanParams;
using engine::EqGains;

// Reads an object by key or an array of up to 14 positions; missing keys take
// the neutral values. Errors name "struct CleanParams".
base::Result<CleanParams> clean_params_from_json(base::Json v);
// The text form: all fourteen keys in declaration order.
void write_clean_params(base::JsonWriter& w, const CleanParams& p);
// Appends `key`, a colon and the record, as a member of an object being written.
void write_clean_params_json(base::JsonWriter& w, std::string_view key, const CleanParams& p);
// The value form: the fourteen keys in byte order, floats widened.
base::Json clean_params_to_json(const CleanParams& p);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::CleanParams, tulmo::core::clean_params_from_json,
                        tulmo::core::write_clean_params, tulmo::core::clean_params_to_json);
