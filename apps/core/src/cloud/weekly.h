#pragma once

// Sending the weekly plays report to POST /v1/cloud/discord/plays.

#include "base/json.h"

#include "cloud/session.h"

namespace tulmo::core::cloud {

// Sends `body`. False when it went out or was refused for good (logged as
// "haftanın sesleri gönderilemedi: …"); true when it should go again later:
// a 429 or 5xx reply, or any failure that is not the service's (logged as
// "haftanın sesleri gönderilemedi, sonra yeniden: …"). "not_configured"
// (status 0) is not retried: no later mark can change it.
bool send_weekly_report(CloudSession& session, const base::Json& body);

}  // namespace tulmo::core::cloud
