// tulmo-devtool resample <in.f32le> <channels> <from> <to> <out>: converts raw
// interleaved 32-bit little-endian floats from one rate to another with the
// engine's resampler and writes the same raw form. The frame counts go to
// standard error.

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "engine/convert.h"

#include "commands.h"

namespace tulmo::devtool {

namespace {

using base::fail;
using base::Result;
using base::Status;

static_assert(std::endian::native == std::endian::little, "raw f32le is read in place");

template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

Result<std::vector<float>> read_f32le(const std::filesystem::path& path) {
    // Straight into the samples in one read: the file's size is known.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail("{} okunamadı", path.string());
    const std::streamoff size = in.tellg();
    if (size < 0) return fail("{} okunamadı", path.string());
    const auto bytes = static_cast<std::size_t>(size);
    if (bytes % sizeof(float) != 0) {
        return fail("{}: {} bayt, 4 baytlık örneklere bölünmüyor", path.string(), bytes);
    }
    std::vector<float> samples(bytes / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(bytes));
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes))
        return fail("{} okunamadı", path.string());
    return samples;
}

// Written under a temporary name and renamed, so a failed run leaves no
// half-written output behind.
Status write_f32le(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::filesystem::path part = path;
    part += ".part";
    std::error_code ec;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  std::streamsize(samples.size() * sizeof(float)));
        out.flush();
        if (!out) {
            std::filesystem::remove(part, ec);
            return fail("{} yazılamadı", path.string());
        }
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return fail("{} yazılamadı", path.string());
    }
    return {};
}

}  // namespace

int cmd_resample(Args args) {
    constexpr std::string_view kUsage = "resample <in.f32le> <channels> <from> <to> <out>";
    if (args.size() != 5) return usage(kUsage);
    std::uint16_t channels = 0;
    std::uint32_t from = 0, to = 0;
    if (!parse_number(args[1], channels) || channels < 1 || channels > 8 ||
        !parse_number(args[2], from) || !parse_number(args[3], to)) {
        return usage(kUsage);
    }

    auto samples = read_f32le(std::filesystem::path(args[0]));
    if (!samples) return report(samples.error());
    engine::DecodedAudio in;
    in.samples = std::move(*samples);
    in.sample_rate = from;
    in.channels = channels;
    auto out = engine::resample_audio(in, to);
    if (!out) return report(out.error());
    if (auto w = write_f32le(std::filesystem::path(args[4]), out->samples); !w) {
        return report(w.error());
    }
    std::fprintf(stderr, "%zu kare (%u Hz) -> %zu kare (%u Hz), %u kanal\n", in.frames(), from,
                 out->frames(), to, unsigned(channels));
    return 0;
}

}  // namespace tulmo::devtool
