#pragma once

// FFmpeg plumbing shared by the built-in decoder and the decoder child:
// owning handles, error texts, a media stream over a ByteSource and the
// conversion of decoded frames to interleaved 32-bit floats.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/decode.h"

namespace tulmo::engine::ff {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct AvioFreer {
    void operator()(AVIOContext* io) const {
        if (!io) return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using AvioPtr = std::unique_ptr<AVIOContext, AvioFreer>;

// Quiets the framework's own logging once per process: its warnings about
// damaged input would otherwise fill the core's standard error.
void init();

// The framework's own text for an error code.
std::string error_text(int err);
base::Error error(int err);

// The framework's error under `context`, or alone when there is none.
base::Error error_in(const char* context, int err);

// The decode loop both decoders share: reads the packets of stream `index`,
// decodes them and hands every frame to `add` (callable with the frame,
// returning base::Status), then flushes the decoder for codecs that hold
// frames back. Malformed data only costs the packet or frame that held it.
// Read errors carry the framework's text under `read_context`, decode errors
// under `decode_context` (either can be null).
template <class Add>
base::Status decode_packets(AVFormatContext* fmt, AVCodecContext* codec, int index, Add&& add,
                            const char* read_context, const char* decode_context) {
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return base::fail(kTextNoMemory);
    auto drain = [&]() -> base::Status {
        for (;;) {
            int err = avcodec_receive_frame(codec, frame.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
            if (err == AVERROR_INVALIDDATA) continue;
            if (err < 0) return base::fail(error_in(decode_context, err));
            base::Status added = add(frame.get());
            av_frame_unref(frame.get());
            if (!added) return added;
        }
    };
    for (;;) {
        int err = av_read_frame(fmt, packet.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) return base::fail(error_in(read_context, err));
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        err = avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
        if (err < 0 && err != AVERROR_INVALIDDATA && err != AVERROR(EAGAIN))
            return base::fail(error_in(decode_context, err));
        TULMO_CHECK(drain());
    }
    if (avcodec_send_packet(codec, nullptr) >= 0) TULMO_CHECK(drain());
    return {};
}

// The read buffer of the media stream: large enough that a file is read in
// few system calls, small enough to be irrelevant beside the decoded signal.
inline constexpr int kReadBufferBytes = 65536;

// A media stream that reads `source`; it must outlive the stream.
AvioPtr open_avio(ByteSource& source);

// Opens the container in `source` (probing with the extension hint) with
// `pb` as its stream. `format_allow` limits the accepted containers when set
// (FFmpeg's own comma-separated list of demuxer names). A positive
// `stream_probe_packets` bounds how many packets a stream whose codec the
// container leaves in doubt is probed over (FFmpeg's default otherwise).
// Returns the framework's error code on failure.
int open_container(AVIOContext* pb, std::optional<std::string_view> extension,
                   const char* format_allow, FormatPtr& out, int stream_probe_packets = 0);

// Appends the samples of `frame` to `out` as interleaved floats with the
// framework's standard sample conversion. `swr` is created (or re-created
// when the frame's sample format changes) as needed. `out` must already have
// room: its size is grown by the caller to hold the frame.
int convert_frame(const AVFrame* frame, SwrPtr& swr, int& swr_format, float* out);

// Whether `fmt` carries floating-point samples (the only kind that can hold
// infinities or NaNs).
bool is_float_format(int fmt);

}  // namespace tulmo::engine::ff
