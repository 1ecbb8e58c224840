#pragma once

// Diagnostic reports to the maker's web service ("/v1/diag"): the document
// (the checks, the problem report, the system text, the installation id and,
// after a crash, the previous run's log and panic), its delivery, the outbox
// "diag-outbox" of automatic reports that could not be delivered, and the
// automatic reports after every doctor pass.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/quit_flag.h"

#include "controller/controller_slot.h"
#include "diag/crash_record.h"
#include "protocol/results_health.h"

namespace tulmo::core {

enum class ReportKind : std::uint8_t { Crash = 0, Problem = 1, Daily = 2, Manual = 3 };
std::string_view report_kind_word(ReportKind kind);

inline constexpr std::size_t kDiagDocumentLimit = 112'641;  // the document stays below
inline constexpr std::size_t kDiagCutTarget = 111'616;
inline constexpr std::uint64_t kDiagReplyLimit = 16'384;
inline constexpr std::size_t kDiagNoteChars = 500;
inline constexpr std::size_t kDiagOutboxKeep = 5;
inline constexpr std::int64_t kDiagRequestLimitMs = 60'000;
inline constexpr std::int64_t kProblemReportSpacingMs = 600'000;
inline constexpr std::int64_t kDailyReportSpacingS = 86'400;
inline constexpr std::string_view kDiagCutMark = "…(kısaltıldı)\n";

struct DiagSendError {
    std::string message;
    bool retryable = false;
};

// False in a development run (TULMO_DATA_DIR set) unless TULMO_DIAG_FORCE
// is set; both read at every call.
bool diag_allowed();

// "install-id" of the data folder: 16 hexadecimal digits (case kept), else a
// new lowercase id written 0600 (a failed write ignored).
std::string load_install_id();

// The document with its members sorted at every level and the size limit
// applied. The caller holds neither the Controller nor the DiagState lock.
base::Json build_diagnostics_document(const ControllerHandle& state, ReportKind kind,
                                      const HealthReport& report,
                                      const std::optional<std::string>& note);

// Cuts "previous_session", "report", "panic" in this order at their start
// until the compact document measures below kDiagDocumentLimit.
void apply_diag_size_limit(base::Json& document);

// Sends the document. A request ends when `quit` is set ("vazgeçildi") or
// kDiagRequestLimitMs after it began ("sunucu yanıt vermedi"), both
// retryable.
std::expected<std::string, DiagSendError> post_diagnostics_report(const ControllerHandle& state,
                                                                  const base::Json& document,
                                                                  const base::QuitFlag* quit);

// Builds and sends; a retryable failure of an automatic kind is kept in the
// outbox. Answers the report code or the failure's text, and whether the
// failure came from `quit`.
struct QueueOutcome {
    std::expected<std::string, std::string> result;
    bool stopped = false;  // the quit flag ended the request
};
QueueOutcome queue_diagnostics_report(const ControllerHandle& state, ReportKind kind,
                                      const HealthReport& report,
                                      const std::optional<std::string>& note,
                                      const base::QuitFlag* quit);

// "support.send": a fresh pass sent as "manual", never kept.
std::expected<std::string, std::string> send_manual_report(const ControllerHandle& state,
                                                           const std::optional<std::string>& note);

// The outbox's own files ("{digits}-{6 hex}.json"), oldest name first; other
// entries are never touched.
bool outbox_file_name(std::string_view name);
std::vector<std::filesystem::path> outbox_files(const std::filesystem::path& folder);

// "diag-daily"'s seconds: blanks trimmed, one leading '+' accepted.
std::optional<std::uint64_t> parse_daily_marker(std::string_view text);

// The keys "{id}.{variant}" of the report's problems `state` has not yet
// reported, in check order.
std::vector<std::string> problem_keys(const std::vector<HealthCheck>& checks,
                                      const DiagState& state);

// After every pass: the outbox, then the crash, problem and daily reports.
// Stops at the first request that `quit` ended and builds nothing more.
void flush_diagnostics_outbox(const ControllerHandle& state, const HealthReport& report,
                              const base::QuitFlag& quit);

}  // namespace tulmo::core
