// The speech synthesis methods. Synthesis runs without the Controller lock
// (the synthesiser serialises its own calls); "tts.create" takes the lock once,
// after the import, to record the origin and the name.

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/unicode.h"
#include "platform/net/crypto.h"

#include "controller/controller.h"
#include "controller/library_ops.h"
#include "controller/play.h"
#include "ipc/dispatch.h"
#include "protocol/params_services.h"
#include "protocol/sound_edit.h"
#include "speech/tts.h"
#include "store/records.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// A sound named after its text keeps at most this many characters of it.
constexpr std::size_t kTtsNameChars = 40;

MethodOutcome tts_voices(const ControllerHandle&, base::Json&&) {
    auto voices = list_tts_voices();
    if (!voices) return std::unexpected(internal_rpc_error(voices.error()));
    return tts_voices_to_json(*voices);
}

// Deletes the spoken file when it goes out of scope, whatever came after the
// synthesis; a failed delete is of no consequence.
struct SpokenFile {
    fs::path path;
    ~SpokenFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// The folder check and the synthesis shared by both methods: the spoken file
// or the reply's error.
std::expected<fs::path, RpcError> speak_to_temp(const TtsParams& p) {
    const fs::path dir = base::resolve_data_dir() / "tts-tmp";
    if (auto made = base::ensure_private_dir(dir); !made) {
        return std::unexpected(display_to_rpc_error(made.error()));
    }
    fs::path file = dir / fmt::format("tulmo-tts-{}.wav", platform::net::random_hex(6));
    if (auto spoken = speak_text(p.text, p.voice, p.rate, file); !spoken) {
        return std::unexpected(failed_rpc_error(spoken.error()));
    }
    return file;
}

// The name given when it holds more than white space (used as given), else
// the trimmed text up to 40 characters, else its first 40 without trailing
// white space and "…".
std::string tts_sound_name(const TtsParams& p) {
    if (p.name && !trim_white_space(*p.name).empty()) return *p.name;
    const std::string_view text = trim_white_space(p.text);
    if (base::utf8_scalar_count(text) <= kTtsNameChars) return std::string(text);
    std::size_t end = 0;
    for (std::size_t n = 0; n < kTtsNameChars && end < text.size(); ++n) {
        const std::size_t len = base::utf8_sequence_length(text, end);
        end += len == 0 ? 1 : len;
    }
    return std::string(trim_white_space(text.substr(0, end))) + "…";
}

MethodOutcome tts_preview(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_tts_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error(), kRpcInvalidParams));
    auto file = speak_to_temp(*p);
    if (!file) return std::unexpected(std::move(file).error());
    const SpokenFile spoken{*file};
    // The speaker alone: the microphone never hears a preview.
    auto voice = play_audio_file(state, spoken.path, PlayTarget::Speaker);
    if (!voice) return std::unexpected(command_error_to_rpc(voice.error()));
    return base::Json{{"voice", *voice}};
}

MethodOutcome tts_create(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_tts_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error(), kRpcInvalidParams));
    auto file = speak_to_temp(*p);
    if (!file) return std::unexpected(std::move(file).error());
    ImportReport report;
    {
        const SpokenFile spoken{*file};
        report = import_sound_file(state, {spoken.path});
    }
    if (!report.errors.empty()) {
        return std::unexpected(RpcError{
            kRpcFailed, fmt::format("ses eklenemedi: {}", report.errors.front().error), {}});
    }
    if (report.added.empty()) return std::unexpected(sound_add_failed_error());
    const std::int64_t id = report.added.front().id;
    SoundEdit edit;
    edit.name = tts_sound_name(*p);
    if (p->category_id) edit.category_id = Tristate<std::int64_t>::of(*p->category_id);
    ControllerGuard c = lock_controller(state);
    if (auto marked = mark_sound_origin(c, id, "tts"); !marked) {
        return std::unexpected(command_error_to_rpc(marked.error()));
    }
    auto sound = update_sound(c, id, edit);
    if (!sound) return std::unexpected(command_error_to_rpc(sound.error()));
    return sound_to_json(*sound);
}

}  // namespace

std::span<const MethodRow> tts_methods() {
    static constexpr MethodRow rows[] = {
        {"tts.voices", tts_voices},
        {"tts.preview", tts_preview},
        {"tts.create", tts_create},
    };
    return rows;
}

}  // namespace tulmo::core
