// The file between the decoder child and its parent, and the child's growing
// of its sample array.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/unicode.h"
#include "engine/decode.h"
#include "engine/mf_child.h"

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

// Reads and writes go through 8 KiB: small enough to keep the child lean,
// large enough that a long signal costs few system calls.
constexpr std::size_t kIoBuffer = 8192;
// Four bytes each for magic, rate and channels; kMfMaxOutputBytes is these 12 plus 4 * 2^27.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kErrorTextBytes = 500;

// Drops fclose's result, so write_mf_output closes its file by hand to see a late write error.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Falls back to EIO when errno is 0, so that a failure never reads as success. Call it before
// anything else can change errno.
Error system_error() { return Error(base::errno_text(errno ? errno : EIO)); }

// Shifts give little-endian bytes on any host: 44100 (0xAC44) becomes 44 AC 00 00.
void put_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_u32(const unsigned char* p) {
    // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
    // not fit after << 24.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Grows `v` to hold `total` without aborting on allocation failure: room
// doubles, but never past `cap`.
bool grow(std::vector<float>& v, std::uint64_t total, std::uint64_t cap) {
    if (total <= v.capacity()) return true;
    try {
        // With capacity 1000, total 1500 and cap 1800, doubling asks for 2000 and the cap cuts it
        // to 1800. The inner max keeps the request from falling below total. Once this succeeds,
        // adding up to total elements neither reallocates nor throws.
        v.reserve(std::min(
            std::max<std::uint64_t>({2 * static_cast<std::uint64_t>(v.capacity()), total, 4}),
            std::max(cap, total)));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Reads up to n bytes, short only at the end of the file.
Result<std::size_t> read_some(std::FILE* f, unsigned char* buf, std::size_t n) {
    std::size_t got = std::fread(buf, 1, n, f);
    // A short count alone may be just the end of the file; ferror tells a real read error apart.
    if (got < n && std::ferror(f)) return fail(system_error());
    return got;
}

}  // namespace

Status append_mf_samples(const void* data, std::size_t len, std::uint32_t channels,
                         std::uint64_t cap, std::vector<float>& samples) {
    // The zero test must come first, since the remainder would otherwise divide by zero. For
    // stereo a frame is 8 bytes, so 12 bytes are refused.
    if (channels == 0 || len % (4 * static_cast<std::size_t>(channels)) != 0)
        return fail("çözücü çıktısı bozuk");
    std::uint64_t n = len / 4;
    std::uint64_t total = samples.size() + n;
    // The order picks the message: beyond the caller's cap the sound is too long, and a total
    // within the cap but over kDecodeMaxSamples counts as out of memory.
    if (total > cap) return fail(kTextTooLong);
    if (total > kDecodeMaxSamples) return fail(kTextNoMemory);
    if (!grow(samples, total, cap)) return fail("ses için bellek ayrılamadı");
    // Comes before the pointer check because FloatReader::take passes a null pointer with zero
    // bytes.
    if (n == 0) return {};
    // The bytes are read in place as floats, which needs a pointer aligned to four.
    if (!data || reinterpret_cast<std::uintptr_t>(data) % 4 != 0)
        return fail("çözücü çıktısı bozuk");
    const auto* f = static_cast<const float*>(data);
    samples.insert(samples.end(), f, f + n);
    return {};
}

Status write_mf_output(const std::filesystem::path& out, const Result<DecodedAudio>& audio) {
    FilePtr f(std::fopen(out.c_str(), "wbe"));
    if (!f) return fail(system_error());
    // Must come before the first write to the stream.
    std::setvbuf(f.get(), nullptr, _IOFBF, kIoBuffer);
    auto write = [&](const void* p, std::size_t n) { return std::fwrite(p, 1, n, f.get()) == n; };
    bool ok = true;
    if (audio) {
        unsigned char head[kHeaderBytes] = {'T', 'M', 'F', '1'};
        put_u32(head + 4, audio->sample_rate);
        put_u32(head + 8, audio->channels);
        ok = write(head, sizeof head);
        if constexpr (std::endian::native == std::endian::little) {
            ok = ok && write(audio->samples.data(), audio->samples.size() * sizeof(float));
        } else {
            for (std::size_t i = 0; ok && i < audio->samples.size(); ++i) {
                unsigned char b[4];
                put_u32(b, std::bit_cast<std::uint32_t>(audio->samples[i]));
                ok = write(b, 4);
            }
        }
    } else {
        // No length is stored: the text runs to the end of the file.
        std::string text = audio.error().text();
        ok = write("TERR", 4) && write(text.data(), text.size());
    }
    // Buffered bytes may fail only when flushed or closed, so both results count. release() gives
    // up ownership first, or the deleter would close the file a second time.
    if (!ok || std::fflush(f.get()) != 0) return fail(system_error());
    if (std::fclose(f.release()) != 0) return fail(system_error());
    return {};
}

Result<DecodedAudio> read_mf_output(const std::filesystem::path& out, std::uint32_t exit_code,
                                    const DecodeLimits& limits) {
    FilePtr f(std::fopen(out.c_str(), "rbe"));
    if (!f) return fail(Error("çözücü çıktısı yok", base::errno_text(errno)));
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(out, ec);
    if (ec) return fail(Error(ec.message()));
    if (size > kMfMaxOutputBytes) return fail("çözücü çıktısı bozuk");
    std::setvbuf(f.get(), nullptr, _IONBF, 0);

    // The four spare bytes make room for a carry of up to 3 in front of a full piece: 3 + 8192 =
    // 8195.
    unsigned char buf[kIoBuffer + 4];
    std::size_t got = TULMO_TRY(read_some(f.get(), buf, 4));
    if (got < 4) return fail("unexpected end of file");

    if (std::memcmp(buf, "TERR", 4) == 0) {
        std::size_t n = TULMO_TRY(read_some(f.get(), buf, kErrorTextBytes));
        // The cut at kErrorTextBytes can split a UTF-8 character, so the text is sanitized before
        // use.
        return fail(base::sanitize_utf8(std::string_view(reinterpret_cast<char*>(buf), n)));
    }
    // A success record counts only with exit code 0: a child that failed while writing can leave a
    // valid header over incomplete samples.
    if (std::memcmp(buf, "TMF1", 4) != 0 || exit_code != 0) return fail("çözücü çıktısı bozuk");

    got = TULMO_TRY(read_some(f.get(), buf, 8));
    if (got < 8) return fail("unexpected end of file");
    std::uint32_t rate = get_u32(buf);
    std::uint32_t channels = get_u32(buf + 4);
    if (rate < 1 || rate > kDecodeMaxRate || channels < 1 || channels > kDecodeMaxChannels)
        return fail("geçersiz ses biçimi");
    // The smallest of three bounds, in samples over all channels. The cast makes the product
    // 64-bit before it is multiplied by the seconds.
    std::uint64_t cap =
        std::min<std::uint64_t>({static_cast<std::uint64_t>(rate) * channels * kDecodeMaxSeconds,
                                 kDecodeMaxSamples, limits.max_samples});
    // The header (magic, rate, channels) and four bytes a sample: a longer
    // file is refused before a byte of it is held.
    if (size > 12 + 4 * cap) {
        // True only if the caller's limit is strictly the smallest of the three; on a tie the
        // sound is reported as too long.
        const bool own_limit =
            limits.max_samples <
            std::min<std::uint64_t>(static_cast<std::uint64_t>(rate) * channels * kDecodeMaxSeconds,
                                    kDecodeMaxSamples);
        return fail(own_limit ? kTextNoMemory : kTextTooLong);
    }

    DecodedAudio audio;
    audio.sample_rate = rate;
    audio.channels = static_cast<std::uint16_t>(channels);
    std::vector<float>& s = audio.samples;
    // buf[0..carry) holds the bytes of an incomplete sample from the last piece.
    std::size_t carry = 0;
    for (;;) {
        std::size_t n = TULMO_TRY(read_some(f.get(), buf + carry, kIoBuffer));
        if (n == 0) break;
        std::size_t bytes = carry + n;
        std::uint64_t whole = bytes / 4;
        // Checked again for each piece, since the size test above used the length taken before
        // reading began.
        if (s.size() + whole > cap) return fail(kTextTooLong);
        if (!grow(s, s.size() + whole, cap)) return fail("ses için bellek ayrılamadı");
        for (std::size_t i = 0; i < whole; ++i) {
            std::uint32_t bits = get_u32(buf + 4 * i);
            // All exponent bits set: an infinity or a NaN.
            if ((bits & 0x7F80'0000u) == 0x7F80'0000u) return fail("çözücü çıktısı bozuk");
            s.push_back(std::bit_cast<float>(bits));
        }
        // Full pieces are a multiple of four, so a carry appears only after a short last piece.
        // With 10 bytes, whole is 2 and carry is 2; the next read returns 0 and the check after
        // the loop refuses the file.
        carry = bytes % 4;
        std::memmove(buf, buf + whole * 4, carry);
    }
    // Rejects a cut sample or a cut frame, such as 5 samples in stereo. A header with no samples
    // passes and gives empty audio.
    if (carry != 0 || s.size() % channels != 0) return fail("çözücü çıktısı bozuk");
    return audio;
}

}  // namespace tulmo::engine
