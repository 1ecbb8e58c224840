#pragma once

// The two outside programs that link downloads run, fetched into the tools
// folder by the core itself:
//   yt-dlp   exactly the build the server approved (version and SHA-256 from
//            the approved-tools document); without an approval, the copy that
//            was verified last (its digest in yt-dlp.checked) is still used;
//   deno     one pinned release (its archive digest a build pin, "deno"),
//            optional: every failure is a log line, and yt-dlp then runs with
//            whatever deno is there, or without it.
//
// Linux meanings: the programs are `yt-dlp` (the project's Linux asset, a
// Python program started as a file) and `deno` (from
// deno-x86_64-unknown-linux-gnu.zip). The marker and transfer names keep
// their usual forms (yt-dlp.checked, yt-dlp.part, deno.zip.download, ...).
// A verified yt-dlp and the extracted deno are made 0700 before they are
// renamed into place, whatever the download said; other files are 0600.
// A "regular file" is judged without following links (lstat): a link in the
// tools folder is never taken for the program.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

#include "protocol/event_bus.h"

namespace tulmo::core {

struct ApprovedTool {
    std::string version;  // 1 to 20 of '0'-'9' and '.', as received
    std::string sha256;   // 64 lowercase hexadecimal digits

    bool operator==(const ApprovedTool&) const = default;
};

// Replaces (or, with nothing, clears) the process-wide approved-tools
// document. The server notice stores it after checking its signature.
void set_approved_tools_document(std::optional<base::Json> document);

// The yt-dlp approval of the held document, when it has a well-formed one.
std::optional<ApprovedTool> approved_ytdlp();

// The path of a usable yt-dlp in the tools folder, downloading and verifying
// the approved build when the one there is not it. Progress ("tool") goes to
// `events` when given.
base::Result<std::filesystem::path> ensure_ytdlp(const EventSender* events);

// The path of deno in the tools folder, after fetching the pinned release
// when it is not installed; nothing when there is none. Never fails.
std::optional<std::filesystem::path> ensure_deno(const EventSender* events);

}  // namespace tulmo::core
