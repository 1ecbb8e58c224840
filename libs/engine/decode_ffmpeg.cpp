/*
 * Connects FFmpeg's demuxing and sample conversion to a ByteSource. open_avio wraps the source in
 * a buffered stream whose callbacks translate sizes, positions and errno values; open_container
 * then probes that stream, and convert_frame turns each decoded frame into interleaved floats. The
 * format context only borrows the stream, and the stream only borrows the source, so they must be
 * destroyed in the order format context, stream, source.
 */
#include "engine/decode_ffmpeg.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace tulmo::engine::ff {

std::string error_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, buf, sizeof buf) < 0) return fmt::format("bilinmeyen hata {}", err);
    return buf;
}

base::Error error(int err) { return base::Error(error_text(err)); }

base::Error error_in(const char* context, int err) {
    if (!context) return error(err);
    return base::Error(context, error_text(err));
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

int read_cb(void* opaque, std::uint8_t* buf, int size) {
    auto* src = static_cast<ByteSource*>(opaque);
    std::int64_t n = src->read(buf, static_cast<std::size_t>(size));
    if (n < 0) return AVERROR(static_cast<int>(-n));
    // FFmpeg expects an explicit end code from a read callback, not a count of 0.
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
}

std::int64_t seek_cb(void* opaque, std::int64_t offset, int whence) {
    auto* src = static_cast<ByteSource*>(opaque);
    // A size query must answer without moving the read position.
    if (whence & AVSEEK_SIZE) {
        std::int64_t n = src->size();
        return n < 0 ? AVERROR(static_cast<int>(-n)) : n;
    }
    // The force bit is FFmpeg's own; the source gets only the plain SEEK_ value.
    std::int64_t pos = src->seek(offset, whence & ~AVSEEK_FORCE);
    return pos < 0 ? AVERROR(static_cast<int>(-pos)) : pos;
}

// A container may name other files or addresses to read (playlists, external
// data references); a sound file is read alone, so every such open is refused.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

AvioPtr open_avio(ByteSource& source) {
    init();
    auto* buf = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (!buf) return nullptr;
    AVIOContext* io =
        avio_alloc_context(buf, kReadBufferBytes, 0, &source, read_cb, nullptr, seek_cb);
    // Until the context exists the buffer is still ours to free; afterwards AvioFreer releases
    // both.
    if (!io) {
        av_free(buf);
        return nullptr;
    }
    return AvioPtr(io);
}

int open_container(AVIOContext* pb, std::optional<std::string_view> extension,
                   const char* format_allow, FormatPtr& out, int stream_probe_packets) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return AVERROR(ENOMEM);
    if (stream_probe_packets > 0) ctx->max_probe_packets = stream_probe_packets;
    ctx->pb = pb;
    // Closing the format context leaves a custom stream alone, so its AvioPtr still has to free
    // it.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = refuse_nested_open;
    if (format_allow) {
        // The context frees this string with FFmpeg's allocator, so it needs a copy made by that
        // allocator.
        ctx->format_whitelist = av_strdup(format_allow);
        if (!ctx->format_whitelist) {
            avformat_free_context(ctx);
            return AVERROR(ENOMEM);
        }
    }
    // The probe only matches the extension against the name it is given;
    // nothing is opened by that name, since the stream is our own.
    std::string name;
    if (extension) {
        name = "stream.";
        name.append(*extension);
    }
    // On failure avformat_open_input frees the context itself.
    int err = avformat_open_input(&ctx, name.c_str(), nullptr, nullptr);
    if (err < 0) return err;
    out.reset(ctx);
    return 0;
}

bool is_float_format(int fmt) {
    switch (fmt) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
            return true;
        default:
            return false;
    }
}

// The converter is rebuilt only for a new sample format, so rate and layout must stay constant
// while one `swr` is in use. An empty frame succeeds without touching `out`.
int convert_frame(const AVFrame* frame, SwrPtr& swr, int& swr_format, float* out) {
    if (frame->nb_samples <= 0) return 0;
    if (!swr || swr_format != frame->format) {
        // Same layout and rate on both sides: a pure sample-format change
        // and interleave, no remixing and no resampling delay.
        AVChannelLayout layout{};
        int err = av_channel_layout_copy(&layout, &frame->ch_layout);
        if (err < 0) return err;
        // Such a layout has a channel count but no speaker positions. FFmpeg's default for the
        // count stands in, so 2 channels become stereo.
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            int n = layout.nb_channels;
            av_channel_layout_uninit(&layout);
            av_channel_layout_default(&layout, n);
        }
        SwrContext* raw = nullptr;
        err = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                  nullptr);
        av_channel_layout_uninit(&layout);
        if (err < 0) return err;
        SwrPtr ctx(raw);
        err = swr_init(ctx.get());
        if (err < 0) return err;
        // Replaced only after a successful init, so a failure leaves the old converter and its
        // format paired.
        swr = std::move(ctx);
        swr_format = frame->format;
    }
    auto* dst = reinterpret_cast<std::uint8_t*>(out);
    int n = swr_convert(swr.get(), &dst, frame->nb_samples,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0) return n;
    // With equal rates nothing is held back: 1152 samples in must give 1152 out.
    if (n != frame->nb_samples) return AVERROR_BUG;
    return 0;
}

}  // namespace tulmo::engine::ff
