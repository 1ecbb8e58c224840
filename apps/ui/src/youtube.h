#pragma once

// The YouTube sign-in of window "main": a small window on the video site's
// sign-in page, sharing main's cookie store, and the cookie file that the
// core's link methods take so that yt-dlp can fetch sign-in-only videos.
//
// The sign-in window shows a third party's pages, so it gets nothing of the
// app's: no command handler, no script, no event, and never the app scheme
// (the host enforces that). The cookie files hold live session cookies: they
// go in the per-user 0700 temporary folder as 0600, the core deletes one when
// the link call it came with ends, and what still exists of those written in
// this run is deleted on sign-out and when tulmo-ui exits.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/shell_host.h"

#include "router.h"

namespace tulmo::ui {

inline constexpr std::string_view kYoutubeLabel = "youtube-login";
inline constexpr std::string_view kYoutubeTitle = "YouTube — Tulmo";
inline constexpr std::string_view kYoutubeLoginEvent = "youtube-login";

// The sites the sign-in uses: build constants, which the test override file's
// "youtube" member replaces in test builds. Addresses without a trailing '/'.
struct YoutubeSites {
    std::string signin;        // the account provider's sign-in host
    std::string video;         // the video site's main host
    std::string video_domain;  // its base domain, for cookies without one
    std::string account;       // the account provider's main site
};
YoutubeSites youtube_sites();

// The video site's home page: its address and "/".
std::string youtube_home(const YoutubeSites& sites);
// The sign-in window's first page.
std::string youtube_first_page(const YoutubeSites& sites);
// Whether a navigation to `url` means the sign-in landed on the video site:
// its host is the home page's host and its path does not begin "/signin".
bool lands_on_video_site(std::string_view url, const YoutubeSites& sites);
// Whether the cookies hold one of the sign-in names.
bool signed_in(const std::vector<platform::WebCookie>& cookies);

// "tulmo-yt-" + 16 lowercase hex digits of (ns since 1970) XOR (pid << 32) + ".txt".
std::string cookie_file_name(std::uint64_t unix_ns, std::uint32_t pid);
// The Netscape cookie file's text; `now_s` gives the expiry of session cookies.
std::string cookie_file_text(const std::vector<platform::WebCookie>& cookies, std::int64_t now_s,
                             std::string_view base_domain);

// Deletes the cookie files written in this run that still exist.
void delete_written_cookie_files();

// Registers youtube_login, youtube_status, youtube_logout and
// youtube_cookie_file. When the sign-in window goes, the router's windows
// whose page is on the app scheme hear "youtube-login".
void add_youtube_commands(Router& router, platform::ShellHost& host);

}  // namespace tulmo::ui
