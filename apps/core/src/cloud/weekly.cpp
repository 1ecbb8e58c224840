/*
 * Posts the report once and turns the outcome into a single answer for the caller: whether to send
 * it again later.
 */
#include "cloud/weekly.h"

#include <variant>

#include "base/log.h"

#include "cloud/request.h"

namespace tulmo::core::cloud {

bool send_weekly_report(CloudSession& session, const base::Json& body) {
    auto reply = cloud_request(session, "POST", "/v1/cloud/discord/plays", body);
    if (reply) return false;
    // Stays true for a failure without an ApiError, which has no status to judge; a 404 gives
    // false, a 503 true.
    bool retry = true;
    if (const auto* api = std::get_if<ApiError>(&reply.error())) {
        retry = api->status == 429 || api->status >= 500;
    }
    base::logf("haftanın sesleri gönderilemedi{}: {}", retry ? ", sonra yeniden" : "",
               cloud_error_text(reply.error()));
    return retry;
}

}  // namespace tulmo::core::cloud
