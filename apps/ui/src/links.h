#pragma once

// Addresses that come from outside: the deep links the desktop hands us, and
// the web addresses the page asks us to open. Both are checked by their
// parsed parts, never by a prefix.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::ui {

struct ParsedUrl {
    std::string scheme;  // lower case
    bool has_authority = false;
    bool has_userinfo = false;
    std::string host;                 // lower case
    std::optional<std::string> port;  // as written
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Splits an absolute address. Nothing for text with white space, control
// characters or a backslash, or without a scheme.
std::optional<ParsedUrl> parse_url(std::string_view text);

// Whether `url` is a Discord OAuth authorisation address of the stable, PTB
// or Canary client: https, host discord.com, ptb.discord.com or
// canary.discord.com, no user info and no port, path "/oauth2/authorize",
// "/api/oauth2/authorize" or "/api/v<N>/oauth2/authorize".
bool is_discord_login_url(std::string_view url);

// Whether `url` is the same address as `page` (scheme, host, port, path,
// query and fragment compared after parsing).
bool same_page(std::string_view url, std::string_view page);

// The one deep-link forms: "tulmo://sound/<id>", "tulmo://pack/<id>" (cloud
// ids) and "tulmo://discord".
bool is_deep_link(std::string_view link);

// "pending-link.txt" in the data folder.
std::filesystem::path pending_link_path();
// Keeps a valid link for the page (through replace_file).
base::Status store_pending_link(std::string_view link);
// The kept link, removed; nothing when there is none.
base::Result<std::optional<std::string>> take_pending_link();

}  // namespace tulmo::ui
