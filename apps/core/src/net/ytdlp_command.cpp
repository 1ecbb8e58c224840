/*
 * Checks what a yt-dlp run is given and reads what it says on failure. validate_link_url and
 * check_cookies_param test the input, new_ytdlp_command builds the argument vector and pipe setup
 * that callers extend, and classify_ytdlp_error turns the error output into a LinkError through
 * kRows. No function here starts a process or keeps state between calls. new_ytdlp_command takes
 * the cookies path as given, so the cookies check has to come before it.
 */
#include "net/ytdlp_command.h"

#include <array>

#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"

#include "net/link_error.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::fail;
using base::Status;

namespace {

constexpr std::int64_t kInvalidParams = -32602;
constexpr std::string_view kBadCookies = "geçersiz çerez dosyası";

// Besides white space this covers the C0 controls, DEL and the C1 controls: U+0080 is not white
// space but still counts.
bool space_or_control(char32_t c) {
    return base::is_unicode_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The size check does the counting: 9 bytes of prefix, 16 digits at indexes 9 to 24 and 4 bytes of
// ending make 29. It also keeps the loop's indexes in range.
bool name_ok(const std::string& name) {
    if (!base::valid_utf8(name) || name.size() != 29) return false;
    if (!name.starts_with("tulmo-yt-") || !name.ends_with(".txt")) return false;
    for (std::size_t i = 9; i < 25; ++i)
        if (!is_hex(name[i])) return false;
    return true;
}

// Patterns are lower case because they are searched in a lowered line. A row with fewer than five
// leaves the rest empty, and the search must skip those: an empty pattern is found in any string.
struct Row {
    std::array<std::string_view, 5> patterns;
    std::string_view code;
    std::string_view message;
};

// Order matters: a line that matches several rows gets the first.
constexpr std::array<Row, 10> kRows{{
    {{"confirm your age", "age-restricted", "age restricted", "inappropriate for some users"},
     "needs_login",
     "Bu video yaş sınırlı. YouTube hesabınla giriş yaparsan indirebilirsin."},
    {{"not a bot"},
     "needs_login",
     "YouTube bu bağlantı için doğrulama istedi. YouTube hesabınla giriş yaparsan geçer."},
    {{"members-only", "members only", "join this channel"},
     "needs_login",
     "Bu video kanal üyelerine özel. Üye olduğun hesapla YouTube'a giriş yaparsan "
     "indirebilirsin."},
    {{"private video"},
     "unavailable",
     "Bu video gizli; yalnız sahibi ve izin verdikleri görebilir."},
    {{"not available in your country", "not made this video available in your country",
      "geo restrict", "geo-restrict"},
     "geo",
     "Bu içerik senin ülkende yayınlanmıyor."},
    {{"live event", "is live", "premieres in", "this live stream", "will begin in"},
     "live",
     "Canlı yayın ya da henüz başlamamış bir yayın indirilemez; yayın bitince tekrar dene."},
    {{"sign in", "login required", "log in", "cookies"},
     "needs_login",
     "Bu içerik için giriş gerekiyor. YouTube hesabınla giriş yaparsan indirebilirsin."},
    {{"unsupported url"}, "unsupported", "Bu siteden indirme desteklenmiyor."},
    {{"max-filesize", "larger than max"}, "too_big", "Dosya 60MB sınırından büyük."},
    {{"video unavailable", "not available", "has been removed", "does not exist", "404"},
     "unavailable",
     "İçerik bulunamadı ya da kaldırılmış."},
}};

// The first `n` scalar values of well-formed UTF-8.
std::string first_scalars(std::string_view s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        // A length of 0 counts as one byte, so the loop moves on whatever the bytes are.
        std::size_t len = base::utf8_sequence_length(s, i);
        i += len == 0 ? 1 : len;
        ++count;
    }
    return std::string(s.substr(0, i));
}

}  // namespace

