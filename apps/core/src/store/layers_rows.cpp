/*
 * Stores, adjusts and reads the layer rows of a sound, keyed by sound id and idx. The full list is
 * replaced as a unit, while level and mute can be changed for one row. Only that single-row change
 * checks the level's range; replacing and reading pass values through as they are.
 */
#include "store/layers_rows.h"

#include <cmath>

#include <fmt/format.h>

namespace tulmo::core {

Status replace_sound_layers(const Library& lib, std::int64_t sound_id,
                            const std::vector<Layer>& layers) {
    return in_transaction(lib.db(), [&]() -> Status {
        // The old rows go first, so a new layer may reuse an idx; the shared transaction ties the
        // delete to the inserts.
        TULMO_CHECK(execute(lib.db(), "DELETE FROM sound_layers WHERE sound_id = ?1", {sound_id}));
        for (const Layer& l : layers) {
            TULMO_CHECK(execute(lib.db(),
                                "INSERT INTO sound_layers (sound_id, idx, kind, path, gain_db, "
                                "muted) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                {sound_id, l.idx, l.kind, l.path, l.gain_db, flag(l.muted)}));
        }
        return {};
    });
}

Status set_layer_mix_row(const Library& lib, std::int64_t sound_id, std::int64_t idx,
                         double gain_db, bool muted) {
    // Written as a negated range test so that NaN is refused too: each comparison with NaN is
    // false. Exactly -60 and 12 pass.
    if (!(gain_db >= -60.0 && gain_db <= 12.0)) {
        return base::fail("katman seviyesi −60..+12 dB olmalı ({})",
                          std::isnan(gain_db) ? std::string("NaN") : fmt::format("{}", gain_db));
    }
    // An UPDATE that matches no row is no SQL error, so the row count is what reveals an unknown
    // layer, as in "katman yok: #7/1".
    return expect_one_row(
        execute(lib.db(),
                "UPDATE sound_layers SET gain_db = ?1, muted = ?2 WHERE sound_id = ?3 AND idx = ?4",
                {gain_db, flag(muted), sound_id, idx}),
        fmt::format("katman yok: #{}/{}", sound_id, idx));
}

Result<std::vector<Layer>> get_sound_layers(const Library& lib, std::int64_t sound_id) {
    auto s = TULMO_TRY(Stmt::prepare(
        lib.db(),
        "SELECT idx, kind, path, gain_db, muted FROM sound_layers WHERE sound_id = ?1 ORDER BY idx",
        {sound_id}));
    std::vector<Layer> out;
    while (TULMO_TRY(s.step())) {
        Layer l;
        // The column numbers follow the order of the SELECT list above and must change with it.
        l.idx = TULMO_TRY(s.get_int(0));
        l.kind = TULMO_TRY(s.get_text(1));
        l.path = TULMO_TRY(s.get_text(2));
        l.gain_db = TULMO_TRY(s.get_float(3));
        l.muted = TULMO_TRY(s.get_flag(4));
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace tulmo::core
