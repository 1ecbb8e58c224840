/*
 * Writes decoded float audio as a 16-bit PCM WAV file. The sizes are checked before the file is
 * opened, so the header can be written once with its final values and never needs a seek back.
 * Header and samples share one stack buffer that is flushed whenever it is full and once at the
 * end.
 */
#include "engine/wav.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Status;

namespace {

// Samples go out through one 8 KiB buffer: few system calls, little memory.
constexpr std::size_t kBufferBytes = 8192;
// The RIFF size field holds 2 × samples + 36 in 32 bits.
constexpr std::uint64_t kMaxWavSamples = (0xFFFF'FFFFull - 36) / 2;

// Closes the file on the early error returns; the successful path closes it by hand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Low byte first, as WAV wants on any machine, and moves `p` past what it wrote.
void put16(unsigned char*& p, std::uint16_t v) {
    *p++ = static_cast<unsigned char>(v);
    *p++ = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char*& p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p, static_cast<std::uint16_t>(v >> 16));
}
void put4(unsigned char*& p, const char* tag) {
    std::memcpy(p, tag, 4);
    p += 4;
}

}  // namespace

Status write_wav_file(const DecodedAudio& audio, const std::filesystem::path& path) {
    if (audio.channels == 0 || audio.sample_rate == 0) return fail("geçersiz ses biçimi");
    std::uint64_t n = audio.samples.size();
    std::uint64_t byte_rate = static_cast<std::uint64_t>(audio.channels) * 2 * audio.sample_rate;
    if (n > kMaxWavSamples || byte_rate > 0xFFFF'FFFFull)
        return fail("ses bir WAV dosyasına sığmayacak kadar uzun");

    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wbe"));
    if (!f)
        return fail(
            base::errno_error(fmt::format("dosya oluşturulamadı: {}", path.string()), errno));
    // `buf` already gathers the writes, so stdio's own buffer is switched off.
    std::setvbuf(f.get(), nullptr, _IONBF, 0);

    unsigned char buf[kBufferBytes];
    unsigned char* p = buf;
    auto data_bytes = static_cast<std::uint32_t>(2 * n);
    put4(p, "RIFF");
    put32(p, data_bytes + 36);
    put4(p, "WAVE");
    put4(p, "fmt ");
    put32(p, 16);
    put16(p, 1);  // PCM
    put16(p, audio.channels);
    put32(p, audio.sample_rate);
    put32(p, static_cast<std::uint32_t>(byte_rate));
    put16(p, static_cast<std::uint16_t>(audio.channels * 2));
    put16(p, 16);
    put4(p, "data");
    put32(p, data_bytes);

    auto flush = [&]() -> bool {
        std::size_t len = static_cast<std::size_t>(p - buf);
        p = buf;
        return std::fwrite(buf, 1, len, f.get()) == len;
    };
    for (float s : audio.samples) {
        // The 44-byte header and 2-byte samples keep `p` even, so it meets the buffer's end
        // exactly: first after 4074 samples.
        if (p == buf + kBufferBytes && !flush()) return fail(Error(base::errno_text(errno)));
        put16(p, static_cast<std::uint16_t>(sample_to_i16(s)));
    }
    if (!flush()) return fail(Error(base::errno_text(errno)));
    // Released first so that the file is not closed twice. The result is checked because closing
    // can still report a failed write.
    if (std::fclose(f.release()) != 0) return fail(Error(base::errno_text(errno)));
    return {};
}

}  // namespace tulmo::engine
