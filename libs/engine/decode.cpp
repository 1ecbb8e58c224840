#include "engine/decode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/unicode.h"
#include "engine/decode_ffmpeg.h"
#include "engine/mf_child.h"
#include "platform/allocator.h"
#include "platform/file.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Result;

// ---- byte sources ----------------------------------------------------------

Result<FileSource> FileSource::open(const std::filesystem::path& path) {
    // The file layer opens without blocking and refuses a FIFO or a device;
    // its descriptor is close-on-exec, so a decoder child started meanwhile
    // inherits nothing.
    auto file = platform::File::open_read(path);
    if (!file) return fail(Error(base::errno_text(file.error())));
    std::FILE* f = ::fdopen(file->fd(), "rb");
    if (!f) return fail(Error(base::errno_text(errno)));
    file->release();
    // The decoder reads through its own 64 KiB buffer; a second one here
    // would only copy.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return FileSource(f);
}

FileSource::~FileSource() {
    if (m_file) std::fclose(m_file);
}

std::int64_t FileSource::read(void* buf, std::size_t n) {
    std::size_t got = std::fread(buf, 1, n, m_file);
    if (got == 0 && std::ferror(m_file)) {
        int err = errno ? errno : EIO;
        std::clearerr(m_file);
        return -err;
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t FileSource::seek(std::int64_t offset, int whence) {
    if (::fseeko(m_file, static_cast<off_t>(offset), whence) != 0) return -(errno ? errno : EIO);
    off_t pos = ::ftello(m_file);
    return pos < 0 ? -(errno ? errno : EIO) : static_cast<std::int64_t>(pos);
}

std::int64_t FileSource::size() {
    off_t here = ::ftello(m_file);
    if (here < 0) return -(errno ? errno : EIO);
    if (::fseeko(m_file, 0, SEEK_END) != 0) return -(errno ? errno : EIO);
    off_t end = ::ftello(m_file);
    if (::fseeko(m_file, here, SEEK_SET) != 0) return -(errno ? errno : EIO);
    return end < 0 ? -EIO : static_cast<std::int64_t>(end);
}

std::int64_t MemorySource::read(void* buf, std::size_t n) {
    std::size_t left = m_data.size() - m_pos;
    n = std::min(n, left);
    if (n) std::memcpy(buf, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t MemorySource::seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<std::int64_t>(m_pos);
    else if (whence == SEEK_END)
        base = static_cast<std::int64_t>(m_data.size());
    else if (whence != SEEK_SET)
        return -EINVAL;
    std::int64_t pos = base + offset;
    if (pos < 0) return -EINVAL;
    m_pos = std::min(static_cast<std::size_t>(pos), m_data.size());
    return pos;
}

// ---- the built-in stage ----------------------------------------------------

namespace {

// The containers the built-in stage reads, by FFmpeg demuxer name: WAV, AIFF,
// CAF, MP4/M4A, Matroska/WebM, Ogg, native FLAC, MPEG audio, ADTS AAC.
constexpr const char* kFormatAllow = "wav,aiff,caf,mov,matroska,ogg,flac,mp3,aac";

// A WAV file labelled 16-bit PCM makes FFmpeg probe its packets for MPEG
// audio, DTS or AC-3, by default over 32 packets with every demuxer at each
// doubling: most of the cost of opening a short sound. Its answer comes after
// the decoder was chosen from the header and would change nothing here, so
// one packet is enough.
constexpr int kStreamProbePackets = 1;

// The codecs it decodes. Opus is left out on purpose: Ogg Opus is recognised
// as a container and then goes to the decoder child.
bool codec_allowed(AVCodecID id) {
    static constexpr std::array kCodecs = {
        AV_CODEC_ID_PCM_S16LE,
        AV_CODEC_ID_PCM_S16BE,
        AV_CODEC_ID_PCM_U16LE,
        AV_CODEC_ID_PCM_U16BE,
        AV_CODEC_ID_PCM_S8,
        AV_CODEC_ID_PCM_U8,
        AV_CODEC_ID_PCM_S32LE,
        AV_CODEC_ID_PCM_S32BE,
        AV_CODEC_ID_PCM_U32LE,
        AV_CODEC_ID_PCM_U32BE,
        AV_CODEC_ID_PCM_S24LE,
        AV_CODEC_ID_PCM_S24BE,
        AV_CODEC_ID_PCM_U24LE,
        AV_CODEC_ID_PCM_U24BE,
        AV_CODEC_ID_PCM_S16LE_PLANAR,
        AV_CODEC_ID_PCM_S24LE_PLANAR,
        AV_CODEC_ID_PCM_S32LE_PLANAR,
        AV_CODEC_ID_PCM_S16BE_PLANAR,
        AV_CODEC_ID_PCM_S8_PLANAR,
        AV_CODEC_ID_PCM_S64LE,
        AV_CODEC_ID_PCM_S64BE,
        AV_CODEC_ID_PCM_F32LE,
        AV_CODEC_ID_PCM_F32BE,
        AV_CODEC_ID_PCM_F64LE,
        AV_CODEC_ID_PCM_F64BE,
        AV_CODEC_ID_PCM_F16LE,
        AV_CODEC_ID_PCM_F24LE,
        AV_CODEC_ID_ADPCM_MS,
        AV_CODEC_ID_ADPCM_IMA_WAV,
        AV_CODEC_ID_ADPCM_IMA_QT,
        AV_CODEC_ID_FLAC,
        AV_CODEC_ID_MP1,
        AV_CODEC_ID_MP2,
        AV_CODEC_ID_MP3,
        AV_CODEC_ID_AAC,
        AV_CODEC_ID_ALAC,
        AV_CODEC_ID_VORBIS,
    };
    return std::find(kCodecs.begin(), kCodecs.end(), id) != kCodecs.end();
}

// The default audio track: the first audio track marked as the default,
// else the first audio track. The choice needs nothing but the container's
// header (FFmpeg's own best-stream rule wants rates and channel counts that
// raw streams only reveal once a decoder has run).
int default_audio_track(const AVFormatContext* fmt) {
    int first = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (!st->codecpar || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (st->disposition & AV_DISPOSITION_DEFAULT) return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

}  // namespace

std::string unsupported_layout_text(std::uint32_t rate, std::uint32_t channels) {
    return fmt::format("desteklenmeyen ses düzeni: {} Hz, {} kanal (en çok {} Hz, {} kanal)", rate,
                       channels, kDecodeMaxRate, kDecodeMaxChannels);
}

namespace {

// Infinities and NaNs (every exponent bit set) become 0. Branch-free on the
// bits, so that the compiler can run it over several samples at once.
void scrub_non_finite(float* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, p + i, sizeof bits);
        bits = (bits & 0x7F80'0000u) == 0x7F80'0000u ? 0u : bits;
        std::memcpy(p + i, &bits, sizeof bits);
    }
}

std::string layout_text(std::uint32_t rate, std::uint32_t channels) {
    return fmt::format("({}, {})", rate, channels);
}

// Collects decoded frames under the limits shared by both stages.
class Collector {
  public:
    explicit Collector(const DecodeLimits& limits)
        : m_max(std::min(limits.max_samples, kDecodeMaxSamples)) {}

    Result<void> add(const AVFrame* frame) {
        auto rate = static_cast<std::uint32_t>(std::max(frame->sample_rate, 0));
        auto channels = static_cast<std::uint32_t>(std::max(frame->ch_layout.nb_channels, 0));
        if (!m_fixed) {
            if (rate < 1 || rate > kDecodeMaxRate || channels < 1 || channels > kDecodeMaxChannels)
                return fail(unsupported_layout_text(rate, channels));
            m_rate = rate;
            m_channels = channels;
            m_fixed = true;
        } else if (rate != m_rate || channels != m_channels) {
            return fail("akış ortasında format değişti: {} → {}", layout_text(m_rate, m_channels),
                        layout_text(rate, channels));
        }

        std::uint64_t held = m_samples.size();
        std::uint64_t add = static_cast<std::uint64_t>(std::max(frame->nb_samples, 0)) * channels;
        std::uint64_t total = held + add;
        if (total > static_cast<std::uint64_t>(m_rate) * m_channels * kDecodeMaxSeconds)
            return fail(kTextTooLong);
        if (total > m_max) return fail(kTextNoMemory);
        if (add == 0) return {};
        try {
            if (total > m_samples.capacity()) {
                std::uint64_t want = std::max<std::uint64_t>(
                    {2 * static_cast<std::uint64_t>(m_samples.capacity()), total, 4});
                // The first growth goes straight to the container's own
                // estimate of the length: no copies for a file that tells
                // its duration. Untouched capacity costs no memory.
                if (held == 0) want = std::max(want, expected_samples());
                // Never more room than the decode may fill.
                m_samples.reserve(std::min(want, m_max));
                m_prefaulted = held;
            }
            // The signal is written from start to end: its memory is taken a
            // few MiB ahead in one call rather than by a fault per page, and
            // never far past what was decoded (a header may overstate the
            // length).
            if (total > m_prefaulted) {
                std::size_t upto =
                    std::min<std::size_t>(m_samples.capacity(), total + kPrefaultSamples);
                platform::prefault_pages(m_samples.data() + m_prefaulted,
                                         (upto - m_prefaulted) * sizeof(float));
                m_prefaulted = upto;
            }
            // The frame is converted in place at the end of the signal.
            m_samples.resize(total);
        } catch (const std::bad_alloc&) {
            return fail(kTextNoMemory);
        }
        float* out = m_samples.data() + held;
        int err = ff::convert_frame(frame, m_swr, m_swr_format, out);
        if (err < 0) {
            m_samples.resize(held);
            return fail(Error("çözme hatası", ff::error_text(err)));
        }
        // Float decoders can hand out infinities and NaNs from damaged data;
        // a single one would silence a whole mixer bus or poison every filter
        // downstream, so they are stored as silence.
        if (ff::is_float_format(frame->format)) scrub_non_finite(out, add);
        return {};
    }

    // The stream's duration in seconds as its container states it.
    void set_duration(double seconds) { m_duration = seconds; }

    bool any() const { return m_fixed; }
    DecodedAudio take() {
        DecodedAudio a;
        a.samples = std::move(m_samples);
        a.sample_rate = m_rate;
        a.channels = static_cast<std::uint16_t>(m_channels);
        return a;
    }

  private:
    // That duration in samples, within the limits; 0 when unknown.
    std::uint64_t expected_samples() const {
        if (!(m_duration > 0)) return 0;
        double frames = std::min(m_duration, static_cast<double>(kDecodeMaxSeconds)) * m_rate;
        auto n = static_cast<std::uint64_t>(frames * m_channels) + 8192;
        return std::min<std::uint64_t>(n, m_max);
    }

    // 8 MiB of samples.
    static constexpr std::size_t kPrefaultSamples = 2u << 20;

    std::uint64_t m_max;
    std::vector<float> m_samples;
    // Samples from the start whose memory was taken ahead.
    std::size_t m_prefaulted = 0;
    double m_duration = 0;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    bool m_fixed = false;
    ff::SwrPtr m_swr;
    int m_swr_format = -1;
};

}  // namespace

Result<DecodedAudio> decode_stream(ByteSource& source, std::optional<std::string_view> extension,
                                   const DecodeLimits& limits) {
    // Said plainly: the container probe would only answer "Invalid argument".
    if (source.size() == 0) return fail(kTextEmptyFile);
    ff::AvioPtr io = ff::open_avio(source);
    if (!io) return fail(Error("biçim tanınmadı", ff::error_text(AVERROR(ENOMEM))));
    ff::FormatPtr fmt;
    if (int err = ff::open_container(io.get(), extension, kFormatAllow, fmt, kStreamProbePackets);
        err < 0)
        return fail(Error("biçim tanınmadı", ff::error_text(err)));

    int index = default_audio_track(fmt.get());
    if (index < 0) return fail("ses izi yok");
    AVStream* stream = fmt->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (!par || par->codec_type != AVMEDIA_TYPE_AUDIO) return fail("ses kodek parametreleri yok");

    const AVCodec* dec =
        codec_allowed(par->codec_id) ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!dec) return fail(Error("kodek desteklenmiyor", ff::error_text(AVERROR_DECODER_NOT_FOUND)));
    ff::CodecPtr codec(avcodec_alloc_context3(dec));
    if (!codec) return fail(Error("kodek desteklenmiyor", ff::error_text(AVERROR(ENOMEM))));
    if (int err = avcodec_parameters_to_context(codec.get(), par); err < 0)
        return fail(Error("kodek desteklenmiyor", ff::error_text(err)));
    codec->pkt_timebase = stream->time_base;
    // One thread for every codec. Two threads taking a FLAC file's frames in
    // turns cost a third more CPU than one (ten minutes of 48 kHz stereo:
    // 1.0 s against 0.7 s) for handing each frame between them, and on a
    // busy machine did not even shorten the wait.
    codec->thread_count = 1;
    if (int err = avcodec_open2(codec.get(), dec, nullptr); err < 0)
        return fail(Error("kodek desteklenmiyor", ff::error_text(err)));

    Collector out(limits);
    if (stream->duration > 0 && stream->time_base.den > 0)
        out.set_duration(static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    else if (fmt->duration > 0)
        out.set_duration(static_cast<double>(fmt->duration) / AV_TIME_BASE);
    TULMO_CHECK(ff::decode_packets(
        fmt.get(), codec.get(), index, [&](const AVFrame* frame) { return out.add(frame); },
        "paket okunamadı", "çözme hatası"));

    if (!out.any()) return fail("dosyada ses yok");
    return out.take();
}

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    if (!base::valid_utf8(ext)) return std::nullopt;
    return ext;
}

Result<DecodedAudio> decode_file_native(const std::filesystem::path& path,
                                        const DecodeLimits& limits) {
    auto file = FileSource::open(path);
    if (!file)
        return fail(std::move(file).error().context(fmt::format("açılamadı: {}", path.string())));
    auto hint = extension_hint(path);
    auto audio =
        decode_stream(*file, hint ? std::optional<std::string_view>(*hint) : std::nullopt, limits);
    if (!audio)
        return fail(std::move(audio).error().context(fmt::format("çözülemedi: {}", path.string())));
    return audio;
}

namespace {

// Whether the child's error says more than the built-in stage's: the built-in
// stage did not know the container or the codec, and the child, which knows
// every one FFmpeg has, got past opening the file and finding its decoder.
bool child_knew_more(const Error& native, const Error& child) {
    const auto& causes = native.causes();
    const bool unknown_to_native = !causes.empty() && (causes.front() == "biçim tanınmadı" ||
                                                       causes.front() == "kodek desteklenmiyor");
    const std::string& said = child.message();
    // The child's own failures ("çözücü süreci …", "çözücü çıktısı …") say
    // nothing about the file.
    return unknown_to_native && !said.starts_with("FFmpeg dosyayı açamadı") &&
           !said.starts_with("FFmpeg bu sesi çözemiyor") && !said.starts_with("ses izi yok") &&
           !said.starts_with("çözücü");
}

// Each fallback line is written once per file and run: the preload and every
// play decode the same files again, and one line says it all.
bool first_fallback_line_for(bool rescued, const std::filesystem::path& path) {
    static auto* mutex = new std::mutex;
    static auto* logged = new std::set<std::pair<bool, std::string>>;
    std::lock_guard lock(*mutex);
    return logged->emplace(rescued, path.string()).second;
}

}  // namespace

Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path,
                                       const DecodeLimits& limits) {
    const std::uint64_t max = std::min(limits.max_samples, kDecodeMaxSamples);
    auto native = decode_file_native(path, limits);
    if (native) {
        if (native->samples.size() > max) return fail(kTextNoMemory);
        return native;
    }
    Error e1 = std::move(native).error();
    // What is not a regular file the child would refuse just the same.
    if (!e1.causes().empty() &&
        e1.causes().back() == base::errno_text(base::kNotRegularFileErrno)) {
        return fail(std::move(e1));
    }
    auto child = decode_with_media_foundation(path, limits);
    if (!child) {
        if (first_fallback_line_for(false, path)) {
            base::logf("çözücü: ikisi de açamadı — kendimiz: {} · FFmpeg çözücü süreci: {}",
                       e1.text(), child.error().text());
        }
        if (child_knew_more(e1, child.error())) {
            return fail(Error(e1.message(), child.error().text()));
        }
        return fail(std::move(e1));
    }
    if (child->channels == 0 || child->samples.size() < child->channels) return fail(std::move(e1));
    if (child->samples.size() > max) return fail(kTextNoMemory);
    if (first_fallback_line_for(true, path)) {
        base::logf("kendi çözücümüz açamadı ({}), yedek çözücüyle (FFmpeg çözücü süreci) açıldı",
                   e1.text());
    }
    return child;
}

}  // namespace tulmo::engine
