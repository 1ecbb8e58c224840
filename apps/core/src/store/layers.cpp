/*
 * Creates the folder and files of a recording's layers, loads them into one common shape and mixes
 * them. load_layers gives stereo buffers of equal rate and length in list order, and sum_layers
 * relies on that order to pair each buffer with its layer's gain and mute. The limiter runs once,
 * over the finished sum. Writing back goes through replace_layer_file, which checks the path
 * before it touches the disk.
 */
#include "store/layers.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/folders.h"
#include "engine/convert.h"
#include "engine/decode.h"
#include "engine/mixer.h"
#include "engine/wav.h"

#include "store/sound_store.h"

namespace fs = std::filesystem;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;
using engine::DecodedAudio;

namespace {

// Any kind other than "mic" gets the headphone label, unknown ones included.
std::string_view layer_label(const Layer& l) { return l.kind == "mic" ? "mikrofon" : "kulaklık"; }

void remove_quietly(const fs::path& p) {
    // The error is dropped because callers clean up while already returning a more useful one.
    std::error_code ec;
    fs::remove(p, ec);
}

// The peak limiter over interleaved stereo: instant attack, an 80 ms release.
void limit_peaks(std::vector<float>& s, std::uint32_t rate) {
    // The share of the gap to the target that is left after one frame. At 48000 Hz, 0.08 s is 3840
    // frames, so it is e^(-1/3840), about 0.99974. The lower bound of 1 keeps a rate of 0 from
    // dividing by zero.
    const float release = std::exp(-1.0f / std::max(0.08f * static_cast<float>(rate), 1.0f));
    float gain = 1.0f;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        // One gain for both sides keeps the stereo image in place. fmax passes over a NaN on one
        // side and takes the other side's level.
        float peak = std::fmax(std::fabs(s[i]), std::fabs(s[i + 1]));
        float target = peak > engine::kLimiterCeiling ? engine::kLimiterCeiling / peak : 1.0f;
        // Falling gain applies at once, so this very frame already meets the ceiling; rising gain
        // closes only a small part of the gap per frame.
        if (target < gain)
            gain = target;
        else
            gain += (target - gain) * (1.0f - release);
        s[i] *= gain;
        s[i + 1] *= gain;
    }
}

}  // namespace

Result<fs::path> new_layer_folder(std::int64_t sound_id) {
    const fs::path base = base::resolve_data_dir() / "layers";
    const std::int64_t ms = base::now_ms();
    for (int n = 0; n <= 99; ++n) {
        std::string name =
            n == 0 ? fmt::format("{}-{}", sound_id, ms) : fmt::format("{}-{}-{}", sound_id, ms, n);
        fs::path candidate = base / name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        base::create_dirs_0700(base);
        ec.clear();
        fs::create_directories(candidate, ec);
        if (!ec) fs::permissions(candidate, fs::perms::owner_all, ec);
        // Covers both steps: the permissions are set only if the folder was created, and either
        // failure ends the search instead of trying another suffix.
        if (ec)
            return base::fail(Error(fmt::format("katman klasörü açılamadı: {}", candidate.string()),
                                    ec.message()));
        return candidate;
    }
    return base::fail("katman klasörü oluşturulamadı");
}

Result<std::vector<Layer>> write_recording_layers(const fs::path& folder,
                                                  const DecodedAudio& output,
                                                  const DecodedAudio& mic) {
    std::vector<Layer> layers;
    const std::pair<const char*, const DecodedAudio*> tracks[] = {{"output", &output},
                                                                  {"mic", &mic}};
    for (std::int64_t idx = 0; idx < 2; ++idx) {
        const auto& [kind, audio] = tracks[idx];
        fs::path file = folder / fmt::format("{}.wav", kind);
        // Each track keeps its own rate and channel count on disk; load_layers evens them out
        // later.
        TULMO_CHECK(engine::write_wav_file(*audio, file));
        layers.push_back(Layer{idx, kind, file.string(), 0.0, false});
    }
    return layers;
}

