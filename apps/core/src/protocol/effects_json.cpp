#include "protocol/effects_json.h"

#include <array>
#include <utility>
#include <vector>

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::json_field;
using base::JsonField;
using base::JsonRecordSpec;

constexpr std::array<JsonField<Effects>, 15> kEffectsFields{
    json_field<&Effects::semitones>("semitones", FieldNeed::Required),
    json_field<&Effects::speed>("speed", FieldNeed::Required),
    json_field<&Effects::reverb>("reverb", FieldNeed::Required),
    json_field<&Effects::bass>("bass"),
    json_field<&Effects::treble>("treble"),
    json_field<&Effects::gain>("gain"),
    json_field<&Effects::reverse>("reverse"),
    json_field<&Effects::radio>("radio"),
    json_field<&Effects::fade_in_ms>("fade_in_ms"),
    json_field<&Effects::fade_out_ms>("fade_out_ms"),
    json_field<&Effects::tremolo>("tremolo"),
    json_field<&Effects::chorus>("chorus"),
    json_field<&Effects::drive>("drive"),
    json_field<&Effects::swirl>("swirl"),
    json_field<&Effects::muffle>("muffle"),
};

constexpr JsonRecordSpec<Effects> kEffectsSpec{"Effects", kEffectsFields};

}  // namespace

base::Result<Effects> effects_from_value(base::Json v) {
    // The twelve members with a default are 0 (false) in the neutral record;
    // the three without one are always given by a document that reads.
    return base::read_record(std::move(v), kEffectsSpec, engine::kNeutralEffects);
}

std::optional<Effects> decode_effects(std::string_view text) {
    // Repeated keys are refused here, unlike in requests: the library only
    // ever writes each key once, so a repeat means the text is not its own.
    auto parsed = base::parse_json(text, base::RepeatedKeys::Refuse);
    if (!parsed) return std::nullopt;
    auto e = effects_from_value(std::move(*parsed));
    if (!e) return std::nullopt;
    return *e;
}

void write_effects(base::JsonWriter& w, const Effects& e) {
    base::write_record(w, e, kEffectsSpec);
}

std::string effects_text(const Effects& e) {
    std::string out;
    base::JsonWriter w(out);
    write_effects(w, e);
    return out;
}

base::Json effects_to_json(const Effects& e) { return base::record_to_value(e, kEffectsSpec); }

void write_effects_value(base::JsonWriter& w, const Effects& e) {
    static const std::vector<std::size_t> order = base::record_value_order(kEffectsSpec);
    base::write_record_value(w, e, kEffectsSpec, order);
}

void put_effects_field(base::Json& object, const Effects& e) {
    object["effects"] = effects_to_json(e);
}

}  // namespace tulmo::core
