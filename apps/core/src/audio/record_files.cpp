// The recorder's file naming and the audible-range cut of saved recordings.

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.h"

#include "audio/record.h"

namespace fs = std::filesystem;

namespace tulmo::core {

namespace {

// Characters a Windows file name cannot hold become '_', so that names stay
// the same on every system; NUL too, which no file name here can hold.
bool is_refused_name_char(char c) {
    switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '\0':
            return true;
        default:
            return false;
    }
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim_name(const std::string& s) {
    // The name is valid UTF-8 here (the pipe only carries valid text); an
    // ill-formed one is cleaned first so that trimming works on scalars.
    const std::u32string chars = base::decode_utf8(base::sanitize_utf8(s)).value_or(U"");
    std::size_t b = 0, e = chars.size();
    while (b < e && is_white_space(chars[b])) ++b;
    while (e > b && is_white_space(chars[e - 1])) --e;
    while (b < e && chars[b] == U'.') ++b;
    while (e > b && chars[e - 1] == U'.') --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) base::append_utf8(out, chars[i]);
    return out;
}

}  // namespace

base::Result<fs::path> Recorder::unique_recording_path(std::string_view name) {
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec)
        return base::fail(
            base::Error(fmt::format("klasör açılamadı: {}", m_folder.string()), ec.message()));
    std::string cleaned(name);
    for (char& c : cleaned)
        if (is_refused_name_char(c)) c = '_';
    std::string base_name = trim_name(cleaned);
    if (base_name.empty()) base_name = "Kayıt";
    for (int i = 0; i < 1000; ++i) {
        const std::string file =
            i == 0 ? fmt::format("{}.wav", base_name) : fmt::format("{} ({}).wav", base_name, i);
        const fs::path candidate = m_folder / file;
        // lstat: a dangling link is taken, never written through.
        std::error_code st;
        (void)fs::symlink_status(candidate, st);
        if (st) return candidate;
    }
    return base::fail("aynı adda çok fazla kayıt var");
}

std::pair<std::size_t, std::size_t> find_audible_range(const engine::DecodedAudio& audio,
                                                       float threshold, double margin_ms) {
    const std::size_t ch = audio.channels;
    if (ch == 0 || audio.samples.size() < ch) return {0, 0};
    const std::size_t frames = audio.samples.size() / ch;
    const auto audible = [&](std::size_t f) {
        for (std::size_t c = 0; c < ch; ++c)
            if (std::fabs(audio.samples[f * ch + c]) >= threshold) return true;  // NaN: false
        return false;
    };
    std::size_t first = 0;
    while (first < frames && !audible(first)) ++first;
    if (first == frames) return {0, frames};
    std::size_t last = frames - 1;
    while (!audible(last)) --last;
    // Truncated and saturated to an unsigned count (NaN and negatives give 0).
    const double m = double(audio.sample_rate) * margin_ms / 1000.0;
    std::size_t margin = 0;
    if (m >= 18446744073709551615.0)
        margin = SIZE_MAX;
    else if (m > 0.0)
        margin = std::size_t(m);
    const std::size_t start = first > margin ? first - margin : 0;
    const std::size_t end = margin >= frames - last - 1 ? frames : last + 1 + margin;
    return {start, end};
}

}  // namespace tulmo::core
