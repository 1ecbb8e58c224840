/*
 * Reads and writes a CleanParams record as JSON through one shared field table. Because reading,
 * writing text and building a JSON value all take the same kSpec, a key added or renamed in the
 * table changes in all three at once.
 */
#include "settings/clean_params.h"

namespace tulmo::core {
namespace {

using base::json_field;

// Order matters: it gives each field its position in the array form, so a key inserted in the
// middle would shift the later ones.
constexpr base::JsonField<CleanParams> kFields[] = {
    json_field<&CleanParams::denoise>("denoise"),
    json_field<&CleanParams::engine>("engine"),
    json_field<&CleanParams::voice_gate>("voice_gate"),
    json_field<&CleanParams::voice_gate_sensitivity>("voice_gate_sensitivity"),
    json_field<&CleanParams::gate_db>("gate_db"),
    json_field<&CleanParams::low_cut_hz>("low_cut_hz"),
    json_field<&CleanParams::body>("body"),
    json_field<&CleanParams::clarity>("clarity"),
    json_field<&CleanParams::leveler>("leveler"),
    json_field<&CleanParams::preserve>("preserve"),
    json_field<&CleanParams::warmth>("warmth"),
    json_field<&CleanParams::deesser>("deesser"),
    json_field<&CleanParams::eq>("eq"),
    json_field<&CleanParams::gate_depth>("gate_depth"),
};
constexpr base::JsonRecordSpec<CleanParams> kSpec{"CleanParams", kFields};

}  // namespace

base::Result<CleanParams> clean_params_from_json(base::Json v) {
    // The neutral record passed here supplies the value of every key the input leaves out.
    return base::read_record(std::move(v), kSpec, CleanParams{});
}

void write_clean_params(base::JsonWriter& w, const CleanParams& p) {
    base::write_record(w, p, kSpec);
}

void write_clean_params_json(base::JsonWriter& w, std::string_view key, const CleanParams& p) {
    w.key(key);
    write_clean_params(w, p);
}

base::Json clean_params_to_json(const CleanParams& p) { return base::record_to_value(p, kSpec); }

}  // namespace tulmo::core
