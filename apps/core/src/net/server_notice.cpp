/*
 * Fetches the signed notice, checks it, and hands its parts on: the document to the tool approval,
 * the release to the shared OnlineState. A body goes through fetch_server_notice into
 * read_server_notice, and what that returns goes to store_server_notice. notice_loop repeats this
 * on its own thread until the quit flag is set. A failed round changes nothing but notice_error,
 * so the document and release of an earlier good round stay in force.
 */
#include "net/server_notice.h"

#include "base/encoding.h"
#include "base/log.h"
#include "base/thread.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"

#include "net/ytdlp_tools.h"

namespace tulmo::core {

namespace pnet = platform::net;
using base::Error;
using base::fail;
using base::Json;
using base::Result;

namespace {

constexpr std::string_view kBadSignature = "bildirimin imzası tutmuyor";

// A build with the service's address but without the key that checks the
// notice's signature: the packager is told which setting to add.
constexpr std::string_view kNoUpdateKey =
    "üreticinin web hizmeti bu derlemede yapılandırılmamış (güncelleme anahtarı "
    "TULMO_UPDATE_PUBLIC_KEY yok)";

// The address, then the key: the first that this build lacks, as the text.
std::optional<Error> missing_notice_setting() {
    if (auto base = pnet::online_base_url(); !base) return base.error();
    if (!pnet::update_public_key()) return Error(std::string(kNoUpdateKey));
    return std::nullopt;
}

Error unreadable(const Error& why) { return Error("bildirim okunamadı", why.text()); }

// A missing key and a value of another type get different texts. For {"notice": 5} the text is
// "\"notice\" metin olmalı", which the caller wraps with unreadable() as the cause.
Result<std::string> envelope_text(const Json& envelope, const char* key) {
    auto it = envelope.find(key);
    if (it == envelope.end()) return fail("\"{}\" eksik", key);
    if (!it->is_string()) return fail("\"{}\" metin olmalı", key);
    return it->get<std::string>();
}

// The view points into the string held by `v`, so `v` has to outlive its use.
std::string_view or_none(const std::optional<std::string>& v) {
    return v ? std::string_view(*v) : std::string_view("yok");
}

// The failure line, unless the attempt before failed with the same text.
class FailureLog {
  public:
    void log(const Error& e) {
        std::string text = e.text();
        // Compared with the last text alone: failures A, A, B, A give the three lines A, B, A.
        if (m_last == text) return;
        base::logf("güncelleme: sunucu bildirimi alınamadı: {}", text);
        m_last = std::move(text);
    }
    // Called after a success, so that the same failure coming back later is logged again.
    void reset() { m_last.reset(); }

  private:
    std::optional<std::string> m_last;
};

void notice_loop(const std::shared_ptr<OnlineState>& state, const base::QuitFlag& quit) {
    FailureLog failures;
    const auto failed = [&](const Error& e) {
        failures.log(e);
        // Written on each failure, also when the log line is held back as a repeat.
        change_online_state(*state, [&](OnlineFields& f) { f.notice_error = e.text(); });
    };
    // The flag is looked at before a fetch and in the wait after it; a request under way runs to
    // its end first.
    while (!quit.is_set()) {
        auto notice = fetch_server_notice();
        std::chrono::milliseconds wait;
        if (notice) {
            store_server_notice(std::move(*notice), *state);
            failures.reset();
            wait = pnet::service_limit("notice_refresh_ms");
        } else {
            failed(notice.error());
            wait = pnet::service_limit("notice_retry_ms");
        }
        if (!quit.sleep_unless_set(wait.count())) return;
    }
}

}  // namespace

Result<ServerNotice> read_server_notice(std::string_view body, std::string_view public_key) {
    auto envelope = base::parse_json(body, base::RepeatedKeys::Refuse);
    if (!envelope) return fail(unreadable(envelope.error()));
    if (!envelope->is_object()) return fail(unreadable(Error("bir JSON nesnesi olmalı")));
    auto notice = envelope_text(*envelope, "notice");
    if (!notice) return fail(unreadable(notice.error()));
    auto sig_text = envelope_text(*envelope, "sig");
    if (!sig_text) return fail(unreadable(sig_text.error()));

    // Text that is no base64 and a signature that does not match end in the same failure.
    auto sig = base::base64_decode(*sig_text);
    // Signed is the string value after JSON unescaping, not the raw bytes of the envelope, so the
    // way the envelope escapes the text does not matter.
    std::string message = std::string(kNoticeSignedPrefix) + *notice;
    if (!sig || !pnet::ecdsa_p256_verify(public_key, message, *sig))
        return fail(std::string(kBadSignature));

    // Only now is the content believed.
    auto document = base::parse_json(*notice, base::RepeatedKeys::Refuse);
    if (!document) return fail(unreadable(document.error()));
    if (!document->is_object()) return fail(unreadable(Error("bildirim bir JSON nesnesi olmalı")));
    ServerNotice out;
    // An absent and a null "release" both leave out.release empty, which store_server_notice later
    // takes as "no release" and clears the old one.
    if (auto it = document->find("release"); it != document->end() && !it->is_null()) {
        auto release = release_from_json(*it);
        if (!release) return fail(unreadable(release.error().context("\"release\"")));
        out.release = std::move(*release);
    }
    // Moved last, because `it` above points into this object. "release" stays in the document as
    // well.
    out.document = std::move(*document);
    return out;
}

Result<ServerNotice> fetch_server_notice() {
    // Asked before the request, so a build without the address or the key sends nothing.
    if (auto missing = missing_notice_setting()) return fail(std::move(*missing));
    auto base = TULMO_TRY(pnet::online_base_url());
    auto key = TULMO_TRY(pnet::update_public_key());
    auto answer = TULMO_TRY(pnet::http_request("GET", base + std::string(kNoticePath), "",
                                               std::nullopt, kNoticeMaxBytes));
    if (answer.status != 200) return fail("indirme başarısız (HTTP {})", answer.status);
    return read_server_notice(answer.body, key);
}

void store_server_notice(ServerNotice notice, OnlineState& state) {
    // Has to come before approved_ytdlp() below, so that the log line names the tool of this
    // notice and not of the one before.
    set_approved_tools_document(std::move(notice.document));
    std::optional<std::string> tool;
    if (auto approved = approved_ytdlp()) tool = approved->version;
    std::optional<std::string> version;
    // Copied here because the release is moved into the state below, before the line is logged.
    if (notice.release) version = notice.release->version;
    change_online_state(state, [&](OnlineFields& f) {
        f.latest = std::move(notice.release);
        f.notice_error.reset();
    });
    base::logf("güncelleme: sunucu bildirimi alındı (indirici {}, son sürüm {})", or_none(tool),
               or_none(version));
}

base::Result<base::Thread> start_notice_thread(std::shared_ptr<OnlineState> state,
                                               base::QuitFlag quit) {
    // Without the maker's service nothing will ever be fetched: said once,
    // and known before the first health check can ask.
    if (auto missing = missing_notice_setting()) {
        base::logf("güncelleme: sunucu bildirimi alınamadı: {}", missing->text());
        change_online_state(*state, [&](OnlineFields& f) { f.notice_error = missing->text(); });
        // A thread with an empty body: the caller gets a handle it can join or drop, just as in
        // the configured case.
        return base::Thread::spawn("tulmo-notice", [] {});
    }
    // The lambda owns a share of the state, so the state outlives a caller that drops the handle
    // and its own pointer.
    return base::Thread::spawn("tulmo-notice",
                               [state = std::move(state), quit] { notice_loop(state, quit); });
}

}  // namespace tulmo::core
