// The decoder child's side: wait to be jailed, decode with every decoder
// FFmpeg has, write the output file, exit.

#include "engine/mf_child.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/folders.h"
#include "engine/decode.h"
#include "engine/decode_ffmpeg.h"
#include "engine/mf_child_internal.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Result;

namespace {

// How the child waits for its jail: 100 checks 20 ms apart, about 2 s. The
// parent applies the jail before the child's first instruction, so one check
// normally suffices; the wait covers a parent that jails after starting.
constexpr int kJailChecks = 100;
constexpr auto kJailCheckPause = std::chrono::milliseconds(20);

Error fferr(const char* text, int err) { return Error(text, ff::error_text(err)); }

// Hands every converted frame to append_mf_samples at the fixed output format,
// resampling if a stream changes its format midway (the output type of the
// reader is fixed once it is set).
class FloatReader {
  public:
    FloatReader(std::uint32_t rate, const AVChannelLayout& layout, std::uint64_t cap)
        : m_rate(rate), m_cap(cap) {
        av_channel_layout_copy(&m_layout, &layout);
        if (m_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            int n = m_layout.nb_channels;
            av_channel_layout_uninit(&m_layout);
            av_channel_layout_default(&m_layout, n);
        }
    }
    ~FloatReader() { av_channel_layout_uninit(&m_layout); }
    FloatReader(const FloatReader&) = delete;
    FloatReader& operator=(const FloatReader&) = delete;

    base::Status add(const AVFrame* in) {
        if (!m_out) m_out.reset(av_frame_alloc());
        if (!m_swr) m_swr.reset(swr_alloc());
        if (!m_out || !m_swr) return fail(kTextNoMemory);
        prepare_out();
        int err = swr_convert_frame(m_swr.get(), m_out.get(), in);
        if (err == AVERROR_INPUT_CHANGED) {
            // The old tail is lost; a format change midway is rare enough.
            swr_close(m_swr.get());
            av_frame_unref(m_out.get());
            prepare_out();
            err = swr_config_frame(m_swr.get(), m_out.get(), in);
            if (err >= 0) err = swr_convert_frame(m_swr.get(), m_out.get(), in);
        }
        if (err < 0) return fail(Error(ff::error_text(err)));
        return take();
    }

    base::Status finish() {
        if (!m_swr || !swr_is_initialized(m_swr.get())) return {};
        prepare_out();
        int err = swr_convert_frame(m_swr.get(), m_out.get(), nullptr);
        if (err < 0) return fail(Error(ff::error_text(err)));
        return take();
    }

    std::vector<float> samples;

  private:
    void prepare_out() {
        av_frame_unref(m_out.get());
        m_out->format = AV_SAMPLE_FMT_FLT;
        m_out->sample_rate = static_cast<int>(m_rate);
        av_channel_layout_copy(&m_out->ch_layout, &m_layout);
    }
    base::Status take() {
        std::size_t bytes = static_cast<std::size_t>(std::max(m_out->nb_samples, 0)) *
                            static_cast<std::size_t>(m_layout.nb_channels) * sizeof(float);
        auto st =
            append_mf_samples(bytes ? m_out->data[0] : nullptr, bytes,
                              static_cast<std::uint32_t>(m_layout.nb_channels), m_cap, samples);
        av_frame_unref(m_out.get());
        return st;
    }

    std::uint32_t m_rate;
    AVChannelLayout m_layout{};
    std::uint64_t m_cap;
    ff::FramePtr m_out;
    ff::SwrPtr m_swr;
};

}  // namespace

Result<DecodedAudio> mf_decode_file(const std::filesystem::path& path) {
    auto file = FileSource::open(path);
    if (!file) return fail(std::move(file).error().context("FFmpeg dosyayı açamadı"));
    ff::AvioPtr io = ff::open_avio(*file);
    if (!io) return fail(fferr("FFmpeg dosyayı açamadı", AVERROR(ENOMEM)));
    auto hint = extension_hint(path);
    ff::FormatPtr fmt;
    int err = ff::open_container(
        io.get(), hint ? std::optional<std::string_view>(*hint) : std::nullopt, nullptr, fmt);
    if (err < 0) return fail(fferr("FFmpeg dosyayı açamadı", err));
    if ((err = avformat_find_stream_info(fmt.get(), nullptr)) < 0)
        return fail(fferr("FFmpeg dosyayı açamadı", err));

    int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return fail(fferr("ses izi yok", index));
    AVStream* stream = fmt->streams[index];
    const AVCodec* dec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!dec) return fail(fferr("FFmpeg bu sesi çözemiyor", AVERROR_DECODER_NOT_FOUND));
    ff::CodecPtr codec(avcodec_alloc_context3(dec));
    if (!codec) return fail(fferr("FFmpeg bu sesi çözemiyor", AVERROR(ENOMEM)));
    if ((err = avcodec_parameters_to_context(codec.get(), stream->codecpar)) < 0 ||
        (codec->pkt_timebase = stream->time_base, err = avcodec_open2(codec.get(), dec, nullptr)) <
            0)
        return fail(fferr("FFmpeg bu sesi çözemiyor", err));

    auto rate = static_cast<std::uint32_t>(std::max(codec->sample_rate, 0));
    auto channels = static_cast<std::uint32_t>(std::max(codec->ch_layout.nb_channels, 0));
    if (rate < 1 || rate > kDecodeMaxRate || channels < 1 || channels > kDecodeMaxChannels)
        return fail(unsupported_layout_text(rate, channels));
    FloatReader out(rate, codec->ch_layout,
                    static_cast<std::uint64_t>(rate) * channels * kDecodeMaxSeconds);

    TULMO_CHECK(ff::decode_packets(
        fmt.get(), codec.get(), index, [&](const AVFrame* frame) { return out.add(frame); },
        nullptr, nullptr));
    TULMO_CHECK(out.finish());

    DecodedAudio audio;
    audio.samples = std::move(out.samples);
    audio.sample_rate = rate;
    audio.channels = static_cast<std::uint16_t>(channels);
    return audio;
}

std::optional<int> run_mf_decoder_child_with(int argc, char** argv, bool (*jailed)()) {
    if (argc < 2 || std::strcmp(argv[1], "--mf-decode") != 0) return std::nullopt;
    if (argc != 4) return kMfExitUsage;
    bool in_job = false;
    for (int i = 0; i < kJailChecks && !in_job; ++i) {
        in_job = jailed();
        if (!in_job) std::this_thread::sleep_for(kJailCheckPause);
    }
    if (!in_job) return kMfExitNotJailed;
#ifdef TULMO_TEST_HOOKS
    // Faults for the parent's tests: a child that never ends, one that
    // crashes (the default action of SIGSEGV, whatever handler is set), or
    // one that waits "slow:<ms>" before it decodes.
    if (auto fault = base::env_var("TULMO_MF_TEST_FAULT")) {
        if (*fault == "hang")
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        if (fault->starts_with("slow:")) {
            int ms = 0;
            const char* digits = fault->data() + 5;
            std::from_chars(digits, fault->data() + fault->size(), ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        if (*fault == "crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
    }
#endif

    auto audio = mf_decode_file(argv[2]);
    if (!write_mf_output(argv[3], audio)) return kMfExitFailed;
    return audio ? kMfExitDecoded : kMfExitFailed;
}

}  // namespace tulmo::engine
