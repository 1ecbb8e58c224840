/*
 * Runs one resample job from start to end and returns its exit code. The five words are checked
 * first, then the input file becomes a vector of floats, the engine converts it, and the result
 * goes to disk. Each step runs only if the one before it succeeded, so the output path is not
 * touched until there is a finished result to write. Wrong words end with 2, a failed read,
 * conversion or write with 1, and each failure prints its own message to standard error.
 */
#include "resample_cmd.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "engine/convert.h"

namespace tulmo::devtool {

namespace {

using base::fail;
using base::Result;
using base::Status;

// The bytes are copied into floats without swapping, so the build must stop on a big-endian
// machine.
static_assert(std::endian::native == std::endian::little, "raw f32le is read in place");

// The whole word must be the number: "48000x" stops the parse before the end and is refused, and
// so is an empty word. The width of T sets the range, so 70000 fails for a 16-bit channel count.
template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

Result<std::vector<float>> read_f32le(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("{} okunamadı", path.string());
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("{} okunamadı", path.string());
    // A partial last sample is refused rather than dropped: 10 bytes leave a remainder of 2.
    if (bytes.size() % sizeof(float) != 0) {
        return fail("{}: {} bayt, 4 baytlık örneklere bölünmüyor", path.string(), bytes.size());
    }
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
}

// Written under a temporary name and renamed, so a failed run leaves no
// half-written output behind.
Status write_f32le(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::filesystem::path part = path;
    // The temporary file sits beside the target, so the rename stays within one directory.
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  std::streamsize(samples.size() * sizeof(float)));
        // Buffered bytes may fail only when they are pushed out, so the flush has to come before
        // the state check.
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            return fail("{} yazılamadı", path.string());
        }
    }
    // The inner block has closed the stream by now; renaming earlier would move a file that is
    // still open.
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return fail("{} yazılamadı", path.string());
    }
    return {};
}

}  // namespace

int run_resample(std::span<const std::string_view> args) {
    if (args.size() != 5) {
        std::fputs(
            "kullanım: tulmo-devtool resample <in.f32le> <kanal> <kaynak Hz> <hedef Hz> <out>\n",
            stderr);
        return 2;
    }
    std::uint16_t channels = 0;
    std::uint32_t from = 0, to = 0;
    if (!parse_number(args[1], channels) || channels < 1 || channels > 8) {
        fmt::print(stderr, "geçersiz kanal sayısı: {}\n", args[1]);
        return 2;
    }
    if (!parse_number(args[2], from) || !parse_number(args[3], to)) {
        fmt::print(stderr, "geçersiz örnekleme hızı: {} → {}\n", args[2], args[3]);
        return 2;
    }

    auto samples = read_f32le(std::filesystem::path(args[0]));
    if (!samples) {
        fmt::print(stderr, "Hata: {}\n", samples.error().text());
        return 1;
    }
    engine::DecodedAudio in;
    in.samples = std::move(*samples);
    in.sample_rate = from;
    in.channels = channels;
    auto out = engine::resample_audio(in, to);
    if (!out) {
        fmt::print(stderr, "Hata: {}\n", out.error().text());
        return 1;
    }
    if (auto w = write_f32le(std::filesystem::path(args[4]), out->samples); !w) {
        fmt::print(stderr, "Hata: {}\n", w.error().text());
        return 1;
    }
    fmt::print(stderr, "{} kare ({} Hz) → {} kare ({} Hz), {} kanal\n", in.frames(), from,
               out->frames(), to, channels);
    return 0;
}

}  // namespace tulmo::devtool
