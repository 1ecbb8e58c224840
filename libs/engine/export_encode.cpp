// Export's MP3 and M4A branch: LAME for MP3, FFmpeg's AAC encoder in an
// MPEG-4 file for M4A, both fed 16-bit samples at 44100 or 48000 Hz.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <lame/lame.h>

#include "engine/decode_ffmpeg.h"
#include "engine/export.h"
#include "engine/wav.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Status;

// The output holds two bytes for each sample, low byte first whatever the machine's own order,
// because the bytes are split by shifts. An empty span gives an empty vector.
std::vector<std::uint8_t> samples_to_i16(std::span<const float> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through an unsigned value keeps the bit pattern of negative samples: -32767
        // becomes 0x8001 and is stored as 01 80.
        auto v = static_cast<std::uint16_t>(sample_to_i16(samples[i]));
        out[2 * i] = static_cast<std::uint8_t>(v);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

bool encode_rate_kept(std::uint32_t rate) { return rate == 44100 || rate == 48000; }

// MP3 is only limited here, so a value between two valid rates, such as 150, passes and is refused
// later by encode_mp3. M4A always ends on one of the four steps: 0 gives 96 and 256 gives 192.
std::uint32_t encode_bitrate(EncodeContainer container, std::uint32_t kbps) {
    if (container == EncodeContainer::mp3) return std::clamp<std::uint32_t>(kbps, 64, 320);
    static constexpr std::array<std::uint32_t, 4> kSteps = {96, 128, 160, 192};
    std::uint32_t best = kSteps[0];
    for (std::uint32_t s : kSteps) {
        // The larger value comes first in the subtraction, since an unsigned difference would
        // otherwise wrap to a huge distance. For 144 both 128 and 160 are 16 away, and the step
        // found first stays.
        auto d = [&](std::uint32_t v) { return v > kbps ? v - kbps : kbps - v; };
        if (d(s) < d(best)) best = s;  // strict: a tie keeps the lower step
    }
    return best;
}

namespace {

const char* container_name(EncodeContainer c) { return c == EncodeContainer::mp3 ? "MP3" : "M4A"; }

Error refused(EncodeContainer c, std::uint32_t kbps, std::uint32_t rate, std::string why) {
    return Error(fmt::format("kodlayıcı bu ayarlarla {} kodlayamıyor ({} kbps, {} Hz): {}",
                             container_name(c), kbps, rate, why));
}

// A failed stdio call may leave errno at 0; EIO then stands in, so the message never reports
// success.
Error system_error() { return Error(base::errno_text(errno ? errno : EIO)); }

// One encoder input chunk: 100 ms of audio, the rhythm the encoders are fed in.
std::size_t chunk_frames(std::uint32_t rate) { return std::max<std::size_t>(rate / 10, 1); }

// ---- MP3 ----

struct LameCloser {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The MPEG-1 Layer III bit rates (44100 and 48000 Hz are MPEG-1 rates). LAME
// would silently round any other value; the file is to have the rate asked
// for, so others are refused.
bool mp3_rate_valid(std::uint32_t kbps) {
    static constexpr std::array<std::uint32_t, 14> kRates = {32,  40,  48,  56,  64,  80,  96,
                                                             112, 128, 160, 192, 224, 256, 320};
    return std::find(kRates.begin(), kRates.end(), kbps) != kRates.end();
}

// Expects one or two channels at 44100 or 48000 Hz, as encode_media_foundation prepares them. The
// destination is created before the settings are checked, so even a refused bit rate leaves an
// empty file for the caller to delete.
Status encode_mp3(const DecodedAudio& audio, std::uint32_t kbps,
                  const std::filesystem::path& destination) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(destination.c_str(), "wbe"));
    if (!file) return fail(base::errno_error("hedef dosya açılamadı", errno));
    std::unique_ptr<lame_global_flags, LameCloser> gf(lame_init());
    if (!gf) return fail(Error("kodlayıcı başlatılamadı", "lame_init failed"));
    const int channels = audio.channels;
    const auto rate = static_cast<int>(audio.sample_rate);
    if (!mp3_rate_valid(kbps))
        return fail(refused(EncodeContainer::mp3, kbps, audio.sample_rate,
                            "LAME: not an MPEG-1 Layer III bit rate"));
    // Input and output rate are both set to the same value; with the output rate left open LAME
    // may choose a lower one for a small bit rate and resample.
    lame_set_in_samplerate(gf.get(), rate);
    lame_set_out_samplerate(gf.get(), rate);
    lame_set_num_channels(gf.get(), channels);
    lame_set_mode(gf.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), static_cast<int>(kbps));
    // This fixes the settings made above, so it must follow all the setters and come before the
    // first encode call.
    if (lame_init_params(gf.get()) < 0)
        return fail(refused(EncodeContainer::mp3, kbps, audio.sample_rate,
                            "LAME: lame_init_params failed"));

    const std::size_t step = chunk_frames(audio.sample_rate);
    const std::size_t frames = audio.frames();
    std::vector<short> pcm;
    // LAME's stated worst case for one call is 1.25 times the samples plus 7200 bytes. At 44100 Hz
    // a chunk is 4410 frames, which gives 5512 + 7200 = 12712 bytes; the 7200 alone are what the
    // final flush needs.
    std::vector<unsigned char> mp3(step * 5 / 4 + 7200);
    // Takes the return value of a LAME call: negative is an error code, otherwise it is the number
    // of bytes now in `mp3`. Zero is normal, as LAME holds samples back until a frame is full, and
    // then nothing is written.
    auto write = [&](int n) -> Status {
        if (n < 0) return fail(Error(fmt::format("LAME: encoding failed ({})", n)));
        if (std::fwrite(mp3.data(), 1, static_cast<std::size_t>(n), file.get()) !=
            static_cast<std::size_t>(n))
            return fail(system_error());
        return {};
    };
    for (std::size_t f = 0; f < frames; f += step) {
        std::size_t n = std::min(step, frames - f);
        pcm.resize(n * channels);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = sample_to_i16(audio.samples[f * channels + i]);
        // The interleaved call reads pairs of samples, so mono takes the planar one with the same
        // buffer for both sides. The count is in frames, not in single samples.
        int got = channels == 2
                      ? lame_encode_buffer_interleaved(gf.get(), pcm.data(), static_cast<int>(n),
                                                       mp3.data(), static_cast<int>(mp3.size()))
                      : lame_encode_buffer(gf.get(), pcm.data(), pcm.data(), static_cast<int>(n),
                                           mp3.data(), static_cast<int>(mp3.size()));
        TULMO_CHECK(write(got));
    }

    // Finishing: the last frames, then the LAME tag (the encoder delay and
    // padding, so players cut them) over the placeholder frame at the start.
    auto finish = [&]() -> Status {
        // Must come before the tag is fetched, because the tag describes the whole stream,
        // including these last frames.
        TULMO_CHECK(write(lame_encode_flush(gf.get(), mp3.data(), static_cast<int>(mp3.size()))));
        std::size_t tag = lame_get_lametag_frame(gf.get(), mp3.data(), mp3.size());
        // A result larger than the buffer is the size LAME would have needed and means that
        // nothing was stored; zero means there is no tag. In both cases the placeholder stays as
        // it is.
        if (tag > 0 && tag <= mp3.size()) {
            if (std::fseek(file.get(), 0, SEEK_SET) != 0) return fail(system_error());
            TULMO_CHECK(write(static_cast<int>(tag)));
        }
        if (std::fflush(file.get()) != 0) return fail(system_error());
        // The pointer is released first because fclose ends the stream even when it fails, and the
        // deleter would close it a second time. Its result counts: buffered data may meet a full
        // disk only here.
        if (std::fclose(file.release()) != 0) return fail(system_error());
        return {};
    };
    if (auto st = finish(); !st) return fail(std::move(st).error().context("dosya tamamlanamadı"));
    return {};
}

