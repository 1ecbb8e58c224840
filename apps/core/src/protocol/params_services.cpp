/*
 * Decodes the parameters of the conversion, link, speech, upload, pack and support requests. A
 * constexpr table per record lists its JSON keys in order with their need, and each public
 * function moves the document into decode_p together with its table. Besides required and optional
 * keys there are defaulted ones, which keep the value the record's own initialiser gives. Checks
 * stop at types and number ranges; the meaning of a value is left to later steps.
 */
#include "protocol/params_services.h"

#include <array>

#include "protocol/params.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::Json;
using base::json_field;
using base::JsonField;

constexpr FieldNeed kReq = FieldNeed::Required;
constexpr FieldNeed kOpt = FieldNeed::Optional;
// Unlike an optional key, a defaulted one may be left out but not sent as null: "kbps": null fails
// with "expected u32".
constexpr FieldNeed kDef = FieldNeed::Default;

// kbps is last, so an array may stop after format: [null, null, "C:\\out.wav", "wav"] decodes with
// 192. The two sources in front still need their nulls.
constexpr std::array<JsonField<ConvertParams>, 5> kConvertFields{
    json_field<&ConvertParams::sound_id>("sound_id", kOpt),
    json_field<&ConvertParams::path>("path", kOpt),
    json_field<&ConvertParams::dest>("dest", kReq),
    json_field<&ConvertParams::format>("format", kReq),
    json_field<&ConvertParams::kbps>("kbps", kDef),
};

// cookies_file may be missing from an object but not from an array: ["u"] fails with length 1, and
// ["u", null] is the form without a file.
constexpr std::array<JsonField<LinkInfoParams>, 2> kLinkInfoFields{
    json_field<&LinkInfoParams::url>("url", kReq),
    json_field<&LinkInfoParams::cookies_file>("cookies_file", kOpt),
};

constexpr std::array<JsonField<LinkDownloadParams>, 4> kLinkDownloadFields{
    json_field<&LinkDownloadParams::url>("url", kReq),
    json_field<&LinkDownloadParams::cookies_file>("cookies_file", kOpt),
    json_field<&LinkDownloadParams::category_id>("category_id", kOpt),
    json_field<&LinkDownloadParams::name>("name", kOpt),
};

// rate is defaulted but sits ahead of two optional fields, so an array cannot end there.
// ["merhaba", null] takes the default rate and then fails at name, reporting length 3 for its two
// elements.
constexpr std::array<JsonField<TtsParams>, 5> kTtsFields{
    json_field<&TtsParams::text>("text", kReq),
    json_field<&TtsParams::voice>("voice", kOpt),
    json_field<&TtsParams::rate>("rate", kDef),
    json_field<&TtsParams::name>("name", kOpt),
    json_field<&TtsParams::category_id>("category_id", kOpt),
};

// The member cannot share its key's name because `public` is a C++ keyword; clients depend on the
// key.
constexpr std::array<JsonField<UploadParams>, 3> kUploadFields{
    json_field<&UploadParams::id>("id", kReq),
    json_field<&UploadParams::is_public>("public", kDef),
    json_field<&UploadParams::name>("name", kOpt),
};

constexpr std::array<JsonField<PackSyncParams>, 2> kPackSyncFields{
    json_field<&PackSyncParams::id>("id", kReq),
    json_field<&PackSyncParams::follow>("follow", kDef),
};

// An array may leave off the flag, and ["p"] then keeps the record's false, so removing sounds has
// to be asked for explicitly.
constexpr std::array<JsonField<PackForgetParams>, 2> kPackForgetFields{
    json_field<&PackForgetParams::id>("id", kReq),
    json_field<&PackForgetParams::delete_sounds>("delete_sounds", kDef),
};

// {} and [null] both mean no path, while [] is an error because the position is missing.
constexpr std::array<JsonField<ReportPathParams>, 1> kReportPathFields{
    json_field<&ReportPathParams::path>("path", kOpt)};

constexpr std::array<JsonField<SupportSendParams>, 1> kSupportSendFields{
    json_field<&SupportSendParams::note>("note", kOpt)};

}  // namespace

base::Result<ConvertParams> decode_convert_params(Json params) {
    return decode_p(std::move(params), kConvertFields);
}

base::Result<LinkInfoParams> decode_link_info_params(Json params) {
    return decode_p(std::move(params), kLinkInfoFields);
}

base::Result<LinkDownloadParams> decode_link_download_params(Json params) {
    return decode_p(std::move(params), kLinkDownloadFields);
}

// Does not limit rate: 5 comes out as 5.0 and is narrowed later.
base::Result<TtsParams> decode_tts_params(Json params) {
    return decode_p(std::move(params), kTtsFields);
}

base::Result<UploadParams> decode_upload_params(Json params) {
    return decode_p(std::move(params), kUploadFields);
}

base::Result<PackSyncParams> decode_pack_sync_params(Json params) {
    return decode_p(std::move(params), kPackSyncFields);
}

base::Result<PackForgetParams> decode_pack_forget_params(Json params) {
    return decode_p(std::move(params), kPackForgetFields);
}

base::Result<ReportPathParams> decode_report_path_params(Json params) {
    return decode_p(std::move(params), kReportPathFields);
}

base::Result<SupportSendParams> decode_support_send_params(Json params) {
    return decode_p(std::move(params), kSupportSendFields);
}

}  // namespace tulmo::core
