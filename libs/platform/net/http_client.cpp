#include "platform/net/http_client.h"

#include <charconv>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/json_write.h"
#include "platform/fd.h"

namespace tulmo::platform::net {

using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

// The WinHTTP steps and what stands for them here, in one place. A failure
// carries the step's text, with libcurl's error (and its detail) as cause:
//   WinHttpOpen             curl_easy_init fails                  "WinHttpOpen"
//   WinHttpConnect          host and port refused as the address  "sunucuya bağlanılamadı"
//   WinHttpOpenRequest      a request option refused              "istek açılamadı"
//   time-outs, status       a limit cannot be set                 the error alone
//   WinHttpSendRequest      resolving, connecting, TLS, proxy,    "istek gönderilemedi
//                           sending, the send limit                (internet bağlantısı?)"
//   WinHttpReceiveResponse  no complete head: closed, nothing     "sunucu yanıt vermedi"
//                           answered, the receive limit
//   reading the body        any failure after the head            "bağlantı koptu"
//   the cap                 kept + n > max_bytes                  "yanıt çok büyük" (no cause)
constexpr std::string_view kOpenText = "WinHttpOpen";
constexpr std::string_view kConnectText = "sunucuya bağlanılamadı";
constexpr std::string_view kOpenRequestText = "istek açılamadı";
constexpr std::string_view kSendText = "istek gönderilemedi (internet bağlantısı?)";
constexpr std::string_view kReceiveText = "sunucu yanıt vermedi";
constexpr std::string_view kBodyText = "bağlantı koptu";
constexpr std::string_view kTooLargeText = "yanıt çok büyük";

// WinHTTP's default: at most 10 redirects followed.
constexpr int kMaxRedirects = 10;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Whether a header line names `name` (case-insensitive, followed by ':').
bool header_is(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii_lower(line[i]) != ascii_lower(name[i])) return false;
    return true;
}

std::vector<std::string> split_header_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find("\r\n");
        auto line = text.substr(0, end);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return lines;
}

bool has_header(const std::vector<std::string>& lines, std::string_view name) {
    for (const auto& l : lines)
        if (header_is(l, name)) return true;
    return false;
}

std::string origin_of(const ParsedUrl& u) {
    return fmt::format("{}://{}:{}", u.secure ? "https" : "http", u.host, u.port);
}

std::string default_port_suffix(const ParsedUrl& u) {
    bool is_default = u.port == (u.secure ? 443 : 80);
    return is_default ? std::string() : fmt::format(":{}", u.port);
}

// A Location value made absolute against the address it answered.
std::string resolve_location(const ParsedUrl& base, std::string_view loc) {
    auto colon = loc.find(':');
    auto stop = loc.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 &&
        (stop == std::string_view::npos || colon < stop))
        return std::string(loc);
    if (loc.starts_with("//")) return fmt::format("{}:{}", base.secure ? "https" : "http", loc);
    std::string origin = origin_of(base);
    if (loc.starts_with("/")) return origin + std::string(loc);
    std::string_view path = base.path;
    path = path.substr(0, path.find_first_of("?#"));
    if (loc.starts_with("?")) return origin + std::string(path) + std::string(loc);
    if (loc.starts_with("#")) return origin + base.path + std::string(loc);
    return origin + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(loc);
}

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state one exchange shares with libcurl's callbacks.
struct Hop {
    CURL* curl = nullptr;
    const HttpTimeouts* limits = nullptr;
    const std::function<std::optional<Error>()>* stop_test = nullptr;
    const HttpHeadCallback* on_head = nullptr;
    const HttpChunkSink* sink = nullptr;
    // Decides whether an answer's Location is followed; sets `next_url`.
    std::function<bool(std::uint16_t, std::string_view)> follow;
    bool has_body = false;

