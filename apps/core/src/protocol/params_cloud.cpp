/*
 * Decodes the params of the cloud methods into their records. Each record has a constant table
 * that ties a JSON key to a struct member and says whether it is required, and each decoder hands
 * its table to decode_p, which does the reading and turns a failure into the invalid-parameter
 * error. The tables hold all that differs between the methods.
 */
#include "protocol/params_cloud.h"

#include <array>

#include "base/json_read.h"

#include "protocol/params.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::Json;
using base::json_field;
using base::JsonField;

constexpr FieldNeed kReq = FieldNeed::Required;
// Optional fields may be left out in the array form too.
constexpr FieldNeed kDef = FieldNeed::Default;

// The order of a table is the order of the array form, and also the order in which missing
// required fields are looked for. ["GET","/x"] fills method and path and leaves body null.
constexpr std::array<JsonField<CloudCallParams>, 3> kCallFields{
    json_field<&CloudCallParams::method>("method", kReq),
    json_field<&CloudCallParams::path>("path", kReq),
    json_field<&CloudCallParams::body>("body", kDef),
};

// The optional field stands last, so the array form can drop it: ["r"] is a whole record.
constexpr std::array<JsonField<CloudAddParams>, 2> kAddFields{
    json_field<&CloudAddParams::remote_id>("remote_id", kReq),
    json_field<&CloudAddParams::category_id>("category_id", kDef),
};

constexpr std::array<JsonField<DiscordAddParams>, 3> kDiscordAddFields{
    json_field<&DiscordAddParams::id>("id", kReq),
    json_field<&DiscordAddParams::name>("name", kReq),
    json_field<&DiscordAddParams::category_id>("category_id", kDef),
};

// target is decoded into the PlayTarget enum, so an unknown word fails here and not in the
// handler.
constexpr std::array<JsonField<CloudPreviewParams>, 3> kPreviewFields{
    json_field<&CloudPreviewParams::remote_id>("remote_id", kReq),
    json_field<&CloudPreviewParams::format>("format", kReq),
    json_field<&CloudPreviewParams::target>("target", kDef),
};

constexpr std::array<JsonField<DiscordPreviewParams>, 1> kDiscordPreviewFields{
    json_field<&DiscordPreviewParams::id>("id", kReq),
};

constexpr std::array<JsonField<PackCoverParams>, 2> kPackCoverFields{
    json_field<&PackCoverParams::pack_id>("pack_id", kReq),
    json_field<&PackCoverParams::path>("path", kReq),
};

}  // namespace

// Takes the value over and moves it on, so a large body need not be copied on the way in.
base::Result<CloudCallParams> decode_cloud_call_params(Json params) {
    return decode_p(std::move(params), kCallFields);
}

base::Result<CloudAddParams> decode_cloud_add_params(Json params) {
    return decode_p(std::move(params), kAddFields);
}

base::Result<DiscordAddParams> decode_discord_add_params(Json params) {
    return decode_p(std::move(params), kDiscordAddFields);
}

base::Result<CloudPreviewParams> decode_cloud_preview_params(Json params) {
    return decode_p(std::move(params), kPreviewFields);
}

base::Result<DiscordPreviewParams> decode_discord_preview_params(Json params) {
    return decode_p(std::move(params), kDiscordPreviewFields);
}

base::Result<PackCoverParams> decode_pack_cover_params(Json params) {
    return decode_p(std::move(params), kPackCoverFields);
}

}  // namespace tulmo::core
