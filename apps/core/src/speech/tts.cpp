/*
 * Turns text into a mono 16-bit WAV file through a speech synthesizer and lists its voices.
 * speak_text checks its input, opens the synthesizer, checks the voice, builds the complete file
 * in memory and only then touches the output path. The overloads without a synthesizer argument
 * pass in the espeak one, so the logic also works with another implementation.
 */
#include "speech/tts.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>

#include "base/unicode.h"
#include "platform/file.h"

#include "store/records.h"

namespace tulmo::core {

namespace {

// Writes the lowest byte first, as WAV requires, whatever the machine's byte order: 22050 (0x5622)
// becomes 22 56 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// The header is 44 bytes and its size fields are 32 bits wide, so the caller must rule out longer
// audio first. For 1000 samples the data is 2000 bytes, the RIFF size 2036 and the whole file
// 2044.
std::string wav_bytes(const platform::SpeechSamples& pcm) {
    const std::uint64_t data = pcm.samples.size() * 2ull;
    std::string out;
    out.reserve(44 + data);
    out += "RIFF";
    // Counts everything after this field: the 44 header bytes less the first 8, plus the data.
    put_u32(out, static_cast<std::uint32_t>(36 + data));
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, pcm.sample_rate);
    // Bytes per second: one channel of two bytes per sample.
    put_u32(out, pcm.sample_rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, static_cast<std::uint32_t>(data));
    if constexpr (std::endian::native == std::endian::little) {
        // The samples' own bytes are the file's: one copy, not two appends
        // per sample (a minute of speech is over a million samples).
        out.append(reinterpret_cast<const char*>(pcm.samples.data()), data);
    } else {
        for (std::int16_t s : pcm.samples) put_u16(out, static_cast<std::uint16_t>(s));
    }
    return out;
}

base::Result<std::vector<TtsVoice>> list_tts_voices(platform::SpeechSynthesizer& synth) {
    static constexpr const char* kUnreadable = "espeak-ng konuşma sesleri okunamadı";
    if (auto s = synth.open(); !s) return base::fail(s.error().context(kUnreadable));
    auto voices = synth.voices();
    if (!voices) return base::fail(voices.error().context(kUnreadable));
    std::vector<TtsVoice> out;
    out.reserve(voices->size());
    // Names from the synthesizer may not be valid UTF-8, so they are cleaned before they leave
    // here.
    for (auto& v : *voices)
        out.push_back(
            {base::sanitize_utf8(v.id), base::sanitize_utf8(v.name), base::sanitize_utf8(v.lang)});
    return out;
}

base::Result<std::vector<TtsVoice>> list_tts_voices() {
    return list_tts_voices(platform::espeak_synthesizer());
}

base::Status speak_text(platform::SpeechSynthesizer& synth, std::string_view text,
                        const std::optional<std::string>& voice_id, double rate,
                        const std::filesystem::path& out) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return base::fail("seslendirilecek yazı boş");
    // Counts Unicode characters rather than bytes, after trimming, so accented letters and outer
    // spaces don't use up the limit.
    if (base::utf8_scalar_count(trimmed) > kTtsMaxChars)
        return base::fail("yazı en çok {} karakter olabilir", kTtsMaxChars);
    if (auto s = synth.open(); !s)
        return base::fail(s.error().context("espeak-ng konuşma motoru açılamadı"));
    if (voice_id) {
        auto found = synth.has_voice(*voice_id);
        if (!found) return base::fail(found.error());
        if (!*found) return base::fail("seçilen ses bu bilgisayarda yok");
    }
    // Rates outside 0.5 to 2.0 are pulled to the nearest end instead of refused: 3.0 becomes 2.0.
    const double clamped = std::min(2.0, std::max(0.5, rate));
    auto pcm = synth.synthesize(base::sanitize_utf8(trimmed), voice_id, clamped);
    if (!pcm) return base::fail(pcm.error().context("seslendirme başarısız"));
    // Must come before wav_bytes, whose casts to 32 bits would silently cut off a larger size.
    if (44 + pcm->samples.size() * 2ull >= (1ull << 32)) return base::fail("ses çok uzun");
    std::string bytes = wav_bytes(*pcm);
    // A bare header is 44 bytes, so this catches a result without samples; a single sample already
    // gives 46.
    if (bytes.size() < 45) return base::fail("espeak-ng boş ses üretti");

    auto cannot_write = [&](int err) {
        return base::fail(base::errno_error(fmt::format("yazılamadı: {}", out.string()), err));
    };
    // Opened last, so a failure in any earlier step leaves an existing file at `out` unchanged. A
    // newly created file is readable and writable by its owner only.
    auto file = platform::File::create_or_truncate(out, 0600);
    if (!file) return cannot_write(file.error());
    auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (auto w = file->write_all(span); !w) return cannot_write(w.error());
    // Some write errors show up only on closing, so success is reported after this check.
    if (auto c = file->close(); !c) return cannot_write(c.error());
    return {};
}

base::Status speak_text(std::string_view text, const std::optional<std::string>& voice_id,
                        double rate, const std::filesystem::path& out) {
    return speak_text(platform::espeak_synthesizer(), text, voice_id, rate, out);
}

}  // namespace tulmo::core
