/*
 * Builds diagnostic documents, posts them and keeps undelivered automatic ones on disk for a later
 * pass. queue_diagnostics_report joins the steps: build, post, and on a retryable failure write to
 * the outbox. flush_diagnostics_outbox drives the automatic side in a fixed order, from old files
 * through crash and new problems to the daily report. The run's crash data, reported keys and last
 * report time live in the shared DiagState, which is locked only for short reads and updates
 * because building a document takes that lock too. The daily spacing is kept in a marker file and
 * so outlasts a restart.
 */
#include "doctor/diag_reports.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/folders.h"
#include "base/json_write.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"
#include "platform/whole_file.h"

#include "cloud/auth.h"
#include "controller/controller.h"
#include "doctor/health_checks.h"
#include "doctor/health_monitor.h"
#include "doctor/health_pass.h"
#include "doctor/problem_report.h"
#include "doctor/redact.h"
#include "protocol/version.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kOutboxFolder = "diag-outbox";
constexpr std::string_view kDailyFile = "diag-daily";
constexpr std::string_view kInstallIdFile = "install-id";
// An outbox file is one document under the size limit; anything far larger
// is not one of ours.
constexpr std::size_t kOutboxFileMaxBytes = 1u << 20;

// Used for measuring as well as for the request body and the outbox file, so the size that is
// limited is the size that is sent.
std::string compact(const Json& v) {
    std::string out;
    base::JsonWriter(out).value(v);
    return out;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(b, e - b + 1));
}

// The first `n` characters of well-formed text (ill-formed subparts count as
// one each).
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        const std::size_t len = base::utf8_sequence_length(s, i);
        // A length of zero marks an ill-formed byte; stepping by one keeps the loop moving.
        i += len ? len : 1;
    }
    return std::string(s.substr(0, i));
}

std::int64_t unix_seconds() { return std::max<std::int64_t>(0, health_unix_ms() / 1000); }

fs::path data_dir() { return base::resolve_data_dir(); }

void write_outbox(const Json& document) {
    const fs::path folder = data_dir() / kOutboxFolder;
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    // Errors are ignored on creation because the type check that follows decides whether the
    // folder can be used.
    fs::create_directory(folder, ec);
    // Only a folder of our own: never write through a link placed there.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    // The leading milliseconds make names sort by age, and the random part separates files written
    // in the same millisecond.
    const auto name = fmt::format("{}-{}.json", std::max<std::int64_t>(0, health_unix_ms()),
                                  platform::net::random_hex(3));
    (void)platform::replace_file(folder / name, compact(document));
    auto files = outbox_files(folder);
    // With six files, the first in the sorted list is removed. The entry leaves the list even if
    // the removal fails, so the loop ends.
    while (files.size() > kDiagOutboxKeep) {
        fs::remove(files.front(), ec);
        files.erase(files.begin());
    }
}

}  // namespace

std::string_view report_kind_word(ReportKind kind) {
    switch (kind) {
        case ReportKind::Crash:
            return "crash";
        case ReportKind::Problem:
            return "problem";
        case ReportKind::Daily:
            return "daily";
        case ReportKind::Manual:
            return "manual";
    }
    // Reached only by a value outside the enumerators.
    return "manual";
}

bool diag_allowed() {
    // Tested first, so it wins over a set TULMO_DATA_DIR.
    if (base::env_var("TULMO_DIAG_FORCE")) return true;
    return !base::env_var("TULMO_DATA_DIR").has_value();
}

std::string load_install_id() {
    const fs::path path = data_dir() / kInstallIdFile;
    if (auto text = platform::read_regular_file_bounded(path, 4096)) {
        std::string id = trim(*text);
        // A file with other text, or one that cannot be read, is replaced by a new id. If that
        // write fails too, the next call makes yet another id.
        if (id.size() == 16 && std::all_of(id.begin(), id.end(), hex_digit)) return id;
    }
    std::string id = platform::net::random_hex(8);
    (void)platform::replace_file(path, id);
    return id;
}