// ---- M4A ----

struct IoCloser {
    void operator()(AVFormatContext* oc) const {
        if (!oc) return;
        // Freeing the context doesn't close its file, so that comes first. After a successful
        // export `pb` is already null and this step is skipped.
        if (oc->pb) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};

Error fferr(int err) { return ff::error(err); }

// The order is fixed by FFmpeg: container and file, an opened encoder, a stream with its
// parameters, the header, then packets and the trailer. Each early return leaves the cleanup to
// the owning pointers and an incomplete file to the caller.
Status encode_m4a(const DecodedAudio& audio, std::uint32_t kbps,
                  const std::filesystem::path& destination) {
    ff::init();
    const int channels = audio.channels;
    const int rate = static_cast<int>(audio.sample_rate);
    AVFormatContext* raw = nullptr;
    if (int err = avformat_alloc_output_context2(&raw, nullptr, "ipod", nullptr); err < 0)
        return fail(Error("kodlayıcı başlatılamadı", ff::error_text(err)));
    std::unique_ptr<AVFormatContext, IoCloser> oc(raw);

    // The "file:" prefix and the protocol allow-list keep a path that looks
    // like a URL ("x:y.m4a") a plain file name.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    std::string url = "file:" + destination.string();
    int err = avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    // avio_open2 leaves the entries it didn't use in the dictionary, so it is freed on success and
    // on failure.
    av_dict_free(&opts);
    if (err < 0) return fail(Error("hedef dosya açılamadı", ff::error_text(err)));

    const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!enc)
        return fail(refused(EncodeContainer::m4a, kbps, audio.sample_rate,
                            ff::error_text(AVERROR_ENCODER_NOT_FOUND)));
    ff::CodecPtr codec(avcodec_alloc_context3(enc));
    if (!codec) return fail(fferr(AVERROR(ENOMEM)));
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = rate;
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->bit_rate = static_cast<std::int64_t>(kbps) * 1000;
    // One tick is one audio frame, so a timestamp is simply the index of the first frame in a
    // block.
    codec->time_base = AVRational{1, rate};
    // Has to be set before avcodec_open2: the MPEG-4 container keeps the codec's setup data in its
    // own header, and the encoder decides when it opens where that data goes.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((err = avcodec_open2(codec.get(), enc, nullptr)) < 0)
        return fail(refused(EncodeContainer::m4a, kbps, audio.sample_rate, ff::error_text(err)));
    AVStream* st = avformat_new_stream(oc.get(), nullptr);
    if (!st) return fail(fferr(AVERROR(ENOMEM)));
    if ((err = avcodec_parameters_from_context(st->codecpar, codec.get())) < 0)
        return fail(refused(EncodeContainer::m4a, kbps, audio.sample_rate, ff::error_text(err)));
    st->time_base = codec->time_base;

