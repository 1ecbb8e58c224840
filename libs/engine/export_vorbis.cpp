// Export's Ogg Vorbis branch: libvorbis in managed variable-bit-rate mode,
// one logical stream with a fixed serial number, 1024-frame blocks, written
// through an 8 KiB buffer.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "engine/export.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Status;

namespace {

// "TULM" read as a big-endian number: every export has the same serial, so
// the same input gives the same file.
constexpr int kSerial = 0x54554C4D;
// Upper limit on the frames handed to libvorbis at once; the last block may be shorter.
constexpr long kBlockFrames = 1024;
constexpr std::size_t kWriteBuffer = 8192;

// The wording ends up in the error the caller sees, and the export tests compare it literally. A
// code not listed gives, for example, "Other: -5".
std::string ov_code_text(int code) {
    switch (code) {
        case OV_FALSE:
            return "OV_FALSE";
        case OV_EOF:
            return "OV_EOF: stream at end of file";
        case OV_HOLE:
            return "OV_HOLE: stream data interruption. Try repairing the stream";
        case OV_EREAD:
            return "OV_EREAD: I/O error";
        case OV_EFAULT:
            return "OV_EFAULT: internal error";
        case OV_EIMPL:
            return "OV_EIMPL: not implemented. Maybe try other parameters?";
        case OV_EINVAL:
            return "OV_EINVAL: invalid parameter";
        case OV_ENOTVORBIS:
            return "OV_ENOTVORBIS: not Vorbis data";
        case OV_EBADHEADER:
            return "OV_EBADHEADER: invalid Vorbis stream header";
        case OV_EVERSION:
            return "OV_EVERSION: Vorbis version mismatch";
        case OV_ENOTAUDIO:
            return "OV_ENOTAUDIO: not audio data";
        case OV_EBADPACKET:
            return "OV_EBADPACKET: invalid packet";
        case OV_EBADLINK:
            return "OV_EBADLINK: invalid stream";
        case OV_ENOSEEK:
            return "OV_ENOSEEK: not seekable";
        default:
            return fmt::format("Other: {}", code);
    }
}

// Gives, for example, "Library error: libogg error calling ogg_stream_init: OV_FALSE".
Error library_error(const char* library, const char* function, int code) {
    return Error(fmt::format("Library error: {}", fmt::format("{} error calling {}: {}", library,
                                                              function, ov_code_text(code))));
}

// Every libogg and libvorbis object of one export, cleared in reverse order
// of set-up, whatever step failed.
struct Encoder {
    ogg_stream_state os{};
    vorbis_info vi{};
    vorbis_comment vc{};
    vorbis_dsp_state vd{};
    vorbis_block vb{};
    // Each flag is set only once its object has been initialised, so the destructor can run after
    // a failure at any step and skips what was never set up.
    bool stream = false, info = false, comment = false, dsp = false, block = false;

    ~Encoder() {
        // The block refers to the dsp state and the dsp state to the info, so they must be cleared
        // in this order.
        if (block) vorbis_block_clear(&vb);
        if (dsp) vorbis_dsp_clear(&vd);
        if (comment) vorbis_comment_clear(&vc);
        if (info) vorbis_info_clear(&vi);
        if (stream) ogg_stream_clear(&os);
    }
};

// Drops the result of fclose, which is acceptable only on error paths; a successful export closes
// through Writer::flush, which reports it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Owns the output file and turns short writes into errors. Pages go out through page(), and
// flush() must be the last call, since it gives up the handle.
class Writer {
  public:
    // setvbuf has to come before any other operation on the stream; the null pointer lets the C
    // library allocate the buffer.
    explicit Writer(std::FILE* f) : m_file(f) { std::setvbuf(f, nullptr, _IOFBF, kWriteBuffer); }
    Status page(const ogg_page& pg) {
        if (!put(pg.header, pg.header_len) || !put(pg.body, pg.body_len))
            return fail(Error(fmt::format("I/O error: {}", base::errno_text(errno ? errno : EIO))));
        return {};
    }
    Status flush() {
        // fflush comes first so that a failed write of buffered data is seen while the file is
        // still owned: the destructor then closes it. Once release() has run, the destructor has
        // nothing left to close, so there is no double close. If errno is 0, EIO is reported
        // instead.
        if (std::fflush(m_file.get()) != 0 || std::fclose(m_file.release()) != 0)
            return fail(Error(fmt::format("I/O error: {}", base::errno_text(errno ? errno : EIO))));
        return {};
    }