void apply_diag_size_limit(Json& document) {
    for (const char* member : {"previous_session", "report", "panic"}) {
        const std::size_t size = compact(document).size();
        // Measured anew for each member, so later ones are cut only if the earlier cuts were not
        // enough.
        if (size < kDiagDocumentLimit) return;
        auto it = document.find(member);
        if (it == document.end() || !it->is_string()) continue;
        const std::string& text = it->get_ref<const std::string&>();
        // A document of 120000 bytes loses 120000 - 111616 = 8384 bytes from the start of the
        // text, plus any continuation bytes, so that no UTF-8 character is split. The subtraction
        // cannot wrap because the size is at least the limit here. A shorter text is cut whole,
        // leaving just the mark. The roughly 1000 bytes between target and limit leave room for
        // the mark.
        std::size_t cut = std::min(size - kDiagCutTarget, text.size());
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        *it = std::string(kDiagCutMark) + text.substr(cut);
    }
}

Json build_diagnostics_document(const ControllerHandle& state, ReportKind kind,
                                const HealthReport& report,
                                const std::optional<std::string>& note) {
    const std::vector<std::string> names = report_redaction_names(state);

    Json problems = Json::array();
    for (const auto& c : report.checks) {
        if (health_problem(c.level)) problems.push_back(fmt::format("{}.{}", c.id, c.variant));
    }
    const std::string report_text = build_problem_report(state);

    std::string health_text;
    {
        base::JsonWriter w(health_text);
        write_health_report(w, report);
    }
    Json health = nullptr;
    // Redaction works on text, so the report is serialised, redacted and parsed again. If the
    // result no longer parses, both "health" and "worst" are null.
    if (auto parsed = base::parse_json(redact_private_text(health_text, names))) {
        health = std::move(*parsed);
    }

    Json doc = Json::object();
    doc["install"] = load_install_id();
    doc["kind"] = std::string(report_kind_word(kind));
    doc["version"] = std::string(kCoreVersion);
    doc["windows"] = windows_version_text();
    // Has to be read before `health` is moved into the document below.
    doc["worst"] = health.is_object() && health.contains("worst") ? health["worst"] : Json(nullptr);
    doc["problems"] = std::move(problems);
    doc["health"] = std::move(health);
    doc["report"] = report_text;

    if (kind == ReportKind::Crash) {
        std::string previous;
        std::optional<std::string> panic;
        {
            // The crash data is copied under the lock and redacted after it is released.
            DiagStateLock diag = lock_diag_state();
            previous = diag->previous_session.value_or("");
            panic = diag->panic;
        }
        doc["previous_session"] = redact_private_text(previous, names);
        if (panic) doc["panic"] = redact_private_text(*panic, names);
    }
    if (note) doc["note"] = redact_private_text(first_chars(*note, kDiagNoteChars), names);
    // Comes last, once every member that counts towards the size is present.
    apply_diag_size_limit(doc);
    return doc;
}

std::expected<std::string, DiagSendError> post_diagnostics_report(const ControllerHandle& state,
                                                                  const Json& document,
                                                                  const base::QuitFlag* quit) {
    std::string headers;
    {
        // The lock covers only the making of the headers, not the request, which may last up to a
        // minute.
        ControllerGuard c = lock_controller(state);
        if (c->cloud) {
            // Without a cloud object or usable headers, the report is sent with no authorisation
            // headers.
            if (auto h = cloud::cloud_auth_headers(*c->cloud)) headers = std::move(*h);
        }
    }
    headers += "Content-Type: application/json\r\n";
    auto base_url = platform::net::online_base_url();
    if (!base_url) return std::unexpected(DiagSendError{base_url.error().message(), true});

    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = *base_url + "/v1/diag";
    request.headers = std::move(headers);
    request.body = compact(document);
    const std::int64_t started = base::monotonic_ms();
    // Polled by the HTTP client during the request. The quit flag is looked at before the time
    // limit, so its text wins when both apply.
    request.stop_test = [quit, started]() -> std::optional<base::Error> {
        if (quit && quit->is_set()) return base::Error("vazgeçildi");
        if (base::monotonic_ms() - started >= kDiagRequestLimitMs) {
            return base::Error("sunucu yanıt vermedi");
        }
        return std::nullopt;
    };
    auto reply = platform::net::http_request(request, kDiagReplyLimit);
    if (!reply) return std::unexpected(DiagSendError{reply.error().text(), true});

    Json body = nullptr;
    // A body that is not JSON stays null and the status alone then decides how to go on.
    if (auto parsed = base::parse_json(reply->body)) body = std::move(*parsed);
    if (reply->status >= 200 && reply->status <= 299) {
        if (body.is_object()) {
            auto it = body.find("id");
            if (it != body.end() && it->is_string()) return it->get<std::string>();
        }
        // Without a string "id" the delivery is unconfirmed, so it counts as retryable even after
        // a 2xx status.
        return std::unexpected(DiagSendError{"yanıtta rapor kodu yok", true});
    }
    std::string message = "?";
    if (body.is_object()) {
        auto err = body.find("error");
        if (err != body.end() && err->is_object()) {
            auto m = err->find("message");
            if (m != err->end() && m->is_string()) message = m->get<std::string>();
        }
    }
    // Status 429, 5xx and 0 may be tried again, while a 400, for example, is final. A 503 without
    // a readable message gives "sunucu 503: ?".
    const bool retryable = reply->status == 429 || reply->status >= 500 || reply->status == 0;
    return std::unexpected(
        DiagSendError{fmt::format("sunucu {}: {}", reply->status, message), retryable});
}

