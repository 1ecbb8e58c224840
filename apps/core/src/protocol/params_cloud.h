#pragma once

// Parameter records of the cloud methods cloud.call, cloud.add,
// cloud.discord_add, cloud.preview, cloud.discord_preview and
// cloud.pack_cover (cloud.upload, packs.sync and packs.forget are in
// params_services.h). Object or array form; an optional field may be left
// out in either form, and null counts as absent. Failures are "geçersiz
// parametre: {}" with code -32602. The checks after decoding (cloud ids,
// local paths) are the handlers'.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

#include "settings/enums.h"

namespace tulmo::core {

// cloud.call: absent or null `body` sends no body.
struct CloudCallParams {
    std::string method;
    std::string path;
    base::Json body;  // null: none
    bool operator==(const CloudCallParams&) const = default;
};
base::Result<CloudCallParams> decode_cloud_call_params(base::Json params);

// cloud.add.
struct CloudAddParams {
    std::string remote_id;
    std::optional<std::int64_t> category_id;
    bool operator==(const CloudAddParams&) const = default;
};
base::Result<CloudAddParams> decode_cloud_add_params(base::Json params);

// cloud.discord_add.
struct DiscordAddParams {
    std::string id;
    std::string name;
    std::optional<std::int64_t> category_id;
    bool operator==(const DiscordAddParams&) const = default;
};
base::Result<DiscordAddParams> decode_discord_add_params(base::Json params);

// cloud.preview: no target plays on the speaker only.
struct CloudPreviewParams {
    std::string remote_id;
    std::string format;
    std::optional<PlayTarget> target;
    bool operator==(const CloudPreviewParams&) const = default;
};
base::Result<CloudPreviewParams> decode_cloud_preview_params(base::Json params);

// cloud.discord_preview.
struct DiscordPreviewParams {
    std::string id;
    bool operator==(const DiscordPreviewParams&) const = default;
};
base::Result<DiscordPreviewParams> decode_discord_preview_params(base::Json params);

// cloud.pack_cover: `path` as the client sent it, for the local-path check.
struct PackCoverParams {
    std::string pack_id;
    std::string path;
    bool operator==(const PackCoverParams&) const = default;
};
base::Result<PackCoverParams> decode_pack_cover_params(base::Json params);

}  // namespace tulmo::core
