#pragma once

// Small desktop facilities of tulmo-ui that need no window: the URL opener
// and the list of attached keyboards.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

// Opens `uri` with the desktop's handler for its scheme (GIO), never through
// a shell. Fails with "adres açılamadı: {}" over GIO's text.
base::Status open_uri_with_desktop(const std::string& uri);

// An address taken apart as a browser compares it: the scheme and the host
// lower-cased (the host without user information or port), and the path up
// to the query or fragment ("/" when there is none). Nothing for an address
// without "scheme://".
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path;
};
std::optional<UrlParts> split_url(std::string_view url);

// The names of the keyboards in a /proc/bus/input/devices text: the "N:
// Name=" of every device whose handlers include "kbd" and whose EV bitmap
// has auto-repeat (a power button has "kbd" too, but never repeats).
std::vector<std::string> keyboard_names_in(std::string_view devices_text);
// The same, read from `path` (normally /proc/bus/input/devices).
base::Result<std::vector<std::string>> keyboard_names_from(const std::filesystem::path& path);

}  // namespace tulmo::platform