    std::uint16_t status = 0;
    std::string location;
    bool head_done = false;
    bool redirected = false;
    HttpHead head;
    std::optional<Error> stop;  // a callback's error, or an idle limit hit
    bool sending_started = false;
    std::int64_t last_activity_ms = 0;
    curl_off_t last_up = 0, last_down = 0;
    // The end of the whole exchange (all hops), on the monotonic clock.
    std::int64_t deadline_ms = 0;
    // The current stall window of the body: when it began, and the bytes
    // received by then (-1 until the head is complete).
    std::int64_t stall_window_start_ms = -1;
    curl_off_t stall_window_down = 0;
    char error_detail[CURL_ERROR_SIZE] = {};
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::string_view line(data, size * n);
    hop.last_activity_ms = monotonic_ms();
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim answer may have come before.
        hop.location.clear();
        auto sp = line.find(' ');
        unsigned code = 0;
        if (sp != std::string_view::npos)
            std::from_chars(line.data() + sp + 1, line.data() + line.size(), code);
        hop.status = static_cast<std::uint16_t>(code);
        return line.size();
    }
    if (line == "\r\n" || line == "\n") {
        if (hop.status >= 100 && hop.status < 200) return line.size();
        hop.head_done = true;
        hop.head.status = hop.status;
        curl_off_t length = -1;
        if (curl_easy_getinfo(hop.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            hop.head.content_length = static_cast<std::uint64_t>(length);
        if (is_redirect(hop.status) && !hop.location.empty() &&
            hop.follow(hop.status, hop.location)) {
            hop.redirected = true;
            return 0;  // the redirect's own body is not wanted
        }
        try {
            if (auto st = (*hop.on_head)(hop.head); !st) {
                hop.stop = std::move(st).error();
                return 0;
            }
        } catch (const std::exception& e) {
            hop.stop = Error(e.what());
            return 0;
        }
        return line.size();
    }
    if (header_is(line, "location")) {
        auto v = line.substr(9);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
            v.remove_suffix(1);
        hop.location = std::string(v);
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::string_view bytes(data, size * n);
    hop.last_activity_ms = monotonic_ms();
    try {
        while (!bytes.empty()) {
            auto piece = bytes.substr(0, kHttpChunkBytes);
            if (auto st = (*hop.sink)(piece); !st) {
                hop.stop = std::move(st).error();
                return 0;
            }
            bytes.remove_prefix(piece.size());
        }
    } catch (const std::exception& e) {
        hop.stop = Error(e.what());
        return 0;
    }
    return size * n;
}

// The step text of a limit that ends the exchange now.
std::string limit_step_text(const Hop& hop, bool sending) {
    if (sending) return std::string(kSendText);
    return std::string(hop.head_done ? kBodyText : kReceiveText);
}

// The body's stall window: too few bytes over a whole window ends it.
bool body_stalled(Hop& hop, curl_off_t down, std::int64_t now) {
    if (!hop.head_done) return false;
    if (hop.stall_window_start_ms < 0) {
        hop.stall_window_start_ms = now;
        hop.stall_window_down = down;
        return false;
    }
    const std::int64_t window = hop.limits->stall.count();
    const std::int64_t elapsed = now - hop.stall_window_start_ms;
    if (window <= 0 || elapsed < window) return false;
    const auto floor = static_cast<curl_off_t>(static_cast<std::uint64_t>(window) *
                                               kHttpStallFloorBytesPerS / 1000);
    const curl_off_t moved = down - hop.stall_window_down;
    if (moved < floor) {
        hop.stop =
            Error(std::string(kBodyText),
                  fmt::format("Operation too slow: {} bytes received in {} ms", moved, elapsed));
        return true;
    }
    hop.stall_window_start_ms = now;
    hop.stall_window_down = down;
    return false;
}

// Keeps the send and receive limits, which WinHTTP counts from the last
// byte that moved (libcurl has only limits on the connection and on the
// whole exchange), the body's stall window and the whole exchange's end.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t up_total, curl_off_t up) {
    auto& hop = *static_cast<Hop*>(user);
    if (hop.stop_test && *hop.stop_test) {
        if (auto stop = (*hop.stop_test)()) {
            hop.stop = std::move(*stop);
            return 1;
        }
    }
    auto now = monotonic_ms();
    if (now >= hop.deadline_ms) {
        bool sending = !hop.head_done && hop.has_body && up < up_total;
        hop.stop = Error(limit_step_text(hop, sending),
                         fmt::format("Operation timed out: the exchange may take at most {} ms",
                                     hop.limits->total.count()));
        return 1;
    }
    if (!hop.sending_started) {
        curl_off_t pre = 0;
        curl_easy_getinfo(hop.curl, CURLINFO_PRETRANSFER_TIME_T, &pre);
        if (pre <= 0) return 0;  // still connecting: the connect limit holds
        hop.sending_started = true;
        hop.last_activity_ms = now;
    }
    if (up != hop.last_up || down != hop.last_down) {
        hop.last_up = up;
        hop.last_down = down;
        hop.last_activity_ms = now;
    }
    if (body_stalled(hop, down, now)) return 1;
    bool sending = !hop.head_done && hop.has_body && up < up_total;
    auto limit = sending ? hop.limits->send : hop.limits->receive;
    auto idle = now - hop.last_activity_ms;
    if (idle < limit.count()) return 0;
    auto what = fmt::format("Operation timed out: nothing {} for {} ms",
                            sending ? "sent" : "received", idle);
    hop.stop = Error(limit_step_text(hop, sending), what);
    return 1;
}

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
    auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    return X509_STORE_load_file(store, path->c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::string curl_cause(CURLcode rc, const char* detail) {
    std::string text = curl_easy_strerror(rc);
    if (detail[0] != '\0' && text != detail) text += fmt::format(" ({})", detail);
    return text;
}

// The result of one exchange: the head, or the next address to go to.
struct HopResult {
    HttpHead head;
    std::optional<std::string> next_url;
    std::uint16_t redirect_status = 0;
};

Status option_error(std::string_view text, CURLcode rc) {
    return fail(Error(std::string(text), curl_easy_strerror(rc)));
}

#define TULMO_SET(text, opt, value)                          \
    do {                                                     \
        CURLcode rc_ = curl_easy_setopt(c, opt, value);      \
        if (rc_ != CURLE_OK) return option_error(text, rc_); \
    } while (0)

// The connection: exactly the host and port parse_http_url gave, through
// the proxy decided for it (the environment is read once, by proxy_for).
Status set_connection(CURL* c, const ParsedUrl& url, const std::optional<std::string>& proxy,
                      const HttpTimeouts& limits) {
    auto base_url = fmt::format("{}/", origin_of(url));
    TULMO_SET(kConnectText, CURLOPT_URL, base_url.c_str());
    TULMO_SET(kConnectText, CURLOPT_PROTOCOLS_STR, "http,https");
    TULMO_SET(kConnectText, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    TULMO_SET(kConnectText, CURLOPT_NOPROXY, "");
    // A limit that cannot be set is the error alone.
    if (CURLcode rc = curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
        rc != CURLE_OK)
        return fail(std::string(curl_easy_strerror(rc)));
    return {};
}

// The request: method, target, body, checks, and the callbacks on `hop`.
Status set_request(CURL* c, Hop& hop, const HttpRequest& req, const std::string& target,
                   const std::optional<std::string>& ca_file) {
    TULMO_SET(kOpenRequestText, CURLOPT_ERRORBUFFER, hop.error_detail);
    TULMO_SET(kOpenRequestText, CURLOPT_NOSIGNAL, 1L);
    TULMO_SET(kOpenRequestText, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    TULMO_SET(kOpenRequestText, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    TULMO_SET(kOpenRequestText, CURLOPT_BUFFERSIZE, long(kHttpChunkBytes));
    TULMO_SET(kOpenRequestText, CURLOPT_REQUEST_TARGET, target.c_str());
    TULMO_SET(kOpenRequestText, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    TULMO_SET(kOpenRequestText, CURLOPT_SSL_VERIFYPEER, 1L);
    TULMO_SET(kOpenRequestText, CURLOPT_SSL_VERIFYHOST, 2L);
    TULMO_SET(kOpenRequestText, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (ca_file) {
        TULMO_SET(kOpenRequestText, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
        TULMO_SET(kOpenRequestText, CURLOPT_SSL_CTX_DATA, &*ca_file);
    }
    if (req.body) {
        TULMO_SET(kOpenRequestText, CURLOPT_POST, 1L);
        TULMO_SET(kOpenRequestText, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body->size()));
        TULMO_SET(kOpenRequestText, CURLOPT_POSTFIELDS, req.body->data());
        if (req.method != "POST")
            TULMO_SET(kOpenRequestText, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method == "GET") {
        TULMO_SET(kOpenRequestText, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        TULMO_SET(kOpenRequestText, CURLOPT_NOBODY, 1L);
    } else {
        TULMO_SET(kOpenRequestText, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    TULMO_SET(kOpenRequestText, CURLOPT_HEADERFUNCTION, on_header);
    TULMO_SET(kOpenRequestText, CURLOPT_HEADERDATA, &hop);
    TULMO_SET(kOpenRequestText, CURLOPT_WRITEFUNCTION, on_body);
    TULMO_SET(kOpenRequestText, CURLOPT_WRITEDATA, &hop);
    TULMO_SET(kOpenRequestText, CURLOPT_NOPROGRESS, 0L);
    TULMO_SET(kOpenRequestText, CURLOPT_XFERINFOFUNCTION, on_progress);
    TULMO_SET(kOpenRequestText, CURLOPT_XFERINFODATA, &hop);
    return {};
}

// Header lines: the caller's, and blanks that take away what libcurl would
// add on its own (Accept, Expect, a form Content-Type, Proxy-Connection).
Result<std::unique_ptr<curl_slist, CurlFree>> header_lines(const HttpRequest& req, bool proxy) {
    auto lines = split_header_lines(req.headers);
    if (!has_header(lines, "Accept")) lines.emplace_back("Accept:");
    if (!has_header(lines, "Expect")) lines.emplace_back("Expect:");
    if (req.body && !has_header(lines, "Content-Type")) lines.emplace_back("Content-Type:");
    if (proxy && !has_header(lines, "Proxy-Connection")) lines.emplace_back("Proxy-Connection:");
    std::unique_ptr<curl_slist, CurlFree> list;
    for (const auto& l : lines) {
        curl_slist* next = curl_slist_append(list.get(), l.c_str());
        if (!next) return fail(Error(std::string(kOpenRequestText), "out of memory"));
        (void)list.release();
        list.reset(next);
    }
    return list;
}

#undef TULMO_SET

// The text of a failed perform: which step it stopped in.
Error perform_error(CURL* c, const Hop& hop, CURLcode rc) {
    auto cause = curl_cause(rc, hop.error_detail);
    if (hop.head_done) return Error(std::string(kBodyText), cause);
    curl_off_t pre = 0;
    curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pre);
    bool sent = pre > 0 && rc != CURLE_SEND_ERROR;
    return Error(std::string(sent ? kReceiveText : kSendText), cause);
}

// The exchange, on a multi handle of its own rather than curl_easy_perform:
// that one asks the progress callback only about once a second while nothing
// moves, so a stop test would wait up to a second. Here the stop test is
// asked after every wait, and a wait lasts at most kStopPollMs when there is
// one (libcurl's own timers shorten any wait).
constexpr int kStopPollMs = 100;
constexpr int kIdlePollMs = 1000;

struct MultiFree {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

CURLcode perform(CURL* c, Hop& hop) {
    const bool stoppable = static_cast<bool>(*hop.stop_test);
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    for (bool done = false; !done;) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (stoppable && !hop.stop) {
            if (auto stop = (*hop.stop_test)()) hop.stop = std::move(*stop);
        }
        if (hop.stop) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, stoppable ? kStopPollMs : kIdlePollMs,
                            nullptr) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), c);
    return rc;
}

Result<HopResult> run_hop(const HttpRequest& req, const ParsedUrl& url, bool may_redirect,
                          std::int64_t deadline_ms, const HttpHeadCallback& on_head,
                          const HttpChunkSink& sink) {
    global_init();
    if (!plain_host(url.host))
        return fail(
            Error(std::string(kSendText), fmt::format("Could not resolve host: {}", url.host)));

    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle) return fail(Error(std::string(kOpenText), "curl_easy_init failed"));
    CURL* c = handle.get();

    Hop hop;
    hop.curl = c;
    hop.limits = &req.timeouts;
    hop.deadline_ms = deadline_ms;
    hop.stop_test = &req.stop_test;
    hop.on_head = &on_head;
    hop.sink = &sink;
    hop.has_body = req.body.has_value() && !req.body->empty();
    HopResult out;
    hop.follow = [&](std::uint16_t status, std::string_view location) {
        if (!may_redirect) return false;
        auto next = resolve_location(url, location);
        auto parsed = parse_http_url(next);
        if (!parsed) return false;
        if (url.secure && !parsed->secure) return false;  // never from https to http
        out.next_url = std::move(next);
        out.redirect_status = status;
        return true;
    };

    auto proxy = req.direct ? std::nullopt : proxy_for(url);
    auto target = request_target(url.path);
    if (proxy && !url.secure)
        target = fmt::format("http://{}{}{}", url.host, default_port_suffix(url), target);
    auto ca_file = extra_ca_file();
    TULMO_CHECK(set_connection(c, url, proxy, req.timeouts));
    TULMO_CHECK(set_request(c, hop, req, target, ca_file));
    auto headers = TULMO_TRY(header_lines(req, proxy.has_value()));
    if (CURLcode rc = curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()); rc != CURLE_OK)
        return fail(Error(std::string(kOpenRequestText), curl_easy_strerror(rc)));

    CURLcode rc = perform(c, hop);
    if (hop.redirected) return out;
    if (hop.stop) return fail(std::move(*hop.stop));
    if (rc != CURLE_OK) return fail(perform_error(c, hop, rc));
    if (!hop.head_done) return fail(Error(std::string(kReceiveText), "Empty reply from server"));
    out.head = hop.head;
    return out;
}

}  // namespace

Result<HttpHead> http_stream(const HttpRequest& request, const HttpHeadCallback& on_head,
                             const HttpChunkSink& sink) {
    auto url = TULMO_TRY(parse_http_url(request.url));
    HttpRequest current = request;
    const std::int64_t deadline_ms = monotonic_ms() + request.timeouts.total.count();
    for (int hops = 0;; ++hops) {
        auto r = TULMO_TRY(run_hop(current, url, hops < kMaxRedirects, deadline_ms, on_head, sink));
        if (!r.next_url) return r.head;
        auto next = TULMO_TRY(parse_http_url(*r.next_url));
        // The caller's lines may hold a session or a key: they stay with
        // the origin they were meant for. A Range line carries nothing
        // secret and keeps a resumed download resuming behind a redirect.
        if (next.secure != url.secure || next.host != url.host || next.port != url.port) {
            std::string kept;
            for (const auto& line : split_header_lines(current.headers))
                if (header_is(line, "Range")) kept += line + "\r\n";
            current.headers = std::move(kept);
        }
        bool to_get =
            r.redirect_status == 303 ||
            ((r.redirect_status == 301 || r.redirect_status == 302) && current.method == "POST");
        if (to_get) {
            if (current.method != "HEAD") current.method = "GET";
            current.body.reset();
        }
        current.url = *r.next_url;
        url = std::move(next);
    }
}

Result<HttpResponse> http_request(const HttpRequest& request, std::uint64_t max_bytes) {
    HttpResponse out;
    auto head = TULMO_TRY(http_stream(
        request, [](const HttpHead&) -> Status { return {}; },
        [&](std::string_view chunk) -> Status {
            if (out.body.size() + chunk.size() > max_bytes) return fail(std::string(kTooLargeText));
            out.body.append(chunk);
            return {};
        }));
    out.status = head.status;
    return out;
}

Result<HttpResponse> http_request(std::string_view method, std::string_view url,
                                  std::string_view headers, std::optional<std::string_view> body,
                                  std::uint64_t max_bytes) {
    HttpRequest req;
    req.method = std::string(method);
    req.url = std::string(url);
    req.headers = std::string(headers);
    if (body) req.body = std::string(*body);
    return http_request(req, max_bytes);
}

Result<HttpResponse> http_post_json(std::string_view url, const base::Json& value) {
    return http_request("POST", url, "Content-Type: application/json\r\n",
                        base::json_to_text(value), 1'048'576);
}

}  // namespace tulmo::platform::net
