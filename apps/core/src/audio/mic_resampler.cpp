/*
 * Converts the mixer's stereo blocks in two stages that share the object's buffers. The create
 * step sizes every buffer once. Each block is first laid out in the target channels in m_staging;
 * without a converter that buffer is the answer. Otherwise the samples are split per channel,
 * gathered until the converter has a full chunk, converted and interleaved again. Input left over
 * from a chunk carries over to the next call, so blocks must arrive in stream order.
 */
#include "audio/mic_resampler.h"

#include <algorithm>

namespace tulmo::core {

base::Result<MicResampler> MicResampler::create(std::uint32_t rate, std::uint32_t channels) {
    if (rate == 0 || channels == 0) {
        return base::fail("geçersiz APO formatı {} Hz / {} kanal", rate, channels);
    }
    MicResampler r;
    r.m_rate = rate;
    r.m_channels = channels;
    r.m_staging.assign(std::size_t(channels) * kMicBlockFrames, 0.0f);
    // At the mixer's own rate m_converter stays empty, and the later calls test exactly that to
    // skip the second stage.
    if (rate == kMicMixRate) return r;

    auto converter = engine::FftResampler::create(kMicMixRate, rate, kMicBlockFrames, channels);
    if (!converter) {
        return base::fail(
            std::move(converter).error().context(fmt::format("48000 → {} Hz örnekleyici", rate)));
    }
    r.m_converter = std::move(*converter);
    const std::size_t in = r.m_converter->input_frames();
    const std::size_t out = r.m_converter->output_frames();
    // A chunk is at least one block long, so the collected frames (below one
    // chunk) plus one block never reach two chunks.
    r.m_input.assign(channels, std::vector<float>(in + kMicBlockFrames, 0.0f));
    r.m_output.assign(channels, std::vector<float>(out, 0.0f));
    r.m_in_ptrs.resize(channels);
    r.m_out_ptrs.resize(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        // Moving the vectors keeps their heap storage in place, so these pointers survive the
        // return of r. Resizing a channel's buffer later would leave them dangling.
        r.m_in_ptrs[c] = r.m_input[c].data();
        r.m_out_ptrs[c] = r.m_output[c].data();
    }
    r.m_interleaved.assign(out * channels, 0.0f);
    return r;
}

base::Result<std::span<const float>> MicResampler::resample_block(std::span<const float> block) {
    const std::size_t ch = m_channels;
    std::size_t frames;
    if (ch == 2) {
        if (block.size() != m_staging.size()) return base::fail("giriş boyutu");
        std::copy(block.begin(), block.end(), m_staging.begin());
        frames = kMicBlockFrames;
    } else {
        // Unlike the stereo path, a short block is accepted here: 100 samples give 50 frames. With
        // a converter the check below still refuses it.
        frames = std::min(m_staging.size() / ch, block.size() / 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const float mono = (block[2 * i] + block[2 * i + 1]) * 0.5f;
            std::fill_n(m_staging.begin() + std::ptrdiff_t(i * ch), ch, mono);
        }
    }
    if (!m_converter) return std::span<const float>(m_staging.data(), frames * ch);

    if (frames != kMicBlockFrames) return base::fail("giriş boyutu");
    for (std::size_t c = 0; c < ch; ++c) {
        float* dst = m_input[c].data() + m_input_frames;
        for (std::size_t i = 0; i < frames; ++i) dst[i] = m_staging[i * ch + c];
    }
    m_input_frames += frames;
    const std::size_t chunk_in = m_converter->input_frames();
    // An empty span is a success that means "nothing yet".
    if (m_input_frames < chunk_in) return std::span<const float>();

    const std::size_t produced = m_converter->output_frames();
    if (produced * ch > m_interleaved.size()) return base::fail("çıkış boyutu");
    m_converter->process(m_in_ptrs, m_out_ptrs);
    // One chunk per call is enough, as less than a chunk remains. At 22050 Hz (640 in) the count
    // goes 480, 960 leaving 320, 800 leaving 160, then 640 leaving 0.
    const std::size_t left = m_input_frames - chunk_in;
    for (std::size_t c = 0; c < ch; ++c) {
        std::copy_n(m_input[c].begin() + std::ptrdiff_t(chunk_in), left, m_input[c].begin());
    }
    m_input_frames = left;
    for (std::size_t i = 0; i < produced; ++i) {
        for (std::size_t c = 0; c < ch; ++c) m_interleaved[i * ch + c] = m_output[c][i];
    }
    return std::span<const float>(m_interleaved.data(), produced * ch);
}

void MicResampler::reset() {
    if (!m_converter) return;
    m_converter->reset();
    // Clearing the count is enough: new blocks overwrite the old samples before a chunk is full.
    m_input_frames = 0;
}

base::Result<MicResampler> mic_resampler_new(std::uint32_t rate, std::uint32_t channels) {
    return MicResampler::create(rate, channels);
}

base::Result<std::span<const float>> resample_block(MicResampler& resampler,
                                                    std::span<const float> block) {
    return resampler.resample_block(block);
}

}  // namespace tulmo::core
