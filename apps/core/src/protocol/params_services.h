#pragma once

// Parameter records of convert.run, link.info, link.download, tts.create and
// tts.preview, cloud.upload, packs.sync, packs.forget, support.report and
// support.send. The dispatcher's checks after decoding (sign-in, source,
// local paths, cookies file, pack id) are not part of the decoders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

#include "protocol/enums.h"

namespace tulmo::core {

// The bit rate a conversion gets when convert.run names none.
inline constexpr std::uint32_t kDefaultConvertKbps = 192;

// convert.run: a present `sound_id` is the source, else `path`.
struct ConvertParams {
    std::optional<std::int64_t> sound_id;
    std::optional<std::filesystem::path> path;
    std::filesystem::path dest;
    ExportFormat format = ExportFormat::Wav;
    std::uint32_t kbps = kDefaultConvertKbps;
    bool operator==(const ConvertParams&) const = default;
};
base::Result<ConvertParams> decode_convert_params(base::Json params);

// link.info: the cookies file the sign-in window exported, if any.
struct LinkInfoParams {
    std::string url;
    std::optional<std::filesystem::path> cookies_file;
    bool operator==(const LinkInfoParams&) const = default;
};
base::Result<LinkInfoParams> decode_link_info_params(base::Json params);

// link.download: the link's audio becomes a new sound.
struct LinkDownloadParams {
    std::string url;
    std::optional<std::filesystem::path> cookies_file;
    std::optional<std::int64_t> category_id;
    std::optional<std::string> name;
    bool operator==(const LinkDownloadParams&) const = default;
};
base::Result<LinkDownloadParams> decode_link_download_params(base::Json params);

// tts.create and tts.preview: `rate` 1.0 is normal speed (any number here;
// the speech step holds it to 0.5..2.0).
struct TtsParams {
    std::string text;
    std::optional<std::string> voice;
    double rate = 1.0;
    std::optional<std::string> name;
    std::optional<std::int64_t> category_id;
    bool operator==(const TtsParams&) const = default;
};
base::Result<TtsParams> decode_tts_params(base::Json params);

// cloud.upload: the JSON key of `is_public` is "public".
struct UploadParams {
    std::int64_t id = 0;
    bool is_public = false;
    std::optional<std::string> name;
    bool operator==(const UploadParams&) const = default;
};
base::Result<UploadParams> decode_upload_params(base::Json params);

// packs.sync: `follow` defaults to true.
struct PackSyncParams {
    std::string id;
    bool follow = true;
    bool operator==(const PackSyncParams&) const = default;
};
base::Result<PackSyncParams> decode_pack_sync_params(base::Json params);

// packs.forget.
struct PackForgetParams {
    std::string id;
    bool delete_sounds = false;
    bool operator==(const PackForgetParams&) const = default;
};
base::Result<PackForgetParams> decode_pack_forget_params(base::Json params);

// support.report: a file the report is also written to, if any.
struct ReportPathParams {
    std::optional<std::filesystem::path> path;
    bool operator==(const ReportPathParams&) const = default;
};
base::Result<ReportPathParams> decode_report_path_params(base::Json params);

// support.send: the user's own words sent with the report, if any.
struct SupportSendParams {
    std::optional<std::string> note;
    bool operator==(const SupportSendParams&) const = default;
};
base::Result<SupportSendParams> decode_support_send_params(base::Json params);

}  // namespace tulmo::core
