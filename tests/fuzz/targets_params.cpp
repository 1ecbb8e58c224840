// One fuzz target per parameter decoder: the bytes are read as a JSON
// document and handed to the decoder, which must give its record or one
// invalid-parameter error (code -32602, "geçersiz parametre: ", one line),
// never throw. A broken promise aborts, so the fuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "base/json.h"

#include "fuzz/targets.h"
#include "protocol/effects_json.h"
#include "protocol/params.h"
#include "protocol/params_cloud.h"
#include "protocol/params_edit.h"
#include "protocol/params_services.h"
#include "protocol/params_settings.h"
#include "protocol/params_sounds.h"
#include "protocol/sound_edit.h"

namespace tulmo::fuzz {
namespace {

// The detail goes out before the abort, so the log names the broken promise next to the input the
// fuzzer keeps.
[[noreturn]] void broken(const char* what, std::string_view detail) {
    // A string_view need not end in a null byte, so the length goes along as the precision of
    // %.*s, which printf takes as an int.
    std::fprintf(stderr, "fuzz: decoder %s: %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    // An abort can't be caught. check_error runs inside run_decoder's try block, so an exception
    // thrown here would land in the handlers there and be reported as a throwing decoder.
    std::abort();
}

// Takes the rules in order and stops at the first one broken, since broken() does not return. The
// message itself is the detail in each case, so a wrong code is also printed with its text.
void check_error(const base::Error& e) {
    if (e.code() != core::kInvalidParamsCode) broken("error code", e.message());
    // rfind with position 0 can match only at the very start, which makes this a prefix test:
    // "geçersiz parametre: id" passes, "hata: geçersiz parametre: id" gives npos and fails. The
    // comparison is by bytes, accents and the trailing space included.
    if (e.message().rfind("geçersiz parametre: ", 0) != 0) broken("error text", e.message());
    // A line feed anywhere counts, even as the last character.
    if (e.message().find('\n') != std::string::npos) broken("error on two lines", e.message());
}

// The decoder is a template argument, not a function argument, so each instantiation is a plain
// function that takes only the bytes. That lets the table below hold one entry per decoder without
// a capturing lambda.
template <auto Decoder>
void run_decoder(std::span<const std::uint8_t> in) {
    // Parsing stands before the try, so an exception from the parser would not be blamed on the
    // decoder. The bytes are passed with their length and need no terminator.
    auto doc = base::parse_json({reinterpret_cast<const char*>(in.data()), in.size()});
    // Bytes that are not JSON are no finding: the decoder is never called for them. Useful runs
    // therefore depend on seeds that parse.
    if (!doc) return;
    try {
        // The document is moved into the decoder and must not be read after this line.
        auto r = Decoder(std::move(*doc));
        // A record is accepted as it is, whatever its values; only the error side has rules to
        // check.
        if (!r) check_error(r.error());
    } catch (const std::exception& e) {
        // The exception's own text becomes the detail.
        broken("threw", e.what());
    } catch (...) {
        // Something not derived from std::exception carries no text to print, but it breaks the
        // promise just the same.
        broken("threw", "");
    }
}

// The nested readers under the decoders: their errors are worded by the
// decoder that calls them, so only "no throw" is checked here.
template <auto Reader>
void run_reader(std::span<const std::uint8_t> in) {
    // Follows the same path as run_decoder up to the call. The result is then dropped, so a reader
    // may return an error with any code or wording and still pass.
    auto doc = base::parse_json({reinterpret_cast<const char*>(in.data()), in.size()});
    if (!doc) return;
    try {
        (void)Reader(std::move(*doc));
    } catch (const std::exception& e) {
        broken("threw", e.what());
    } catch (...) {
        broken("threw", "");
    }
}

// Requests of many shapes: each decoder finds its own members in some and
// meets foreign ones in the others.
std::vector<std::string> param_seeds() {
    // The first two literals have no comma between them and join into one document; a comma there
    // would leave two halves that don't parse. Objects and arrays both appear at the top level,
    // down to the empty ones. The numbers include edges such as 18446744073709551615, the largest
    // unsigned 64-bit value, which no signed 64-bit integer can hold, and -1.
    return {
        R"({"id":5,"name":"x","hotkey":null,"target":{"mic":{}},"effects":)"
        R"({"semitones":1,"speed":1,"reverb":0,"fade_in_ms":10,"reverse":true}})",
        R"({"ids":[1,2],"category_id":null,"volume":1.5,"looped":true})",
        R"({"id":2,"keep":[[0,1500.5],[2,3]],"mode":{"new_sound":null},"name":"k"})",
        R"({"groups":[{"keep":1,"others":[2,3]},[4,[5]]]})",
        R"({"mic_volume":0.5,"target":"speaker","voice":{},"translator":{}})",
        R"({"tier":"gpu","stt":"fast","model":"smart"})",
        R"({"dest":"/tmp/x.mp3","format":"mp3","kbps":320,"path":"/a.wav","paths":["/b.ogg"]})",
        R"({"text":"merhaba","rate":1.25,"category_id":3,"on":true,"dictate":false})",
        R"({"id":"abcdefghijkl","follow":false,"delete_sounds":true,"url":"https://a.b/c"})",
        R"({"voice":18446744073709551615,"ms":0,"buckets":600,"idx":-1,"layer":0})",
        R"({"key":"ui.x","value":[1,{"a":null}],"gain_db":-6,"muted":false})",
        R"([5,[0,10],[0,1,0,6],"overwrite","n",1])",
        R"([null,"/a.wav","/b.mp3","mp3",320])",
        "[true,false]",
        "[]",
        "{}",
    };
}

constexpr int kRounds = 2000;

}  // namespace

// Adjacent string literals join, so name must be a literal: "id" becomes "params_id". The decoder
// is given without its namespace, as core:: is put in front. param_seeds is passed as a function
// and is not called here.
#define TULMO_PARAM_TARGET(name, decoder) \
    Target { "params_" name, run_decoder<core::decoder>, param_seeds, kRounds }

const std::vector<Target>& param_targets() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls give the same table. The last three entries are written out because
    // the macro always picks run_decoder, which would hold the readers to the error wording they
    // don't promise.
    static const std::vector<Target> all = {
        TULMO_PARAM_TARGET("id", decode_id_param),
        TULMO_PARAM_TARGET("purge", decode_purge_params),
        TULMO_PARAM_TARGET("sound_update", decode_sound_update_params),
        TULMO_PARAM_TARGET("ids_edit", decode_ids_edit_params),
        TULMO_PARAM_TARGET("relink", decode_relink_params),
        TULMO_PARAM_TARGET("peaks", decode_peaks_params),
        TULMO_PARAM_TARGET("trim", decode_trim_params),
        TULMO_PARAM_TARGET("category_create", decode_category_create_params),
        TULMO_PARAM_TARGET("category_parent", decode_category_parent_params),
        TULMO_PARAM_TARGET("seek", decode_seek_params),
        TULMO_PARAM_TARGET("voice", decode_voice_param),
        TULMO_PARAM_TARGET("merge", decode_merge_params),
        TULMO_PARAM_TARGET("import_spl", decode_import_spl_params),
        TULMO_PARAM_TARGET("preview_effects", decode_preview_effects_params),
        TULMO_PARAM_TARGET("apply_effects", decode_apply_effects_params),
        TULMO_PARAM_TARGET("sound_layers", decode_sound_layers_params),
        TULMO_PARAM_TARGET("layer_mix", decode_layer_mix_params),
        TULMO_PARAM_TARGET("layer_export", decode_layer_export_params),
        TULMO_PARAM_TARGET("layer_peaks", decode_layer_peaks_params),
        TULMO_PARAM_TARGET("edit_step", decode_edit_step_params),
        TULMO_PARAM_TARGET("edit_end", decode_edit_end_params),
        TULMO_PARAM_TARGET("record_save", decode_record_save_params),
        TULMO_PARAM_TARGET("settings", decode_settings_param),
        TULMO_PARAM_TARGET("ui_set", decode_ui_set_params),
        TULMO_PARAM_TARGET("transcribe_start", decode_transcribe_start_params),
        TULMO_PARAM_TARGET("transcribe_redo", decode_transcribe_redo_params),
        TULMO_PARAM_TARGET("transcribe_get", decode_transcribe_get_params),
        TULMO_PARAM_TARGET("transcribe_clear", decode_transcribe_clear_params),
        TULMO_PARAM_TARGET("mic_level", decode_mic_level_params),
        TULMO_PARAM_TARGET("translator_install", decode_translator_install_params),
        TULMO_PARAM_TARGET("remove_model", decode_remove_model_params),
        TULMO_PARAM_TARGET("translator_hold", decode_translator_hold_params),
        TULMO_PARAM_TARGET("translator_text", decode_translator_text_params),
        TULMO_PARAM_TARGET("convert", decode_convert_params),
        TULMO_PARAM_TARGET("link_info", decode_link_info_params),
        TULMO_PARAM_TARGET("link_download", decode_link_download_params),
        TULMO_PARAM_TARGET("tts", decode_tts_params),
        TULMO_PARAM_TARGET("upload", decode_upload_params),
        TULMO_PARAM_TARGET("pack_sync", decode_pack_sync_params),
        TULMO_PARAM_TARGET("pack_forget", decode_pack_forget_params),
        TULMO_PARAM_TARGET("report_path", decode_report_path_params),
        TULMO_PARAM_TARGET("support_send", decode_support_send_params),
        TULMO_PARAM_TARGET("cloud_call", decode_cloud_call_params),
        TULMO_PARAM_TARGET("cloud_add", decode_cloud_add_params),
        TULMO_PARAM_TARGET("discord_add", decode_discord_add_params),
        TULMO_PARAM_TARGET("cloud_preview", decode_cloud_preview_params),
        TULMO_PARAM_TARGET("discord_preview", decode_discord_preview_params),
        TULMO_PARAM_TARGET("pack_cover", decode_pack_cover_params),
        Target{"params_effects_value", run_reader<core::effects_from_value>, param_seeds, kRounds},
        Target{"params_sound_edit", run_reader<core::decode_sound_edit>, param_seeds, kRounds},
        Target{"params_merge_groups", run_reader<core::decode_merge_groups>, param_seeds, kRounds},
    };
    return all;
}

#undef TULMO_PARAM_TARGET

}  // namespace tulmo::fuzz