Status validate_link_url(std::string_view url) {
    std::string_view t = base::trim_unicode_whitespace(url);
    if (t.size() > 2048) return fail("bağlantı çok uzun");
    if (!t.starts_with("https://") && !t.starts_with("http://"))
        return fail("bağlantı http:// ya da https:// ile başlamalı");
    // Text that is not UTF-8 gets the same answer as a link with a blank in it.
    auto scalars = base::decode_utf8(t);
    if (!scalars) return fail("bağlantıda boşluk olmamalı");
    for (char32_t c : *scalars)
        if (space_or_control(c)) return fail("bağlantıda boşluk olmamalı");
    if (t.size() < 12) return fail("bağlantı eksik");
    return {};
}

platform::SpawnOptions new_ytdlp_command(const fs::path& exe,
                                         const std::optional<fs::path>& cookies) {
    platform::SpawnOptions o;
    o.argv = {exe.string(), "--ignore-config", "--no-playlist", "--no-warnings",
              "--no-color", "--encoding",      "utf-8"};
    fs::path deno = base::resolve_tools_dir() / "deno";
    std::error_code ec;
    // status follows a link, so a linked runtime counts, and a missing file is simply not regular.
    // The overload with an error code does not throw for either.
    if (fs::is_regular_file(fs::status(deno, ec))) {
        o.argv.push_back("--js-runtimes");
        o.argv.push_back("deno:" + deno.string());
    }
    if (cookies) {
        o.argv.push_back("--cookies");
        o.argv.push_back(cookies->string());
    }
    o.stdin_mode = platform::StdioMode::null;
    o.stdout_mode = platform::StdioMode::capture;
    o.stderr_mode = platform::StdioMode::capture;
    o.new_process_group = true;
    return o;
}

Status validate_cookies_file(const fs::path& path) {
    bool name = name_ok(path.filename().string());
    bool place = false;
    if (path.has_parent_path()) {
        std::error_code ec1, ec2;
        auto temp = base::user_temp_dir();
        if (temp) {
            // Both folders are resolved before they are compared, so a linked folder or a detour
            // through sub/.. still matches. canonical fails for a folder that does not exist,
            // which leaves place false.
            fs::path parent = fs::canonical(path.parent_path(), ec1);
            fs::path wanted = fs::canonical(*temp, ec2);
            place = !ec1 && !ec2 && parent == wanted;
        }
    }
    std::error_code ec;
    bool kind = fs::is_regular_file(fs::status(path, ec));
    if (name && place && kind) return {};
    return fail(std::string(kBadCookies));
}

base::Result<std::optional<fs::path>> check_cookies_param(const std::optional<fs::path>& path) {
    if (!path) return std::optional<fs::path>();
    if (auto st = validate_cookies_file(*path); !st)
        return fail(base::Error(st.error().text()).set_code(static_cast<int>(kInvalidParams)));
    return path;
}

base::Error classify_ytdlp_error(std::string_view tail) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        auto nl = tail.find('\n', start);
        auto line = tail.substr(start, nl == std::string_view::npos ? tail.npos : nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Leaving only after the push gives even an empty tail one line, so front() below is
        // valid.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // The first line with ERROR in capitals wins, so a warning ahead of it that mentions cookies
    // cannot choose the row. Without such a line the first one is used.
    std::string_view chosen = lines.front();
    for (auto l : lines)
        if (l.find("ERROR") != std::string_view::npos) {
            chosen = l;
            break;
        }
    std::string_view trimmed = base::trim_unicode_whitespace(chosen);
    std::string lower = base::to_lower(trimmed);
    for (const auto& row : kRows)
        for (auto p : row.patterns)
            if (!p.empty() && lower.find(p) != std::string::npos)
                return link_error({std::string(row.code), std::string(row.message)});
    // The message is cut from trimmed, not from lower, to keep its capitals. Repeated prefixes go
    // too: ERROR:ERROR:  something new becomes something new.
    std::string_view rest = trimmed;
    while (rest.starts_with("ERROR:")) rest.remove_prefix(6);
    // The limit counts characters, not bytes: 250 times ş is cut to 200 of them, which are 400
    // bytes.
    std::string message = first_scalars(base::trim_unicode_whitespace(rest), 200);
    if (message.empty()) message = "İndirilemedi.";
    base::log_line(
        "indirici: tanınmayan hata (site değişmiş olabilir; onaylı yeni sürüm gelince "
        "kendiliğinden "
        "iner)");
    return link_error({"other", std::move(message)});
}

}  // namespace tulmo::core
