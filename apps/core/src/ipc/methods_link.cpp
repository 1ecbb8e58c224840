// The web-link methods. Both run outside the Controller lock (a probe or a
// download takes up to minutes); they only take a copy of the event sender.
//
// A cookies file that the check accepted is deleted when the method ends,
// whatever the outcome: yt-dlp writes its jar back into it, and the UI writes
// a fresh one for every request. A signed-out answer leaves it untouched.

#include <filesystem>
#include <optional>

#include "base/folders.h"
#include "platform/net/crypto.h"

#include "controller/controller.h"
#include "ipc/dispatch.h"
#include "ipc/link_download.h"
#include "net/link_probe.h"
#include "net/ytdlp_command.h"
#include "net/ytdlp_tools.h"
#include "protocol/params_services.h"

namespace tulmo::core {

namespace {

// Deletes the accepted cookies file when the method ends (a failed delete is
// ignored).
class CookiesCleanup {
  public:
    explicit CookiesCleanup(std::optional<std::filesystem::path> path) : m_path(std::move(path)) {}
    CookiesCleanup(const CookiesCleanup&) = delete;
    CookiesCleanup& operator=(const CookiesCleanup&) = delete;
    ~CookiesCleanup() {
        if (!m_path) return;
        std::error_code ec;
        std::filesystem::remove(*m_path, ec);
    }
    // The signed-out answer has no side effects.
    void keep() { m_path.reset(); }

  private:
    std::optional<std::filesystem::path> m_path;
};

// The sign-in check of both link methods, right after the cookies check and
// before any tool is touched: a signed-out user gets code 8 here, and the
// cookies file is kept for the retry after signing in.
std::optional<RpcError> refuse_signed_out(const ControllerHandle& state, CookiesCleanup& cleanup) {
    auto signed_in = discord_login_required_error(state);
    if (signed_in) return std::nullopt;
    cleanup.keep();
    return signed_in.error();
}

MethodOutcome link_info(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_link_info_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    auto cookies = check_cookies_param(p->cookies_file);
    if (!cookies) return std::unexpected(rpc_error_from(cookies.error(), kRpcInvalidParams));
    CookiesCleanup cleanup(*cookies);
    if (auto refused = refuse_signed_out(state, cleanup)) return std::unexpected(*refused);
    EventSender events = state->event_sender();
    if (auto tool = ensure_ytdlp(&events); !tool)
        return std::unexpected(failed_rpc_error(tool.error()));
    (void)ensure_deno(&events);
    auto info = probe_link(p->url, *cookies);
    if (!info) return std::unexpected(link_error_to_rpc(info.error()));
    return link_info_to_json(*info);
}

MethodOutcome link_download(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_link_download_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    auto cookies = check_cookies_param(p->cookies_file);
    if (!cookies) return std::unexpected(rpc_error_from(cookies.error(), kRpcInvalidParams));
    CookiesCleanup cleanup(*cookies);
    if (auto refused = refuse_signed_out(state, cleanup)) return std::unexpected(*refused);
    EventSender events = state->event_sender();
    auto work = base::resolve_data_dir() / "downloads" / platform::net::random_hex(8);
    auto reply =
        download_link_sound(state, p->url, work, *cookies, p->name, p->category_id, events);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return reply;
}

}  // namespace

std::span<const MethodRow> link_methods() {
    static constexpr MethodRow rows[] = {
        {"link.info", link_info},
        {"link.download", link_download},
    };
    return rows;
}

}  // namespace tulmo::core
