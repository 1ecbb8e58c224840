#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include "platform/speech/synthesizer.h"

namespace tulmo::platform {

namespace {

std::string status_text(espeak_ng_STATUS status) {
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return buffer;
}

bool ascii_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// An id of the form every language voice has ("trk/tr", "roa/pt-BR"): names
// of letters, digits, '-' and '_' between single slashes, so that it names a
// file under the voice folder and nothing outside it.
bool plain_voice_path(std::string_view id) {
    bool name_started = false;
    for (char c : id) {
        if (c == '/') {
            if (!name_started) return false;
            name_started = false;
            continue;
        }
        const bool plain = ascii_lower_letter(c) || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) return false;
        name_started = true;
    }
    return name_started;
}

// Collects the samples of the one synthesis running under the lock.
std::vector<std::int16_t>* g_sink = nullptr;

int collect(short* wav, int count, espeak_EVENT*) {
    if (g_sink && wav && count > 0) g_sink->insert(g_sink->end(), wav, wav + count);
    return 0;  // go on
}

class EspeakSynthesizer final : public SpeechSynthesizer {
  public:
    base::Status open() override {
        std::lock_guard lock(m_mutex);
        return open_locked();
    }

    base::Result<std::vector<SpeechVoice>> voices() override {
        std::lock_guard lock(m_mutex);
        return voices_locked();
    }

    base::Result<SpeechSamples> synthesize(std::string_view text,
                                           const std::optional<std::string>& voice_id,
                                           double rate) override {
        std::lock_guard lock(m_mutex);
        if (auto s = open_locked(); !s) return std::unexpected(s.error());
        std::string voice = voice_id ? *voice_id : default_voice_locked();
        if (espeak_ng_STATUS st = espeak_ng_SetVoiceByName(voice.c_str()); st != ENS_OK)
            return base::fail(status_text(st));
        // 175 words per minute is espeak-ng's normal speed.
        int wpm = static_cast<int>(std::lround(175.0 * rate));
        if (espeak_ng_STATUS st = espeak_ng_SetParameter(espeakRATE, wpm, 0); st != ENS_OK)
            return base::fail(status_text(st));
        SpeechSamples out;
        out.sample_rate = static_cast<std::uint32_t>(espeak_ng_GetSampleRate());
        std::string owned(text);  // espeak-ng reads up to the NUL
        g_sink = &out.samples;
        espeak_ng_STATUS st =
            espeak_ng_Synthesize(owned.c_str(), owned.size() + 1, 0, POS_CHARACTER, 0,
                                 espeakCHARS_UTF8, nullptr, nullptr);
        g_sink = nullptr;
        if (st != ENS_OK) return base::fail(status_text(st));
        return out;
    }

    base::Result<bool> has_voice(const std::string& voice_id) override {
        std::lock_guard lock(m_mutex);
        if (auto s = open_locked(); !s) return std::unexpected(s.error());
        // The list holds exactly the files of the data folder's lang/, each
        // named by its id: looking for the one file spares reading and
        // parsing all of them (about 7 ms for espeak-ng's 131), which only an
        // id that is no such file still needs.
        const char* data = nullptr;
        espeak_Info(&data);
        std::error_code ec;
        if (data && plain_voice_path(voice_id) &&
            std::filesystem::is_regular_file(std::filesystem::path(data) / "lang" / voice_id, ec))
            return true;
        auto voices = voices_locked();
        if (!voices) return std::unexpected(voices.error());
        for (const auto& v : *voices)
            if (v.id == voice_id) return true;
        return false;
    }

  private:
    base::Status open_locked() {
        if (m_open) return {};
        // The status-returning calls: plain espeak_Initialize ends the process
        // when the data folder is missing.
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS st = espeak_ng_Initialize(&context);
        if (context) espeak_ng_ClearErrorContext(&context);
        if (st != ENS_OK) return base::fail(status_text(st));
        st = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (st != ENS_OK) return base::fail(status_text(st));
        espeak_SetSynthCallback(collect);
        m_open = true;
        return {};
    }

    base::Result<std::vector<SpeechVoice>> voices_locked() {
        if (auto s = open_locked(); !s) return std::unexpected(s.error());
        std::vector<SpeechVoice> out;
        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (; list && *list; ++list) {
            const espeak_VOICE* v = *list;
            out.push_back({v->identifier ? v->identifier : "", v->name ? v->name : "",
                           espeak_voice_lang(v->languages)});
        }
        return out;
    }

    // The voice of the user's language when espeak-ng has one.
    std::string default_voice_locked() {
        std::string code = user_language_code();
        if (!code.empty()) {
            if (auto list = voices_locked()) {
                for (const auto& v : *list) {
                    if (v.lang == code || v.lang.starts_with(code + "-")) return v.id;
                }
            }
        }
        return ESPEAKNG_DEFAULT_VOICE;
    }

    std::mutex m_mutex;
    bool m_open = false;
};

}  // namespace

std::string espeak_voice_lang(const char* languages) {
    if (!languages) return {};
    std::string first;
    bool have_first = false;
    for (const char* p = languages; *p;) {
        const char* text = p + 1;  // past the priority byte
        std::string_view lang(text);
        if (!have_first) {
            first = lang;
            have_first = true;
        }
        if (lang.size() >= 2 && ascii_lower_letter(lang[0]) && ascii_lower_letter(lang[1]) &&
            (lang.size() == 2 || lang[2] == '-'))
            return std::string(lang);
        p = text + lang.size() + 1;
    }
    return first;
}

std::string user_language_code() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view v(value);
        if (v.size() < 2) return {};
        std::string code;
        for (char c : v.substr(0, 2)) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!ascii_lower_letter(c)) return {};
            code.push_back(c);
        }
        return code;
    }
    return {};
}

SpeechSynthesizer& espeak_synthesizer() {
    // Never destroyed: the process ends with _exit.
    static auto* synth = new EspeakSynthesizer;
    return *synth;
}

}  // namespace tulmo::platform