  private:
    // An empty header or body counts as written, since fwrite then returns 0, which equals n.
    bool put(const unsigned char* p, long n) {
        return std::fwrite(p, 1, static_cast<std::size_t>(n), m_file.get()) ==
               static_cast<std::size_t>(n);
    }
    std::unique_ptr<std::FILE, FileCloser> m_file;
};

// Takes every finished block through analysis and bit-rate management and
// writes each page the stream completes.
Status drain(Encoder& e, Writer& w) {
    // Ends with success only when libvorbis has no complete block left and wants more input, so it
    // is called after each vorbis_analysis_wrote.
    for (;;) {
        int r = vorbis_analysis_blockout(&e.vd, &e.vb);
        if (r < 0) return fail(library_error("libvorbis", "vorbis_analysis_blockout", r));
        if (r == 0) return {};
        if ((r = vorbis_analysis(&e.vb, nullptr)) < 0)
            return fail(library_error("libvorbis", "vorbis_analysis", r));
        if ((r = vorbis_bitrate_addblock(&e.vb)) < 0)
            return fail(library_error("libvorbis", "vorbis_bitrate_addblock", r));
        ogg_packet op;
        // With bit-rate management a block does not come back as a packet directly; packets are
        // collected here until none is ready.
        while ((r = vorbis_bitrate_flushpacket(&e.vd, &op)) != 0) {
            if (r < 0) return fail(library_error("libvorbis", "vorbis_bitrate_flushpacket", r));
            // libogg reports failure only as -1, which is the value of OV_FALSE.
            if (ogg_stream_packetin(&e.os, &op) != 0)
                return fail(library_error("libogg", "ogg_stream_packetin", OV_FALSE));
            // The page points into the stream's own memory, valid only until the next call on it,
            // so it is written at once. Packets that do not fill a page yet stay in the stream for
            // a later round.
            ogg_page pg;
            while (ogg_stream_pageout(&e.os, &pg) != 0) TULMO_CHECK(w.page(pg));
        }
    }
}

}  // namespace

// Converts to bits per second after limiting the range: 0 gives 48000, 128 gives 128000 and 500
// gives 320000.
std::int64_t vorbis_bitrate(std::uint32_t kbps) {
    return static_cast<std::int64_t>(std::clamp<std::uint32_t>(kbps, 48, 320)) * 1000;
}