QueueOutcome queue_diagnostics_report(const ControllerHandle& state, ReportKind kind,
                                      const HealthReport& report,
                                      const std::optional<std::string>& note,
                                      const base::QuitFlag* quit) {
    const Json document = build_diagnostics_document(state, kind, report, note);
    auto sent = post_diagnostics_report(state, document, quit);
    if (sent) {
        // The log line has to read the code before the next statement moves it out.
        base::logf("hata raporu gönderildi ({}, kod {})", report_kind_word(kind), *sent);
        return QueueOutcome{std::move(*sent), false};
    }
    // Looks at the flag, not at the error, so a request that failed for another reason also counts
    // as stopped if the flag is set by now.
    const bool stopped = quit && quit->is_set();
    if (sent.error().retryable && kind != ReportKind::Manual) write_outbox(document);
    return QueueOutcome{std::unexpected(sent.error().message), stopped};
}

std::expected<std::string, std::string> send_manual_report(const ControllerHandle& state,
                                                           const std::optional<std::string>& note) {
    if (!diag_allowed())
        return std::unexpected(std::string("geliştirme derlemesinde rapor gönderilmez"));
    const HealthReport report = run_health_checks(state);
    // No quit flag is passed, so the time limit is the only stop test that can end this request.
    return queue_diagnostics_report(state, ReportKind::Manual, report, note, nullptr).result;
}

bool outbox_file_name(std::string_view name) {
    constexpr std::string_view ext = ".json";
    if (!name.ends_with(ext)) return false;
    name.remove_suffix(ext.size());
    const auto dash = name.find('-');
    // Rejects a name with no dash and one with nothing before it: "17-a1b2c3.json" passes,
    // "-a1b2c3.json" does not.
    if (dash == 0 || dash == std::string_view::npos) return false;
    const auto ms = name.substr(0, dash);
    const auto hex = name.substr(dash + 1);
    if (!std::all_of(ms.begin(), ms.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Lowercase only, unlike the installation id: "17-A1B2C3.json" is not taken for an outbox
    // file.
    return hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::vector<fs::path> outbox_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A missing folder sets `ec` and gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!outbox_file_name(it->path().filename().string())) continue;
        std::error_code sec;
        // symlink_status does not follow links, so a link with a fitting name is skipped.
        if (fs::symlink_status(it->path(), sec).type() != fs::file_type::regular) continue;
        out.push_back(it->path());
    }
    // Compares paths as text, which matches age as long as the millisecond prefixes have the same
    // number of digits.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::uint64_t> parse_daily_marker(std::string_view text) {
    std::string t = trim(text);
    std::string_view v = t;
    // from_chars takes no plus sign, so it is removed first: " +42\n" gives 42. A lone "+", "42x"
    // or a number beyond 64 bits gives nullopt.
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return n;
}

std::vector<std::string> problem_keys(const std::vector<HealthCheck>& checks,
                                      const DiagState& state) {
    std::vector<std::string> out;
    for (const auto& c : checks) {
        if (!health_problem(c.level)) continue;
        auto key = fmt::format("{}.{}", c.id, c.variant);
        // Only reads the state; the caller marks the keys as reported when it really sends them.
        if (!state.reported_problems.contains(key)) out.push_back(std::move(key));
    }
    return out;
}

