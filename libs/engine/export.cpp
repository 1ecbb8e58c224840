#include "engine/export.h"

#include <array>
#include <system_error>

#include "engine/decode.h"
#include "engine/export_internal.h"
#include "engine/wav.h"

namespace tulmo::engine {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

constexpr std::array<std::string_view, 5> kNames = {"wav", "flac", "ogg", "mp3", "m4a"};

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The destination's extension: after the last '.' of the final component;
// none for "..", a name without a dot, or one whose only dot comes first.
std::optional<std::string> destination_extension(const fs::path& p) {
    std::string name = p.filename().string();
    if (name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Whether writing `destination` would overwrite `source`: the same file when
// both exist (device and inode, so links and other spellings count), else the
// same canonical path.
bool same_file(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (fs::exists(source, ec) && fs::exists(destination, ec)) {
        bool eq = fs::equivalent(source, destination, ec);
        if (!ec) return eq;
    }
    fs::path a = fs::weakly_canonical(fs::absolute(source, ec), ec);
    if (ec) return false;
    fs::path b = fs::weakly_canonical(fs::absolute(destination, ec), ec);
    if (ec) return false;
    return a == b;
}

Status run_branch(const DecodedAudio& audio, ExportFormat format, std::uint32_t kbps,
                  const fs::path& destination) {
    switch (format) {
        case ExportFormat::wav:
            return write_wav_file(audio, destination);
        case ExportFormat::flac:
            return export_flac(audio, destination);
        case ExportFormat::ogg:
            return export_ogg_vorbis(audio, destination, kbps);
        case ExportFormat::mp3:
            return encode_media_foundation(audio, EncodeContainer::mp3, kbps, destination);
        case ExportFormat::m4a:
            return encode_media_foundation(audio, EncodeContainer::m4a, kbps, destination);
    }
    return fail("geçersiz ses biçimi");
}

}  // namespace

std::string_view export_format_name(ExportFormat format) {
    return kNames[static_cast<std::size_t>(format)];
}

std::optional<ExportFormat> parse_export_format(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<ExportFormat>(i);
    return std::nullopt;
}

Result<std::uint64_t> export_audio(const fs::path& source, const fs::path& destination,
                                   ExportFormat format, std::uint32_t kbps) {
    std::string_view want = export_format_name(format);
    auto ext = destination_extension(destination);
    if (!ext || !ascii_iequal(*ext, want)) return fail("hedef dosyanın uzantısı .{} olmalı", want);
    // A branch that fails deletes its destination; were it the source, the
    // user's file would be gone.
    if (same_file(source, destination))
        return fail("hedef dosya kaynak dosyanın kendisi olamaz: {}", destination.string());

    auto decoded = decode_audio_file(source);
    if (!decoded)
        return fail(std::move(decoded).error().context(
            fmt::format("kaynak açılamadı: {}", source.string())));
    DecodedAudio audio = std::move(*decoded);
    if (audio.channels == 0 || audio.samples.size() < audio.channels)
        return fail("kaynakta ses yok");
    if (audio.channels >= 3) audio = TULMO_TRY(export_stereo(audio));

    // The resampling ahead of MP3 and M4A fails before the destination is
    // touched, so it ends the export without the clean-up below.
    if ((format == ExportFormat::mp3 || format == ExportFormat::m4a) &&
        !encode_rate_kept(audio.sample_rate))
        audio = TULMO_TRY(encode_input(audio));

    if (auto st = run_branch(audio, format, kbps, destination); !st) {
        std::error_code ec;
        fs::remove(destination, ec);
        return fail(std::move(st).error());
    }
    std::error_code ec;
    std::uintmax_t size = fs::file_size(destination, ec);
    if (ec) return fail(Error(ec.message()));
    return static_cast<std::uint64_t>(size);
}

}  // namespace tulmo::engine
