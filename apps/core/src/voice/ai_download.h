#pragma once

// The AI voice model download: one process-wide progress record behind its
// own mutex, and the detached thread "tulmo-ai-download" that fetches the
// model the published manifest names, checks its size and digest and
// installs it with its manifest in the models folder.
//
// Any thread. The mutex is held only for short copies, never with the
// Controller lock.

#include "base/error.h"

#include "protocol/results_voice.h"

namespace tulmo::core {

inline constexpr std::string_view kNoPublishedModel =
    "sunucuda yapay zekâ sesi yok ya da imzası tutmuyor";
inline constexpr std::string_view kModelDigestMismatch =
    "model özeti tutmuyor — dosya kullanılmadı";

// A copy of the progress record.
DownloadProgress ai_download_snapshot();

// Starts the download thread unless one runs (then it succeeds at once).
// Fails without touching the record when this build has no maker's service;
// a thread that cannot start leaves "error" with its text, so the next
// request starts afresh.
base::Status start_ai_model_download();

// The thread's body (also callable directly by tests): reports only through
// the record, the log and ai_model_generation.
void download_ai_model();

}  // namespace tulmo::core
