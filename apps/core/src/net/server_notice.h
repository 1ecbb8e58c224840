#pragma once

// The signed server notice: the one document from the maker's service that
// decides which downloaded yt-dlp may run and which installer is offered.
// Its signature is checked before anything in it is stored, so an answer
// from whoever stands between us and the service (a proxy, a changed
// TULMO_SERVER) never approves a program.
//
//   GET <online_base_url>/v1/notice/linux-x64, at most 262,144 bytes, 200.
//   Envelope {"notice": text, "sig": text}: both required strings, a repeated
//   key refused, other keys ignored. "sig" is the base64 of the 64-byte r‖s
//   ECDSA P-256 signature over "tulmo-notice/v1", LF, then the bytes of
//   "notice", under update_public_key. The first line keeps a signature made
//   with the same key for another document from passing.
//   The notice text is a JSON object (repeated keys refused): the
//   approved-tools document ("tools"."ytdlp" as approved_ytdlp reads it) and,
//   when present and not null, "release" (the Linux installer's record).
//
// The thread "tulmo-notice" fetches right after start-up, then every six
// hours after a success and ten minutes after a failure.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/quit_flag.h"
#include "base/thread.h"

#include "net/update_state.h"

namespace tulmo::core {

inline constexpr std::string_view kNoticePath = "/v1/notice/linux-x64";
inline constexpr std::uint64_t kNoticeMaxBytes = 262'144;
// What the signed message starts with.
inline constexpr std::string_view kNoticeSignedPrefix = "tulmo-notice/v1\n";

struct ServerNotice {
    base::Json document;             // the approved-tools document
    std::optional<Release> release;  // the latest release, when announced
};

// Reads and checks an envelope against a 64-byte public key. Fails with
// "bildirim okunamadı" (the reader's text as cause) or "bildirimin imzası
// tutmuyor".
base::Result<ServerNotice> read_server_notice(std::string_view envelope,
                                              std::string_view public_key);

// One request to the configured service, checked. Fails with the service's
// "not configured" text (sending nothing; with the address set, the text
// names the missing update key), the client's texts, "indirme
// başarısız (HTTP {})", or the reader's failures.
base::Result<ServerNotice> fetch_server_notice();

// Stores a checked notice: the approved-tools document replaced as a whole,
// "release" (or none) as the state's latest, announced when it changed.
void store_server_notice(ServerNotice notice, OnlineState& state);

// Starts the thread "tulmo-notice"; the system error when it cannot be
// created. Start-up lets it go (dropping the handle detaches it); tests set
// the flag and join it, so that it has ended before the process does.
base::Result<base::Thread> start_notice_thread(std::shared_ptr<OnlineState> state,
                                               base::QuitFlag quit);

}  // namespace tulmo::core
