#include "platform/webview/assets.h"

#include <array>
#include <utility>

#include <gio/gio.h>

namespace tulmo::platform {

namespace {

constexpr std::string_view kResourceRoot = "/tulmo/ui/";

bool safe_path(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wav", "audio/wav"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [ext, type] : kTypes) {
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::optional<Asset> find_asset(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    if (!safe_path(path)) return std::nullopt;
    const std::string name = std::string(kResourceRoot) + std::string(path);
    GError* error = nullptr;
    GBytes* bytes = g_resources_lookup_data(name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!bytes) {
        g_clear_error(&error);
        return std::nullopt;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    Asset asset{std::string(data, size), content_type_for(path)};
    g_bytes_unref(bytes);
    return asset;
}

}  // namespace tulmo::platform
