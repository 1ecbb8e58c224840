// Export's FLAC branch: libFLAC into memory, STREAMINFO's minimum block size
// made equal to its maximum, then the whole file written at once.
//
// A long sound is cut at block boundaries into a few pieces, each encoded by
// an encoder of its own on a thread of its own, while another thread takes
// the signal's MD5 of its 16-bit samples. Every block is coded on its own
// with these settings (no loose mid-side estimate carries over), so the
// pieces' frames are the frames one encoder would write, but for the frame
// number in each header and the two checksums over it: those are written
// anew, and STREAMINFO gets the whole stream's counts. The file is the same,
// byte for byte, as one encoder over the whole sound gives.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include <FLAC/stream_encoder.h>

// libFLAC exports this and its own flac program uses it (--no-md5-sum), but
// the installed header leaves it out: a piece's encoder need not digest its
// samples, whose digest is thrown away.
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder,
                                                      FLAC__bool value);

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "base/thread.h"
#include "engine/export.h"
#include "engine/export_internal.h"
#include "engine/wav.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Status;

namespace {

constexpr unsigned kBlockSize = 4096;
// Whole blocks per call keep libFLAC's own input buffer small. Each call's
// samples are converted into one buffer of that size, never a second copy of
// the whole sound.
constexpr std::size_t kChunkFrames = 64 * kBlockSize;
// A piece is worth a thread from about five seconds of audio on.
constexpr std::size_t kMinPieceBlocks = 64;
constexpr unsigned kMaxPieces = 4;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

// ---- checksums of the frame format ----

constexpr std::array<std::uint8_t, 256> make_crc8() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[i] = static_cast<std::uint8_t>(c);
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> make_crc16() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
}
constexpr auto kCrc8 = make_crc8();
constexpr auto kCrc16 = make_crc16();

std::uint8_t crc8(const unsigned char* p, std::size_t n) {
    std::uint8_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c = kCrc8[c ^ p[i]];
    return c;
}

// a·b modulo the CRC-16 polynomial, both of degree under 16.
constexpr std::uint16_t crc16_mul(std::uint16_t a, std::uint16_t b) {
    std::uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
        if (b >> i & 1) r ^= a;
    }
    return static_cast<std::uint16_t>(r);
}
// x^(8·2^k) modulo the polynomial: what feeding 2^k zero bytes multiplies
// the register by.
constexpr std::array<std::uint16_t, 64> make_zero_powers() {
    std::array<std::uint16_t, 64> t{};
    t[0] = 0x0100;  // x^8
    for (std::size_t k = 1; k < t.size(); ++k) t[k] = crc16_mul(t[k - 1], t[k - 1]);
    return t;
}
constexpr auto kZeroPowers = make_zero_powers();

std::uint16_t crc16(const unsigned char* p, std::size_t n) {
    std::uint16_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c = static_cast<std::uint16_t>((c << 8) ^ kCrc16[(c >> 8) ^ p[i]]);
    return c;
}

// The register after `n` zero bytes more.
std::uint16_t crc16_zeros(std::uint16_t crc, std::size_t n) {
    for (std::size_t k = 0; n; ++k, n >>= 1)
        if (n & 1) crc = crc16_mul(crc, kZeroPowers[k]);
    return crc;
}

