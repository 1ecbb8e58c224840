#pragma once

// The JSON forms of the clip effects record (engine/effects.h).
//
// Reading (a request's parameter and the stored column alike): an object by
// key or an array in the record's order; `semitones`, `speed` and `reverb` are
// required, the other twelve take 0 (`reverse` false) when missing. Float
// members take any number, rounded to the nearest 32-bit float; the two `_ms`
// members only integers 0..4294967295; `reverse` only true or false; null is
// refused everywhere. Readers do not clamp: the engine and the library do.
//
// Record order (array positions, stored text, missing-member checks):
//   semitones speed reverb bass treble gain reverse radio fade_in_ms
//   fade_out_ms tremolo chorus drive swirl muffle

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "engine/effects.h"

namespace tulmo::core {

using engine::Effects;

// Reads one parsed value (the `effects` parameter, a SoundEdit's member).
// Errors name "struct Effects"; the caller makes them invalid-parameter errors.
base::Result<Effects> effects_from_value(base::Json v);

// Reads the stored text of a sounds row. Text that does not read as a record
// (not JSON, trailing characters, a repeated key, a wrong kind, a missing
// required member) gives none, silently: the row then has the neutral record.
std::optional<Effects> decode_effects(std::string_view text);

// The stored text: compact, all fifteen members in record order, floats in
// their shortest 32-bit form (not finite: null), `_ms` as integers.
std::string effects_text(const Effects& e);
// The same members written through `w` (the record codec's text form).
void write_effects(base::JsonWriter& w, const Effects& e);

// The value form sent to clients: all fifteen members (sorted by the tree),
// floats widened to 64 bits, not finite as null.
base::Json effects_to_json(const Effects& e);
// The value form written straight through `w`, without the tree: the same
// text as w.value(effects_to_json(e)).
void write_effects_value(base::JsonWriter& w, const Effects& e);
// Sets "effects" of an object under construction to the value form.
void put_effects_field(base::Json& object, const Effects& e);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::Effects, tulmo::core::effects_from_value,
                        tulmo::core::write_effects, tulmo::core::effects_to_json);
