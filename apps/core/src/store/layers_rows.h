#pragma once

// Statements on sound_layers: the separate tracks of a recording, with their
// level and mute state.

#include <cstdint>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

// Replaces every layer row of the sound in one transaction (values stored
// unchanged; an empty list removes them all).
Status replace_sound_layers(const Library& lib, std::int64_t sound_id,
                            const std::vector<Layer>& layers);
// gain_db must lie within −60..+12 dB.
Status set_layer_mix_row(const Library& lib, std::int64_t sound_id, std::int64_t idx,
                         double gain_db, bool muted);
// In ascending idx; empty for a sound without layers or without a row.
Result<std::vector<Layer>> get_sound_layers(const Library& lib, std::int64_t sound_id);

}  // namespace tulmo::core