// A frame number in the header's UTF-8-like form; returns its length.
std::size_t put_frame_number(std::uint32_t v, unsigned char* out) {
    if (v < 0x80) {
        out[0] = static_cast<unsigned char>(v);
        return 1;
    }
    std::size_t n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
    for (std::size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    out[0] = static_cast<unsigned char>((0xFF00u >> n) | v);
    return n;
}

// ---- one piece of the sound, encoded into memory ----

// The stream as libFLAC writes it. A whole-sound encoder seeks back at the
// end to rewrite STREAMINFO with the final counts and MD5; a piece's encoder
// cannot seek and only appends.
struct Piece {
    std::size_t first_frame = 0;  // in audio frames
    std::size_t frames = 0;
    std::uint32_t first_block = 0;  // the frame number of its first block
    bool whole = true;              // the only piece: libFLAC writes every count itself
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
    std::size_t min_frame = std::numeric_limits<std::size_t>::max();
    std::size_t max_frame = 0;
    bool failed = false;  // out of memory or an unreadable frame
    std::optional<Error> error;
};

bool append(Piece& m, const unsigned char* p, std::size_t n) {
    try {
        // Appending is the usual case: no zeroing of what is written anyway.
        std::size_t inside = std::min(n, m.bytes.size() - std::min(m.pos, m.bytes.size()));
        if (inside) std::memcpy(m.bytes.data() + m.pos, p, inside);
        if (inside < n) m.bytes.insert(m.bytes.end(), p + inside, p + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m.pos += n;
    return true;
}

// A frame of a later piece with its frame number moved on by the piece's
// first block: the header's fixed four bytes, the number, the block size and
// rate fields its codes call for, CRC-8, then the subframes as they are and
// CRC-16 over all of it.
bool append_renumbered(Piece& m, const unsigned char* p, std::size_t n, std::uint32_t frame) {
    // Fixed-size blocks: the header numbers frames, not samples.
    if (n < 7 || p[0] != 0xFF || p[1] != 0xF8) return false;
    // The first byte's leading ones are the number's length; none, one byte.
    const int ones = std::countl_one(p[4]);
    if (ones == 1 || ones > 7) return false;
    const std::size_t number_len = ones == 0 ? 1 : static_cast<std::size_t>(ones);
    unsigned bs_code = p[2] >> 4, sr_code = p[2] & 0x0F;
    std::size_t extra = (bs_code == 6   ? 1
                         : bs_code == 7 ? 2
                                        : 0) +
                        (sr_code == 12                      ? 1
                         : (sr_code == 13 || sr_code == 14) ? 2
                                                            : 0);
    std::size_t old_header = 4 + number_len + extra + 1;
    if (n < old_header + 2) return false;

    unsigned char header[4 + 7 + 4 + 1];
    std::memcpy(header, p, 4);
    std::size_t h = 4 + put_frame_number(frame, header + 4);
    std::memcpy(header + h, p + 4 + number_len, extra);
    h += extra;
    header[h] = crc8(header, h);
    ++h;

    const unsigned char* body = p + old_header;
    const std::size_t body_len = n - old_header - 2;
    const auto stored = static_cast<std::uint16_t>(p[n - 2] << 8 | p[n - 1]);
    const std::uint16_t crc =
        flac_crc16_with_header(stored, {p, old_header}, {header, h}, body_len);
    const unsigned char tail[2] = {static_cast<unsigned char>(crc >> 8),
                                   static_cast<unsigned char>(crc)};
    return append(m, header, h) && append(m, body, body_len) && append(m, tail, 2);
}

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t n, uint32_t samples, uint32_t current_frame,
                                        void* data) {
    auto* m = static_cast<Piece*>(data);
    bool ok = true;
    if (samples == 0) {
        // The stream's marker and metadata: a later piece's are dropped.
        if (m->first_block == 0) ok = append(*m, buffer, n);
    } else {
        const std::size_t before = m->bytes.size();
        ok = m->first_block == 0 ? append(*m, buffer, n)
                                 : append_renumbered(*m, buffer, n, m->first_block + current_frame);
        const std::size_t size = m->bytes.size() - before;
        m->min_frame = std::min(m->min_frame, size);
        m->max_frame = std::max(m->max_frame, size);
    }
    if (!ok) {
        m->failed = true;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* m = static_cast<Piece*>(data);
    if (offset > m->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    m->pos = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* data) {
    *offset = static_cast<const Piece*>(data)->pos;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

std::string state_text(const FLAC__StreamEncoder* e) {
    return FLAC__stream_encoder_get_resolved_state_string(e);
}

// A failure of the encoder while it wrote into memory is a writing failure.
Error encode_error(const FLAC__StreamEncoder* e, const Piece& m) {
    if (m.failed || FLAC__stream_encoder_get_state(e) == FLAC__STREAM_ENCODER_CLIENT_ERROR)
        return Error(fmt::format("FLAC yazılamadı: {}", state_text(e)));
    return Error(fmt::format("FLAC kodlanamadı: {}", state_text(e)));
}

bool configure(FLAC__StreamEncoder* e, const DecodedAudio& audio, bool whole) {
    bool stereo = audio.channels == 2;
    return FLAC__stream_encoder_set_verify(e, false) &&
           // The whole signal's digest is computed once beside the pieces.
           FLAC__stream_encoder_set_do_md5(e, whole) &&
           FLAC__stream_encoder_set_channels(e, audio.channels) &&
           FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
           FLAC__stream_encoder_set_sample_rate(e, audio.sample_rate) &&
           FLAC__stream_encoder_set_blocksize(e, kBlockSize) &&
           // Independent, left-side, right-side and mid-side are all tried
           // on every stereo block (no loose estimate).
           FLAC__stream_encoder_set_do_mid_side_stereo(e, stereo) &&
           FLAC__stream_encoder_set_loose_mid_side_stereo(e, false) &&
           FLAC__stream_encoder_set_apodization(e, "tukey(0.4)") &&
           FLAC__stream_encoder_set_max_lpc_order(e, 10) &&
           FLAC__stream_encoder_set_qlp_coeff_precision(e, 15) &&
           FLAC__stream_encoder_set_do_qlp_coeff_prec_search(e, false) &&
           FLAC__stream_encoder_set_do_exhaustive_model_search(e, false) &&
           FLAC__stream_encoder_set_min_residual_partition_order(e, 0) &&
           FLAC__stream_encoder_set_max_residual_partition_order(e, 6);
}

// Interleaved float samples as 16-bit values, in 32-bit slots for the
// encoder or in 16 bits for the signal's MD5: one straight pass, which the
// compiler runs over several samples at once (this file is built without
// floating-point traps, which changes no value but lets the 16-bit rule's
// comparisons become selects). The rule's double-precision steps take two
// samples per instruction in the baseline build and four with AVX2, which
// nearly halves the pass; both give the same values.
template <typename Out>
[[gnu::always_inline]] inline void convert_loop(const float* in, std::size_t n, Out* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = sample_to_i16(in[i]);
}
template <typename Out>
void convert_baseline(const float* in, std::size_t n, Out* out) {
    convert_loop(in, n, out);
}
template <typename Out>
[[gnu::target("avx2")]] void convert_avx2(const float* in, std::size_t n, Out* out) {
    convert_loop(in, n, out);
}
template <typename Out>
void convert(const float* in, std::size_t n, Out* out) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? convert_avx2<Out> : convert_baseline<Out>)(in, n, out);
}

// Set by a piece that gives up, so that the MD5 beside the pieces stops too.
using StopFlag = std::atomic<bool>;

Status encode_piece(const DecodedAudio& audio, Piece& piece, StopFlag& stop) {
    const unsigned channels = audio.channels;
    std::vector<FLAC__int32> pcm;
    try {
        pcm.resize(std::min(kChunkFrames, piece.frames) * channels);
        // Room for the piece as plain 16-bit samples: more than FLAC writes
        // but in rare cases, and untouched room costs no memory.
        piece.bytes.reserve(piece.frames * channels * 2 + 65536);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("FLAC kodlanamadı: {}", "bellek yetersiz"));
    }

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
    if (!enc) return fail(fmt::format("FLAC ayarı: {}", "kodlayıcı oluşturulamadı"));
    if (!configure(enc.get(), audio, piece.whole))
        return fail(fmt::format("FLAC ayarı: {}", state_text(enc.get())));
    FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(enc.get(), write_cb, piece.whole ? seek_cb : nullptr,
                                         piece.whole ? tell_cb : nullptr, nullptr, &piece);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        std::string why = init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                              ? state_text(enc.get())
                              : FLAC__StreamEncoderInitStatusString[init];
        return fail(fmt::format("FLAC ayarı: {}", why));
    }

    const std::size_t first = piece.first_frame * channels;
    for (std::size_t f = 0; f < piece.frames; f += kChunkFrames) {
        // Another piece failed: its error is the export's.
        if (stop.load(std::memory_order_relaxed)) return {};
        std::size_t n = std::min(kChunkFrames, piece.frames - f);
        convert(audio.samples.data() + first + f * channels, n * channels, pcm.data());
        if (!FLAC__stream_encoder_process_interleaved(enc.get(), pcm.data(),
                                                      static_cast<uint32_t>(n)))
            return fail(encode_error(enc.get(), piece));
    }
    if (!FLAC__stream_encoder_finish(enc.get())) return fail(encode_error(enc.get(), piece));
    return {};
}

struct Md5Deleter {
    void operator()(AVMD5* m) const { av_free(m); }
};

// The MD5 that STREAMINFO holds: of the 16-bit samples, interleaved,
// little-endian. It converts the samples again, a cache-sized piece at a
// time, rather than sharing the pieces' conversion: a second copy of the
// whole signal cost more in page faults than the conversion does. None when
// a piece gave up.
std::optional<std::array<unsigned char, 16>> signal_md5(std::span<const float> samples,
                                                        const StopFlag& stop) {
    std::unique_ptr<AVMD5, Md5Deleter> md5(av_md5_alloc());
    if (!md5) return std::nullopt;
    av_md5_init(md5.get());
    constexpr std::size_t kStep = 16384;
    std::array<std::int16_t, kStep> buf;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buf.data());
    for (std::size_t at = 0; at < samples.size(); at += kStep) {
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        const std::size_t n = std::min(kStep, samples.size() - at);
        convert(samples.data() + at, n, buf.data());
        if constexpr (std::endian::native != std::endian::little) {
            for (std::size_t i = 0; i < n; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
        }
        av_md5_update(md5.get(), bytes, 2 * n);
    }
    std::array<unsigned char, 16> out;
    av_md5_final(md5.get(), out.data());
    return out;
}

void put_be24(unsigned char* p, std::size_t v) {
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
}

// Runs every job, each but the first on a thread of its own where one can be
// had, the rest on the calling thread. Every thread is joined before this
// returns, also when a job throws: the jobs use the caller's data. The first
// job's exception is then thrown here.
void run_jobs(std::vector<std::function<void()>>& jobs) {
    std::vector<std::exception_ptr> thrown(jobs.size());
    auto guarded = [&jobs, &thrown](std::size_t j) {
        try {
            jobs[j]();
        } catch (...) {
            thrown[j] = std::current_exception();
        }
    };
    std::vector<base::Thread> threads;
    threads.reserve(jobs.size());
    std::vector<std::size_t> here;
    here.reserve(jobs.size());
    here.push_back(0);
    for (std::size_t j = 1; j < jobs.size(); ++j) {
        try {
            auto t =
                base::Thread::spawn(fmt::format("tulmo-flac-{}", j), [&guarded, j] { guarded(j); });
            if (t) {
                threads.push_back(std::move(*t));
                continue;
            }
        } catch (...) {
            // No thread for it: it runs here.
        }
        here.push_back(j);
    }
    for (std::size_t j : here) guarded(j);
    for (auto& t : threads) t.join();
    for (auto& e : thrown)
        if (e) std::rethrow_exception(e);
}

}  // namespace