    ff::FramePtr frame(av_frame_alloc());
    ff::PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) return fail(fferr(AVERROR(ENOMEM)));
    // An encoder that takes blocks of any length reports 0, and 1024 is used instead.
    const int frame_size = codec->frame_size > 0 ? codec->frame_size : 1024;
    frame->format = codec->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    // The buffer is allocated for a full block, so the shorter last block later fits into the same
    // memory.
    frame->nb_samples = frame_size;
    if ((err = av_frame_get_buffer(frame.get(), 0)) < 0)
        return fail(Error("kodlayıcı girdiyi kabul etmedi", ff::error_text(err)));

    if ((err = avformat_write_header(oc.get(), nullptr)) < 0) return fail(fferr(err));

    // Takes out every packet that is ready. EAGAIN means the encoder wants more input and EOF that
    // it is empty after the flush; both end the loop normally. It runs after each block so that
    // the next send isn't refused for pending output.
    auto drain = [&]() -> Status {
        for (;;) {
            int e = avcodec_receive_packet(codec.get(), packet.get());
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return {};
            if (e < 0) return fail(fferr(e));
            // Writing the header may have replaced the stream's time base with one the container
            // prefers, so the encoder's ticks are converted to whatever it is now.
            av_packet_rescale_ts(packet.get(), codec->time_base, st->time_base);
            packet->stream_index = st->index;
            e = av_interleaved_write_frame(oc.get(), packet.get());
            if (e < 0) return fail(fferr(e));
        }
    };

    const std::size_t frames = audio.frames();
    for (std::size_t f = 0; f < frames; f += static_cast<std::size_t>(frame_size)) {
        // One second at 48000 Hz is 46 blocks of 1024 and a last one of 48000 - 47104 = 896
        // frames.
        int n = static_cast<int>(std::min<std::size_t>(frame_size, frames - f));
        // The encoder may still hold a reference to the previous block's buffer; this gives the
        // frame a copy of its own before the samples are overwritten.
        if ((err = av_frame_make_writable(frame.get())) < 0) return fail(fferr(err));
        frame->nb_samples = n;
        for (int c = 0; c < channels; ++c) {
            // The encoder takes planar floats, one array per channel, so the interleaved input is
            // picked apart here. Each value is first rounded to 16 bits, which also limits
            // overrange samples and turns NaN into 0.
            auto* dst = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < n; ++i)
                dst[i] = sample_to_i16(audio.samples[(f + i) * channels + c]) / 32768.0f;
        }
        frame->pts = static_cast<std::int64_t>(f);
        if ((err = avcodec_send_frame(codec.get(), frame.get())) < 0) return fail(fferr(err));
        TULMO_CHECK(drain());
    }
    // A null frame starts the flush; without it and the drain after it, the blocks the encoder
    // still holds would be missing from the end.
    if ((err = avcodec_send_frame(codec.get(), nullptr)) < 0) return fail(fferr(err));
    TULMO_CHECK(drain());

    if ((err = av_write_trailer(oc.get())) < 0)
        return fail(Error("dosya tamamlanamadı", ff::error_text(err)));
    // Closed by hand because the deleter would discard the result, and the last buffered bytes may
    // fail to reach the disk here. The pointer becomes null, so the deleter doesn't close it
    // again.
    if ((err = avio_closep(&oc->pb)) < 0)
        return fail(Error("dosya tamamlanamadı", ff::error_text(err)));
    return {};
}

}  // namespace

// Resamples only when the rate calls for it and otherwise reads the caller's audio through a
// reference, without a copy. `resampled` owns the converted samples and must live until the
// encoder returns. A resampling error comes back before the destination is opened.
Status encode_media_foundation(const DecodedAudio& audio, EncodeContainer container,
                               std::uint32_t kbps, const std::filesystem::path& destination) {
    std::optional<DecodedAudio> resampled;
    if (!encode_rate_kept(audio.sample_rate)) resampled = TULMO_TRY(encode_input(audio));
    const DecodedAudio& in = resampled ? *resampled : audio;
    std::uint32_t rate_kbps = encode_bitrate(container, kbps);
    return container == EncodeContainer::mp3 ? encode_mp3(in, rate_kbps, destination)
                                             : encode_m4a(in, rate_kbps, destination);
}

}  // namespace tulmo::engine
