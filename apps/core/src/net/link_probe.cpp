/*
 * Asks yt-dlp to describe a link without downloading it, and turns the answer into a LinkInfo or a
 * refusal. probe_link runs the program and gathers its output under a size and a time limit;
 * read_link_description then judges the parsed JSON without any I/O. Playlists, overlong items and
 * live streams are refused with a LinkError.
 */
#include "net/link_probe.h"

#include <cmath>

#include "base/json_write.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/net/service.h"

#include "net/link_error.h"
#include "net/ytdlp_command.h"
#include "net/ytdlp_run.h"
#include "net/ytdlp_tools.h"

namespace tulmo::core {

using base::Error;
using base::fail;
using base::Json;
using base::Result;

namespace {

// Twenty minutes; the refusal message writes its 20 separately, so the two must change together.
constexpr double kLongestSeconds = 1200;
// The most of yt-dlp's description that is read: a description with every
// format and caption of a long video stays well under it.
constexpr std::size_t kDescriptionBytes = 16u << 20;

// A missing member, another type and an empty string all count as absent, so the callers'
// fallbacks cover an empty title too.
std::optional<std::string> text_member(const Json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    const auto& s = it->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<double> number_member(const Json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

Result<LinkInfo> read_link_description(const Json& j, std::string_view url) {
    if (text_member(j, "_type") == std::optional<std::string>("playlist"))
        return fail(link_error(
            {"playlist", "Bu bir oynatma listesi; tek bir video ya da ses bağlantısı ver."}));
    auto duration = number_member(j, "duration");
    // Exactly 1200 s still passes, and so does a description without a duration.
    if (duration && *duration > kLongestSeconds) {
        // Ties to even, as the message has always shown them; a figure no
        // integer holds (1e308 s) is shown as the number it is.
        double minutes = std::nearbyint(*duration / 60.0);
        // For example 1290 s is 21.5 minutes and 1350 s is 22.5; both are shown as 22.
        auto whole = base::integer_from_double<long long>(minutes);
        std::string shown = whole ? std::to_string(*whole) : base::format_f64(minutes);
        return fail(link_error(
            {"too_long", fmt::format("{} dakikadan uzun içerik eklenemez ({} dk).", 20, shown)}));
    }
    if (j.is_object()) {
        auto live = j.find("is_live");
        if (live != j.end() && live->is_boolean() && live->get<bool>())
            return fail(
                link_error({"live", "Canlı yayın indirilemez; yayın bitince tekrar dene."}));
    }
    LinkInfo info;
    info.duration_s = duration;
    info.title = text_member(j, "title").value_or("İndirilen ses");
    info.url =
        text_member(j, "webpage_url").value_or(std::string(base::trim_unicode_whitespace(url)));
    info.uploader = text_member(j, "uploader");
    if (!info.uploader) info.uploader = text_member(j, "channel");
    info.thumbnail = text_member(j, "thumbnail");
    // A thumbnail with another scheme is dropped without refusing the link.
    if (info.thumbnail && !info.thumbnail->starts_with("https://")) info.thumbnail.reset();
    info.site = text_member(j, "extractor_key");
    return info;
}

Result<LinkInfo> probe_link(std::string_view url,
                            const std::optional<std::filesystem::path>& cookies) {
    // Comes first, so that a bad address fails before the program is looked for or started.
    TULMO_CHECK(validate_link_url(url));
    auto exe = TULMO_TRY(ensure_ytdlp(nullptr));
    auto cmd = new_ytdlp_command(exe, cookies);
    // The flat listing spares resolving a playlist's entries, as it is refused anyway. The closing
    // "--" ends the options, so an address beginning with a dash is not read as one.
    for (const char* a : {"--dump-single-json", "--skip-download", "--flat-playlist", "--"})
        cmd.argv.emplace_back(a);
    cmd.argv.emplace_back(base::trim_unicode_whitespace(url));
    auto child = TULMO_TRY(YtdlpChild::start(cmd, kDescriptionBytes));
    // Counted from the program's start; the time spent in ensure_ytdlp is not included.
    auto deadline =
        std::chrono::steady_clock::now() + platform::net::service_limit("ytdlp_probe_ms");
    std::string output;
    for (;;) {
        // The short wait returns control even when the program prints nothing, so the deadline is
        // noticed within about 200 ms.
        auto next = child.next(std::chrono::milliseconds(200));
        if (std::holds_alternative<YtdlpChild::Ended>(next)) break;
        if (auto* line = std::get_if<YtdlpChild::Line>(&next)) {
            // This check keeps output within the limit, so the subtraction cannot wrap: with
            // 16,777,000 bytes gathered, a line of at most 216 still fits.
            if (line->cut || line->text.size() > kDescriptionBytes - output.size()) {
                child.stop();
                return fail(Error("indirici yanıtı okunamadı",
                                  fmt::format("{} MiB'tan uzun", kDescriptionBytes >> 20)));
            }
            output += line->text;
        }
        // Checked after lines as well as after silence, so steady printing cannot outlast the
        // limit. A program that has ended leaves the loop before this.
        if (std::chrono::steady_clock::now() > deadline) {
            child.stop();
            return fail("indirme çok uzun sürdü, durduruldu");
        }
    }
    auto [status, tail] = TULMO_TRY(child.finish());
    // The exit status goes first: after a failure the output may be no JSON, and the tail holds
    // the reason.
    if (status != 0) return fail(classify_ytdlp_error(tail));
    auto description = base::parse_json(output);
    if (!description) return fail(Error("indirici yanıtı okunamadı", description.error().text()));
    return read_link_description(*description, url);
}

}  // namespace tulmo::core
