/*
 * Splits http and https addresses into parts by hand, prepares those parts for a request, and
 * picks a proxy from environment variables. parse_http_url fills the ParsedUrl that proxy_for
 * reads. It neither encodes the path nor checks which characters the host holds, so a caller has
 * to apply request_target and plain_host itself. proxy_for hands the exclusion list to
 * no_proxy_covers, which compares names as text and entries with a '/' as IPv4 bits. Nothing here
 * keeps state between calls.
 */
#include "platform/net/http_url.h"

#include <charconv>
#include <system_error>

#include <arpa/inet.h>

#include "base/folders.h"

namespace tulmo::platform::net {

using base::Error;
using base::fail;
using base::Result;

namespace {

// The parse error of a port text, in the words of a number parser.
std::optional<std::string> port_parse_error(std::string_view text, std::uint16_t& out) {
    // Just one '+' is dropped: "+80" gives 80, while "++80" leaves "+80", which from_chars refuses
    // because it accepts no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return "cannot parse integer from empty string";
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow from_chars still moves `end` past all the digits, so "99999999999" gets the
    // range message below, while "8a" stops at 'a' and is reported as a bad digit.
    if (end != text.data() + text.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
        return "invalid digit found in string";
    if (ec == std::errc::result_out_of_range || value > 65535)
        return "number too large to fit in target type";
    out = static_cast<std::uint16_t>(value);
    return std::nullopt;
}

// Folds ASCII letters alone and ignores the locale; bytes of a UTF-8 name pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The order of the names is their priority. A variable that is set but empty counts as unset, so
// the next name gets its turn.
std::optional<std::string> first_env(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (auto v = base::env_var(n); v && !v->empty()) return v;
    return std::nullopt;
}

// inet_pton takes numeric addresses only, so a host given by name is not resolved and matches no
// prefix.
bool ipv4_in_prefix(std::string_view host, std::string_view entry) {
    auto slash = entry.find('/');
    if (slash == std::string_view::npos) return false;
    unsigned bits = 0;
    auto b = entry.substr(slash + 1);
    if (std::from_chars(b.data(), b.data() + b.size(), bits).ec != std::errc() || bits > 32)
        return false;
    in_addr h{}, net{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &h) != 1 ||
        inet_pton(AF_INET, std::string(entry.substr(0, slash)).c_str(), &net) != 1)
        return false;
    std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
    return (ntohl(h.s_addr) & mask) == (ntohl(net.s_addr) & mask);
}

}  // namespace

Result<ParsedUrl> parse_http_url(std::string_view url) {
    ParsedUrl out;
    std::string_view rest;
    if (url.starts_with("https://")) {
        out.secure = true;
        out.port = 443;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        out.port = 80;
        rest = url.substr(7);
    } else {
        return fail("desteklenmeyen adres: {}", url);
    }
    std::string_view authority = rest;
    out.path = "/";
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        out.path = std::string(rest.substr(slash));
    }
    std::string_view host = authority;
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (auto why = port_parse_error(authority.substr(colon + 1), out.port))
            return fail(Error(fmt::format("bozuk port: {}", url), *why));
    }
    if (host.empty()) return fail("adreste sunucu yok: {}", url);
    out.host = std::string(host);
    return out;
}

std::string request_target(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and
        // index kHex out of range. As unsigned it gives digits 12 and 3, hence "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool plain_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        in6_addr a{};
        return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &a) == 1;
    }
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool no_proxy_covers(std::string_view list, std::string_view host) {
    if (!host.empty() && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    while (!list.empty()) {
        auto comma = list.find(',');
        auto entry = trim(list.substr(0, comma));
        // The list has to advance before the `continue`s below, or an empty entry would be read
        // again forever.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
        // An entry with a '/' is judged as a prefix only; when it does not cover the host, it is
        // not tried as a name.
        if (entry.find('/') != std::string_view::npos) {
            if (ipv4_in_prefix(host, entry)) return true;
            continue;
        }
        while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        if (iequals(entry, host)) return true;
        // The byte before the suffix must be a dot. For "a.example.com" and "example.com" that is
        // index 13 - 11 - 1 = 1, a dot; for "badexample.com" it is index 2, a 'd'. The size test
        // comes first so that the subtraction cannot wrap.
        if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
            iequals(host.substr(host.size() - entry.size()), entry))
            return true;
    }
    return false;
}

std::optional<std::string> proxy_for(const ParsedUrl& url) {
    auto proxy = url.secure ? first_env({"https_proxy", "HTTPS_PROXY"}) : first_env({"http_proxy"});
    if (!proxy) proxy = first_env({"all_proxy", "ALL_PROXY"});
    if (!proxy) return std::nullopt;
    if (auto list = first_env({"no_proxy", "NO_PROXY"}); list && no_proxy_covers(*list, url.host))
        return std::nullopt;
    return proxy;
}

}  // namespace tulmo::platform::net
