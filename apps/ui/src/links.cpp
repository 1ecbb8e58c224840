/*
 * Checks addresses that arrive from outside and keeps one deep link on disk until it is fetched.
 * parse_url cuts a text into parts without decoding or normalising them; is_discord_login_url and
 * same_page decide on those parts, while is_deep_link compares the raw text with fixed forms.
 * store_pending_link and take_pending_link both run that last check, so neither writing nor
 * reading the file lets another kind of text through.
 */
#include "links.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/cloud_id.h"
#include "base/folders.h"
#include "platform/whole_file.h"

namespace tulmo::ui {

namespace fs = std::filesystem;

namespace {

// ASCII only, whatever the locale: bytes from 0x80 up stay as they are, so a host with other
// letters is not folded into a listed one.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    for (unsigned char c : text) {
        // A browser may drop some white space or read a backslash as a slash, and would then see
        // another host than the one found here.
        if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    }
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    ParsedUrl u;
    u.scheme = lower(text.substr(0, colon));
    for (char c : u.scheme) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.')) {
            return std::nullopt;
        }
    }
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut first, since a '?' after '#' belongs to it: "a:b#c?d" has the fragment
    // "c?d" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        u.has_authority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            u.has_userinfo = true;
            authority = authority.substr(at + 1);
        }
        // An authority with ']' is kept whole, as the colons inside an IPv6 literal don't mark a
        // port. A bare "host:" gives an empty port, which still counts as present.
        if (auto pc = authority.rfind(':');
            pc != std::string_view::npos && authority.find(']') == std::string_view::npos) {
            u.port = std::string(authority.substr(pc + 1));
            authority = authority.substr(0, pc);
        }
        u.host = lower(authority);
    }
    u.path = std::string(rest);
    return u;
}

bool is_discord_login_url(std::string_view url) {
    auto u = parse_url(url);
    if (!u || u->scheme != "https" || !u->has_authority || u->has_userinfo || u->port) return false;
    static constexpr std::array<std::string_view, 3> kHosts{"discord.com", "ptb.discord.com",
                                                            "canary.discord.com"};
    if (std::find(kHosts.begin(), kHosts.end(), u->host) == kHosts.end()) return false;
    if (u->path == "/oauth2/authorize" || u->path == "/api/oauth2/authorize") return true;
    constexpr std::string_view kApi = "/api/v";
    constexpr std::string_view kTail = "/oauth2/authorize";
    if (!u->path.starts_with(kApi) || !u->path.ends_with(kTail)) return false;
    // Prefix and tail cannot overlap in a path that passed the check above, so the length doesn't
    // wrap. For "/api/v10/oauth2/authorize" it is 25 - 6 - 17 = 2, giving "10".
    const std::string_view version =
        std::string_view(u->path).substr(kApi.size(), u->path.size() - kApi.size() - kTail.size());
    return all_digits(version);
}

bool same_page(std::string_view url, std::string_view page) {
    auto a = parse_url(url);
    auto b = parse_url(page);
    if (!a || !b) return false;
    return a->scheme == b->scheme && a->has_authority == b->has_authority &&
           a->has_userinfo == b->has_userinfo && !a->has_userinfo && a->host == b->host &&
           a->port == b->port && a->path == b->path && a->query == b->query &&
           a->fragment == b->fragment;
}

bool is_deep_link(std::string_view link) {
    if (link == "tulmo://discord") return true;
    for (std::string_view prefix :
         {std::string_view("tulmo://sound/"), std::string_view("tulmo://pack/")}) {
        if (link.starts_with(prefix)) return base::is_cloud_id(link.substr(prefix.size()));
    }
    return false;
}

fs::path pending_link_path() { return base::resolve_data_dir() / "pending-link.txt"; }

base::Status store_pending_link(std::string_view link) {
    if (!is_deep_link(link)) return base::fail("geçersiz bağlantı");
    TULMO_CHECK(base::ensure_private_dir(base::resolve_data_dir()));
    return platform::replace_file(pending_link_path(), link);
}

base::Result<std::optional<std::string>> take_pending_link() {
    const auto path = pending_link_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::optional<std::string>();
    auto text = TULMO_TRY(platform::read_file(path));
    // Removed before the check, so a file with an unusable text is dropped after one read instead
    // of being met again by the next call.
    fs::remove(path, ec);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A file someone else put there is checked like a link from outside.
    if (!is_deep_link(text)) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

}  // namespace tulmo::ui