Status export_ogg_vorbis(const DecodedAudio& audio, const std::filesystem::path& destination,
                         std::uint32_t kbps) {
    // Opening empties an existing file, so any later error leaves a partial one; this function
    // only returns the error and does not delete it.
    std::FILE* f = std::fopen(destination.c_str(), "wbe");
    if (!f)
        return fail(base::errno_error(fmt::format("yazılamadı: {}", destination.string()), errno));
    // From here the Writer owns the file, and every early return closes it.
    Writer w(f);
    if (audio.sample_rate == 0) return fail("örnekleme hızı 0");
    if (static_cast<std::uint8_t>(audio.channels) == 0) return fail("kanal 0");
    const int channels = audio.channels;
    const long rate = static_cast<long>(audio.sample_rate);
    const long target = static_cast<long>(vorbis_bitrate(kbps));

    Encoder e;
    vorbis_comment_init(&e.vc);
    e.comment = true;
    vorbis_comment_add_tag(&e.vc, "ENCODER", "Tulmo");

    if (ogg_stream_init(&e.os, kSerial) != 0)
        return fail(library_error("libogg", "ogg_stream_init", OV_FALSE));
    e.stream = true;

    vorbis_info_init(&e.vi);
    e.info = true;
    // The -1 values leave the maximum and minimum bit rate unset; only the nominal rate is given.
    // Combinations without a matching mode, such as 320 kbps for 8000 Hz mono, are refused here
    // with OV_EIMPL, when the file already exists.
    int r = vorbis_encode_setup_managed(&e.vi, channels, rate, -1, target, -1);
    if (r != 0) return fail(library_error("libvorbisenc", "vorbis_encode_setup_managed", r));
    // Bit-rate management off: variable bit rate aimed at the nominal rate,
    // with no hard limits.
    if ((r = vorbis_encode_ctl(&e.vi, OV_ECTL_RATEMANAGE2_SET, nullptr)) != 0)
        return fail(library_error("libvorbisenc", "vorbis_encode_ctl", r));
    if ((r = vorbis_encode_setup_init(&e.vi)) != 0)
        return fail(library_error("libvorbisenc", "vorbis_encode_setup_init", r));
    if ((r = vorbis_analysis_init(&e.vd, &e.vi)) != 0)
        return fail(library_error("libvorbis", "vorbis_analysis_init", r));
    e.dsp = true;
    if ((r = vorbis_block_init(&e.vd, &e.vb)) != 0)
        return fail(library_error("libvorbis", "vorbis_block_init", r));
    e.block = true;

    ogg_packet id, comment, code;
    if ((r = vorbis_analysis_headerout(&e.vd, &e.vc, &id, &comment, &code)) != 0)
        return fail(library_error("libvorbis", "vorbis_analysis_headerout", r));
    // Vorbis requires the identification, comment and setup headers in exactly this order, ahead
    // of any audio.
    for (ogg_packet* p : {&id, &comment, &code})
        if (ogg_stream_packetin(&e.os, p) != 0)
            return fail(library_error("libogg", "ogg_stream_packetin", OV_FALSE));
    // The headers get pages of their own; the audio starts on a fresh page.
    ogg_page pg;
    while (ogg_stream_flush(&e.os, &pg) != 0) TULMO_CHECK(w.page(pg));

    const std::size_t frames = audio.frames();
    const float* src = audio.samples.data();
    // 4410 frames go in as four blocks of 1024 and one of 314. n is never 0 inside the loop, which
    // matters because a count of 0 tells libvorbis that the stream has ended.
    for (std::size_t done = 0; done < frames;) {
        long n = static_cast<long>(std::min<std::size_t>(kBlockFrames, frames - done));
        // libvorbis wants one array per channel, while the samples are interleaved. In stereo,
        // with done = 1024, i = 2 and c = 1, the value comes from src[1026 * 2 + 1], index 2053.
        float** buf = vorbis_analysis_buffer(&e.vd, static_cast<int>(n));
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buf[c][i] = src[(done + i) * channels + c];
        if ((r = vorbis_analysis_wrote(&e.vd, static_cast<int>(n))) != 0)
            return fail(library_error("libvorbis", "vorbis_analysis_wrote", r));
        TULMO_CHECK(drain(e, w));
        done += static_cast<std::size_t>(n);
    }
    // Marks the end of the input, so that libvorbis releases the audio it still holds and flags
    // the last packet.
    if ((r = vorbis_analysis_wrote(&e.vd, 0)) != 0)
        return fail(library_error("libvorbis", "vorbis_analysis_wrote", r));
    // That flag also makes ogg_stream_pageout hand over the final, partly filled page, so no
    // separate stream flush is needed.
    TULMO_CHECK(drain(e, w));
    return w.flush();
}

}  // namespace tulmo::engine
