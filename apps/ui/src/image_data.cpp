/*
 * Reads a picture of limited size, tells its type from the leading bytes and returns it as a
 * base64 data: URL. The file's extension plays no part.
 */
#include "image_data.h"

#include <cerrno>
#include <string_view>

#include "base/encoding.h"
#include "platform/whole_file.h"

namespace tulmo::ui {

namespace {

// The picture type the first bytes announce, or nothing.
std::string_view image_type(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
    // Twelve bytes cover "RIFF", a four-byte field and "WEBP"; the size test also keeps substr(8,
    // 4) from throwing on short input.
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    return {};
}

}  // namespace

base::Result<std::string> image_data_url(const std::filesystem::path& path) {
    // The size is checked before anything is read.
    auto bytes = platform::read_regular_file_bounded(path, kImageDataMaxBytes);
    if (!bytes) {
        // EFBIG marks a file over the limit; other errors pass through unchanged.
        if (bytes.error().os_error() == EFBIG) return base::fail("resim 2 MB'tan büyük");
        return std::unexpected(bytes.error());
    }
    const std::string_view type = image_type(*bytes);
    // An empty file ends here too.
    if (type.empty()) return base::fail("PNG, JPEG, WebP ya da GIF resmi değil");
    std::string url = "data:";
    url += type;
    url += ";base64,";
    url += base::base64_encode(*bytes);
    return url;
}

}  // namespace tulmo::ui