Result<std::vector<DecodedAudio>> load_layers(const std::vector<Layer>& layers) {
    if (layers.empty()) return base::fail("katman yok");
    std::vector<DecodedAudio> buffers;
    buffers.reserve(layers.size());
    for (const Layer& l : layers) {
        auto audio = engine::decode_audio_file(l.path);
        if (!audio)
            return base::fail(std::move(audio).error().context(
                fmt::format("{} katmanı açılamadı", layer_label(l))));
        buffers.push_back(std::move(*audio));
    }
    // The first layer sets the rate for all. A rate of 0 is taken as 1, so the resampler is not
    // asked for a rate of 0.
    const std::uint32_t rate = buffers[0].sample_rate ? buffers[0].sample_rate : 1;
    std::size_t longest = 0;
    for (auto& b : buffers) {
        // A buffer already in the target format is left untouched; others become stereo first and
        // are then resampled.
        if (b.sample_rate != rate || b.channels != 2) {
            DecodedAudio stereo = engine::convert_channels(b, 2);
            b = TULMO_TRY(engine::resample_audio(stereo, rate));
        }
        longest = std::max(longest, b.samples.size());
    }
    // Lengths count samples, two per frame. With layers of 4800 and 9600 frames, the first grows
    // from 9600 to 19200 samples.
    for (auto& b : buffers) b.samples.resize(longest, 0.0f);
    return buffers;
}

float db_to_gain(double gain_db, bool muted) {
    if (muted) return 0.0f;
    // For example, -6 dB gives 10^(-0.3), about 0.501, and +12 dB about 3.98.
    return std::pow(10.0f, static_cast<float>(gain_db) / 20.0f);
}

DecodedAudio sum_layers(const std::vector<Layer>& layers,
                        const std::vector<DecodedAudio>& buffers) {
    DecodedAudio out;
    out.channels = 2;
    if (buffers.empty()) {
        out.sample_rate = engine::kMixRate;
        return out;
    }
    out.sample_rate = buffers[0].sample_rate;
    std::size_t len = 0;
    for (const auto& b : buffers) len = std::max(len, b.samples.size());
    out.samples.assign(len, 0.0f);
    // Pairs by position, not by idx, and stops at the shorter list.
    for (std::size_t i = 0; i < buffers.size() && i < layers.size(); ++i) {
        if (layers[i].muted) continue;
        float g = db_to_gain(layers[i].gain_db, false);
        // A very low level, such as -1000 dB, underflows to 0 in a float. Skipping it saves the
        // loop and keeps an infinite sample times 0 from putting NaN into the mix.
        if (g == 0.0f) continue;
        const auto& src = buffers[i].samples;
        for (std::size_t j = 0; j < src.size() && j < len; ++j) out.samples[j] += src[j] * g;
    }
    // Must come after all layers are added: two layers peaking at 1.0 each reach 2.0 only in the
    // sum.
    limit_peaks(out.samples, out.sample_rate);
    return out;
}

Result<DecodedAudio> mix_layers(const std::vector<Layer>& layers) {
    auto buffers = TULMO_TRY(load_layers(layers));
    return sum_layers(layers, buffers);
}

Status check_layer_file(const fs::path& path) {
    if (!is_layer_file(path))
        return base::fail(fmt::format("katman dosyası katman klasöründe değil: {}", path.string()));
    return {};
}

Status replace_layer_file(const DecodedAudio& audio, const fs::path& path) {
    TULMO_CHECK(check_layer_file(path));
    fs::path tmp = path;
    // Turns output.wav into output.tulmo-tmp.wav in the same folder, so the rename stays within
    // one file system.
    tmp.replace_extension("tulmo-tmp.wav");
    if (auto w = engine::write_wav_file(audio, tmp); !w) {
        // A failed write may leave part of a file behind.
        remove_quietly(tmp);
        return w;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        remove_quietly(tmp);
        return base::fail(Error("katman yerine konamadı", ec.message()));
    }
    return {};
}

}  // namespace tulmo::core