void flush_diagnostics_outbox(const ControllerHandle& state, const HealthReport& report,
                              const base::QuitFlag& quit) {
    if (!diag_allowed()) return;
    {
        ControllerGuard c = lock_controller(state);
        if (!c->settings.diagnostics) return;
    }
    std::error_code ec;
    // 1. What earlier passes could not deliver, oldest first.
    for (const auto& file : outbox_files(data_dir() / kOutboxFolder)) {
        auto bytes = platform::read_regular_file_bounded(file, kOutboxFileMaxBytes);
        // An unreadable or oversized file is deleted, as is one that does not parse below, so that
        // it cannot come up again in every pass.
        if (!bytes) {
            fs::remove(file, ec);
            continue;
        }
        auto document = base::parse_json(*bytes);
        if (!document) {
            fs::remove(file, ec);
            continue;
        }
        auto sent = post_diagnostics_report(state, *document, &quit);
        if (sent) {
            fs::remove(file, ec);
            continue;
        }
        if (sent.error().retryable) {
            if (quit.is_set()) return;
            // One retryable failure ends the outbox round and leaves this file and the newer ones
            // for a later pass. The reports below are still attempted.
            break;
        }
        // A final refusal deletes the file, so it does not hold up those behind it.
        base::logf("hata raporu sunucu tarafından reddedildi, atıldı: {}", sent.error().message);
        fs::remove(file, ec);
    }
    if (quit.is_set()) return;

    // 2. Once per run after a crash, whatever the outcome.
    bool crash_due = false;
    {
        DiagStateLock diag = lock_diag_state();
        crash_due = diag->previous_session.has_value();
    }
    if (crash_due) {
        const bool stopped =
            queue_diagnostics_report(state, ReportKind::Crash, report, std::nullopt, &quit).stopped;
        {
            DiagStateLock diag = lock_diag_state();
            // Cleared only after the report is built, because build_diagnostics_document reads
            // this field. Clearing it also keeps the next pass from sending the crash again.
            diag->previous_session.reset();
        }
        if (stopped || quit.is_set()) return;
    }

    // 3. New problems, spaced apart.
    std::vector<std::string> keys;
    {
        DiagStateLock diag = lock_diag_state();
        keys = problem_keys(report.checks, *diag);
    }
    const std::int64_t now_mono = health_monotonic_ms();
    bool due = false;
    {
        DiagStateLock diag = lock_diag_state();
        due = !diag->last_problem_report ||
              now_mono - *diag->last_problem_report >= kProblemReportSpacingMs;
    }
    // Keys found before the spacing has passed are not marked, so a later pass finds them again if
    // the problems persist.
    if (!keys.empty() && due) {
        {
            DiagStateLock diag = lock_diag_state();
            // Marked before sending: a failed attempt is not repeated from here, since the outbox
            // keeps the document if the failure is retryable.
            for (auto& k : keys) diag->reported_problems.insert(std::move(k));
            diag->last_problem_report = now_mono;
        }
        if (queue_diagnostics_report(state, ReportKind::Problem, report, std::nullopt, &quit)
                .stopped ||
            quit.is_set()) {
            return;
        }
    }

    // 4. Once a day, counted from the last attempt.
    const std::int64_t now = unix_seconds();
    const fs::path marker = data_dir() / kDailyFile;
    // Starts as the full Unix time, so a missing or unreadable marker makes the report due under a
    // normal clock.
    std::int64_t elapsed = now;
    if (auto text = platform::read_regular_file_bounded(marker, 4096)) {
        if (auto last = parse_daily_marker(*text)) {
            // Capping before the cast keeps a huge number from turning negative.
            const auto last_s =
                static_cast<std::int64_t>(std::min<std::uint64_t>(*last, INT64_MAX));
            // A marker in the future counts as no time elapsed. With now at 1000000 and a marker
            // of 900000, 100000 seconds have passed, more than 86400, and the report is due.
            elapsed = last_s > now ? 0 : now - last_s;
        }
    }
    // The marker is replaced before the request, so a failed attempt also starts the next day's
    // wait.
    if (elapsed >= kDailyReportSpacingS) {
        (void)platform::replace_file(marker, fmt::format("{}", now));
        (void)queue_diagnostics_report(state, ReportKind::Daily, report, std::nullopt, &quit);
    }
}

}  // namespace tulmo::core