std::uint16_t flac_crc16_with_header(std::uint16_t crc, std::span<const unsigned char> old_header,
                                     std::span<const unsigned char> new_header, std::size_t rest) {
    // The CRC starts from zero and has no final step, so it is linear and
    // leading zero bytes leave it alone: with both headers padded to one
    // length, the two frames differ by the headers' difference followed by
    // `rest` zero bytes. The body is never read again.
    const auto diff = static_cast<std::uint16_t>(crc16(old_header.data(), old_header.size()) ^
                                                 crc16(new_header.data(), new_header.size()));
    return static_cast<std::uint16_t>(crc ^ crc16_zeros(diff, rest));
}

unsigned flac_pieces_for(std::size_t frames, unsigned cores) {
    const std::size_t blocks = (frames + kBlockSize - 1) / kBlockSize;
    const std::size_t by_cores = std::min<std::size_t>(kMaxPieces, std::max(1u, cores / 2));
    return static_cast<unsigned>(std::clamp<std::size_t>(blocks / kMinPieceBlocks, 1, by_cores));
}

Status export_flac_in_pieces(const DecodedAudio& audio, const std::filesystem::path& destination,
                             unsigned pieces_wanted) {
    const std::size_t frames = audio.frames();
    const std::size_t blocks = (frames + kBlockSize - 1) / kBlockSize;
    const std::size_t count =
        std::clamp<std::size_t>(pieces_wanted, 1, std::max<std::size_t>(blocks, 1));
    const std::size_t per = (blocks + count - 1) / count;

    std::vector<Piece> pieces;
    for (std::size_t b = 0; b < blocks || pieces.empty(); b += per) {
        Piece& p = pieces.emplace_back();
        p.first_block = static_cast<std::uint32_t>(b);
        p.first_frame = b * kBlockSize;
        p.frames = std::min(frames, (b + per) * kBlockSize) - p.first_frame;
    }
    for (Piece& p : pieces) p.whole = pieces.size() == 1;

    // Several pieces: libFLAC's digests are off, and one MD5 over the whole
    // signal runs beside them.
    StopFlag stop{false};
    std::optional<std::array<unsigned char, 16>> md5;
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        jobs.emplace_back([&audio, &pieces, &stop, i] {
            Piece& p = pieces[i];
            auto st = encode_piece(audio, p, stop);
            if (!st) {
                p.error = std::move(st).error();
                stop.store(true, std::memory_order_relaxed);
            }
        });
    if (pieces.size() > 1) jobs.emplace_back([&] { md5 = signal_md5(audio.samples, stop); });
    run_jobs(jobs);
    for (Piece& p : pieces)
        if (p.error) return fail(std::move(*p.error));

    // STREAMINFO states equal minimum and maximum block sizes: the fixed
    // block size, though the last block is usually shorter.
    auto& b = pieces.front().bytes;
    if (b.size() < 42 || std::memcmp(b.data(), "fLaC", 4) != 0 || (b[4] & 0x7F) != 0)
        return fail(fmt::format("FLAC kodlanamadı: {}", "STREAMINFO yok"));
    b[8] = b[10];
    b[9] = b[11];
    if (pieces.size() > 1) {
        // What one encoder over the whole sound writes there at its end.
        if (!md5) return fail(fmt::format("FLAC kodlanamadı: {}", "bellek yetersiz"));
        std::size_t min_frame = std::numeric_limits<std::size_t>::max(), max_frame = 0;
        for (const Piece& p : pieces) {
            min_frame = std::min(min_frame, p.min_frame);
            max_frame = std::max(max_frame, p.max_frame);
        }
        put_be24(b.data() + 12, min_frame);
        put_be24(b.data() + 15, max_frame);
        const auto total = static_cast<std::uint64_t>(frames);
        b[21] = static_cast<unsigned char>((b[21] & 0xF0) | ((total >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<unsigned char>(total >> (24 - 8 * i));
        std::memcpy(b.data() + 26, md5->data(), 16);
    }

    std::FILE* f = std::fopen(destination.c_str(), "wbe");
    if (!f)
        return fail(base::errno_error(fmt::format("yazılamadı: {}", destination.string()), errno));
    bool ok = true;
    for (const Piece& p : pieces)
        ok = ok && std::fwrite(p.bytes.data(), 1, p.bytes.size(), f) == p.bytes.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        return fail(base::errno_error(fmt::format("yazılamadı: {}", destination.string()), err));
    return {};
}

Status export_flac(const DecodedAudio& audio, const std::filesystem::path& destination) {
    return export_flac_in_pieces(
        audio, destination,
        flac_pieces_for(audio.frames(), std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace tulmo::engine
