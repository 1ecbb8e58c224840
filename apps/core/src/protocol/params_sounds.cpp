/*
 * Decodes the params of the sound, category, trash and playback requests into typed records. Most
 * decoders pass the params and a constexpr field table to `decode_p`. The two edit requests mix a
 * key of their own with the edit fields, so they share `decode_edit_record`, which reads the own
 * key first and gives the rest to the sound edit decoder. Whichever way is taken, a bad input
 * comes back as an invalid-params failure and no partly filled record gets out.
 */
#include "protocol/params_sounds.h"

#include <array>

#include "protocol/params.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::Json;
using base::json_field;
using base::JsonField;
using base::JsonRecordSpec;

constexpr FieldNeed kReq = FieldNeed::Required;
// In an object, an absent key and a null both give an empty optional. An array must still hold the
// element: for `kPurgeFields`, `[null]` decodes but `[]` fails with `invalid length 0`.
constexpr FieldNeed kOpt = FieldNeed::Optional;

constexpr std::array<JsonField<IdParam>, 1> kIdFields{json_field<&IdParam::id>("id", kReq)};

constexpr std::array<JsonField<PurgeParams>, 1> kPurgeFields{
    json_field<&PurgeParams::id>("id", kOpt)};

constexpr std::array<JsonField<RelinkParams>, 2> kRelinkFields{
    json_field<&RelinkParams::id>("id", kReq),
    json_field<&RelinkParams::path>("path", kReq),
};

// The codec of `buckets` is spelled out so that the count is read as a usize: -1 fails with
// `expected usize`, where the fields of `kSeekFields` say `expected u64`.
constexpr std::array<JsonField<PeaksParams>, 2> kPeaksFields{
    json_field<&PeaksParams::id>("id", kReq),
    json_field<&PeaksParams::buckets, base::JsonOptionalOf<std::size_t, base::JsonUsize>>("buckets",
                                                                                          kOpt),
};

// In the array form `name` may be null but not left out: three elements fail with `invalid length
// 3, expected struct P with 4 elements`.
constexpr std::array<JsonField<TrimParams>, 4> kTrimFields{
    json_field<&TrimParams::id>("id", kReq),
    json_field<&TrimParams::keep>("keep", kReq),
    json_field<&TrimParams::mode>("mode", kReq),
    json_field<&TrimParams::name>("name", kOpt),
};

constexpr std::array<JsonField<CategoryCreateParams>, 2> kCategoryCreateFields{
    json_field<&CategoryCreateParams::name>("name", kReq),
    json_field<&CategoryCreateParams::parent_id>("parent_id", kOpt),
};

constexpr std::array<JsonField<CategoryParentParams>, 2> kCategoryParentFields{
    json_field<&CategoryParentParams::id>("id", kReq),
    json_field<&CategoryParentParams::parent_id>("parent_id", kOpt),
};

// The array form is voice, then position: `[3, 0]` sends voice 3 back to its start.
constexpr std::array<JsonField<SeekParams>, 2> kSeekFields{
    json_field<&SeekParams::voice>("voice", kReq),
    json_field<&SeekParams::ms>("ms", kReq),
};

constexpr std::array<JsonField<StopParams>, 1> kStopFields{
    json_field<&StopParams::voice>("voice", kReq)};

// The record of each edit method: its own key first, then the edit fields.
template <class R, class Own, class ReadOwn>
base::Result<R> decode_edit_record(Json&& params, std::string_view key, ReadOwn&& read_own,
                                   Own R::*own_member) {
    // `params` is not moved here, because the edit fields in it are still needed below; reading
    // the own key after that move would find a moved-from value. `Own` is deduced from
    // `own_member`, for example `std::int64_t` for `&SoundUpdateParams::id`.
    auto own = take_own_key<Own>(params, key, read_own);
    // Returning before the edit is decoded means that the own key's error is the one reported when
    // both parts are wrong.
    if (!own) return base::fail(invalid_params(own.error()));
    auto edit = decode_sound_edit(std::move(params));
    if (!edit) return base::fail(invalid_params(edit.error()));
    // `R` must be default-constructible and have an `edit` member; a new edit record has to meet
    // both to use this template.
    R r;
    r.*own_member = std::move(*own);
    r.edit = std::move(*edit);
    return r;
}

}  // namespace

base::Result<IdParam> decode_id_param(Json params) {
    // Names the record itself instead of going through `decode_p`, so errors say `struct IdParam`,
    // not `struct P`. The tests compare these texts word for word.
    return decode_params(std::move(params), JsonRecordSpec<IdParam>{"IdParam", kIdFields});
}

base::Result<PurgeParams> decode_purge_params(Json params) {
    return decode_p(std::move(params), kPurgeFields);
}

base::Result<SoundUpdateParams> decode_sound_update_params(Json params) {
    return decode_edit_record(
        std::move(params), "id", [](Json&& v) { return base::read_i64(v); },
        &SoundUpdateParams::id);
}

base::Result<IdsEditParams> decode_ids_edit_params(Json params) {
    return decode_edit_record(
        std::move(params), "ids",
        [](Json&& v) { return base::JsonCodec<std::vector<std::int64_t>>::read(std::move(v)); },
        &IdsEditParams::ids);
}

base::Result<RelinkParams> decode_relink_params(Json params) {
    return decode_p(std::move(params), kRelinkFields);
}

base::Result<PeaksParams> decode_peaks_params(Json params) {
    return decode_p(std::move(params), kPeaksFields);
}

base::Result<TrimParams> decode_trim_params(Json params) {
    return decode_p(std::move(params), kTrimFields);
}

base::Result<CategoryCreateParams> decode_category_create_params(Json params) {
    return decode_p(std::move(params), kCategoryCreateFields);
}

base::Result<CategoryParentParams> decode_category_parent_params(Json params) {
    return decode_p(std::move(params), kCategoryParentFields);
}

base::Result<SeekParams> decode_seek_params(Json params) {
    return decode_p(std::move(params), kSeekFields);
}

base::Result<StopParams> decode_voice_param(Json params) {
    return decode_p(std::move(params), kStopFields);
}

}  // namespace tulmo::core
