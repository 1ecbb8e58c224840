// Export's FLAC branch: libFLAC into memory, STREAMINFO's minimum block size
// made equal to its maximum, then one write of the whole file.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <FLAC/stream_encoder.h>

#include "engine/export.h"
#include "engine/wav.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Status;

namespace {

constexpr unsigned kBlockSize = 4096;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

// The stream as libFLAC writes it; it seeks back at the end to rewrite
// STREAMINFO with the final counts and MD5.
struct MemoryStream {
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
    bool failed = false;
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t n, uint32_t, uint32_t, void* data) {
    auto* m = static_cast<MemoryStream*>(data);
    try {
        // Appending is the usual case: no zeroing of what is written anyway.
        std::size_t inside = std::min(n, m->bytes.size() - std::min(m->pos, m->bytes.size()));
        if (inside) std::memcpy(m->bytes.data() + m->pos, buffer, inside);
        if (inside < n) m->bytes.insert(m->bytes.end(), buffer + inside, buffer + n);
    } catch (const std::bad_alloc&) {
        m->failed = true;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    m->pos += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* m = static_cast<MemoryStream*>(data);
    if (offset > m->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    m->pos = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* data) {
    *offset = static_cast<const MemoryStream*>(data)->pos;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

std::string state_text(const FLAC__StreamEncoder* e) {
    return FLAC__stream_encoder_get_resolved_state_string(e);
}

// A failure of the encoder while it wrote into memory is a writing failure.
Error encode_error(const FLAC__StreamEncoder* e, const MemoryStream& m) {
    if (m.failed || FLAC__stream_encoder_get_state(e) == FLAC__STREAM_ENCODER_CLIENT_ERROR)
        return Error(fmt::format("FLAC yazılamadı: {}", state_text(e)));
    return Error(fmt::format("FLAC kodlanamadı: {}", state_text(e)));
}

bool configure(FLAC__StreamEncoder* e, const DecodedAudio& audio) {
    bool stereo = audio.channels == 2;
    return FLAC__stream_encoder_set_verify(e, false) &&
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

}  // namespace

Status export_flac(const DecodedAudio& audio, const std::filesystem::path& destination) {
    const std::size_t frames = audio.frames();
    const unsigned channels = audio.channels;
    // Whole blocks per call keep libFLAC's own input buffer small. Each call's
    // samples are converted into one channel-by-channel buffer of that size,
    // never a second copy of the whole sound.
    constexpr std::size_t kChunkFrames = 64 * kBlockSize;
    std::vector<FLAC__int32> pcm;
    std::vector<const FLAC__int32*> planes(channels);
    MemoryStream mem;
    try {
        const std::size_t chunk = std::min(kChunkFrames, frames);
        pcm.resize(chunk * channels);
        for (unsigned c = 0; c < channels; ++c) planes[c] = pcm.data() + c * chunk;
        // Room for the sound as plain 16-bit samples: more than FLAC writes
        // but in rare cases, and untouched room costs no memory.
        mem.bytes.reserve(audio.samples.size() * 2 + 65536);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("FLAC kodlanamadı: {}", "bellek yetersiz"));
    }

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
    if (!enc) return fail(fmt::format("FLAC ayarı: {}", "kodlayıcı oluşturulamadı"));
    if (!configure(enc.get(), audio))
        return fail(fmt::format("FLAC ayarı: {}", state_text(enc.get())));
    FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(enc.get(), write_cb, seek_cb, tell_cb, nullptr, &mem);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        std::string why = init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                              ? state_text(enc.get())
                              : FLAC__StreamEncoderInitStatusString[init];
        return fail(fmt::format("FLAC ayarı: {}", why));
    }

    const std::size_t chunk = std::min(kChunkFrames, frames);
    for (std::size_t f = 0; f < frames; f += kChunkFrames) {
        std::size_t n = std::min(kChunkFrames, frames - f);
        const float* in = audio.samples.data() + f * channels;
        for (unsigned c = 0; c < channels; ++c) {
            FLAC__int32* out = pcm.data() + c * chunk;
            for (std::size_t i = 0; i < n; ++i) out[i] = sample_to_i16(in[i * channels + c]);
        }
        if (!FLAC__stream_encoder_process(enc.get(), planes.data(), static_cast<uint32_t>(n)))
            return fail(encode_error(enc.get(), mem));
    }
    if (!FLAC__stream_encoder_finish(enc.get())) return fail(encode_error(enc.get(), mem));
    enc.reset();
    pcm = {};

    // STREAMINFO states equal minimum and maximum block sizes: the fixed
    // block size, though the last block is usually shorter.
    auto& b = mem.bytes;
    if (b.size() >= 13 && std::memcmp(b.data(), "fLaC", 4) == 0 && (b[4] & 0x7F) == 0) {
        b[8] = b[10];
        b[9] = b[11];
    }

    std::FILE* f = std::fopen(destination.c_str(), "wbe");
    if (!f)
        return fail(base::errno_error(fmt::format("yazılamadı: {}", destination.string()), errno));
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        return fail(base::errno_error(fmt::format("yazılamadı: {}", destination.string()), err));
    return {};
}

}  // namespace tulmo::engine
