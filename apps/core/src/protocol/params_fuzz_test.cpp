// A seeded random-document loop through every parameter decoder: random value
// trees, mutations of valid requests and byte-level mutations of their text.
// A decoder must answer each with its record or one invalid-parameter error
// (one line, code -32602); it must never throw or crash. Runs under the
// sanitizer pass too.

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "protocol/effects_json.h"
#include "protocol/params.h"
#include "protocol/params_edit.h"
#include "protocol/params_services.h"
#include "protocol/params_settings.h"
#include "protocol/params_sounds.h"
#include "protocol/sound_edit.h"

namespace tulmo::core {
namespace {

using base::Json;

// Every decoder, reduced to its error (none when it decoded).
using Probe = std::optional<base::Error> (*)(Json);

// Gives decoders with different record types one common signature, so that they fit in a single
// array. The record itself is dropped and an empty optional means success.
template <auto Decoder>
std::optional<base::Error> probe(Json v) {
    auto r = Decoder(std::move(v));
    if (r) return std::nullopt;
    return r.error();
}

// Nothing registers decoders here by itself: a new one is covered only once it is added to this
// list.
constexpr Probe kDecoders[] = {
    probe<decode_id_param>,
    probe<decode_purge_params>,
    probe<decode_sound_update_params>,
    probe<decode_ids_edit_params>,
    probe<decode_relink_params>,
    probe<decode_peaks_params>,
    probe<decode_trim_params>,
    probe<decode_category_create_params>,
    probe<decode_category_parent_params>,
    probe<decode_seek_params>,
    probe<decode_voice_param>,
    probe<decode_merge_params>,
    probe<decode_import_spl_params>,
    probe<decode_preview_effects_params>,
    probe<decode_apply_effects_params>,
    probe<decode_sound_layers_params>,
    probe<decode_layer_mix_params>,
    probe<decode_layer_export_params>,
    probe<decode_layer_peaks_params>,
    probe<decode_edit_step_params>,
    probe<decode_edit_end_params>,
    probe<decode_record_save_params>,
    probe<decode_settings_param>,
    probe<decode_ui_set_params>,
    probe<decode_transcribe_start_params>,
    probe<decode_transcribe_redo_params>,
    probe<decode_transcribe_get_params>,
    probe<decode_transcribe_clear_params>,
    probe<decode_mic_level_params>,
    probe<decode_translator_install_params>,
    probe<decode_remove_model_params>,
    probe<decode_translator_hold_params>,
    probe<decode_translator_text_params>,
    probe<decode_convert_params>,
    probe<decode_link_info_params>,
    probe<decode_link_download_params>,
    probe<decode_tts_params>,
    probe<decode_upload_params>,
    probe<decode_pack_sync_params>,
    probe<decode_pack_forget_params>,
    probe<decode_report_path_params>,
    probe<decode_support_send_params>,
};

// Requests that decode, as seeds for the mutations.
const char* const kSeeds[] = {
    R"({"id": 5, "name": "x", "hotkey": null, "target": {"mic": {}}, "effects":
        {"semitones": 1, "speed": 1, "reverb": 0, "fade_in_ms": 10, "reverse": true}})",
    R"({"ids": [1, 2], "category_id": null, "volume": 1.5, "looped": true})",
    R"({"id": 2, "keep": [[0, 1500.5], [2, 3]], "mode": {"new_sound": null}, "name": "k"})",
    R"([5, [0, 10], [0, 1, 0, 6], "overwrite", "n", 1])",
    R"({"groups": [{"keep": 1, "others": [2, 3]}, [4, [5]]]})",
    R"({"mic_volume": 0.5, "target": "speaker", "voice": {}, "translator": {}})",
    R"({"tier": "gpu", "stt": "fast", "model": "smart"})",
    R"([null, "/a.wav", "/b.mp3", "mp3", 320])",
    R"({"text": "merhaba", "rate": 1.25, "category_id": 3})",
    R"({"id": "abcdefghijkl", "follow": false, "delete_sounds": true})",
    R"({"voice": 18446744073709551615, "ms": 0, "buckets": 600, "idx": -1})",
    R"({"key": "ui.x", "value": [1, {"a": null}], "gain_db": -6, "muted": false})",
    R"([true, false])",
    R"([])",
    R"({})",
};

// Source of random documents, driven by one generator that each draw advances. The same seed and
// the same sequence of calls repeat a run with the same standard library, so adding or reordering
// a draw changes all documents after it. The distributions may differ between standard libraries,
// so a failing document need not reappear elsewhere.
class RandomDocs {
  public:
    explicit RandomDocs(std::uint32_t seed) : m_rng(seed) {}

    // Returns 0 to n - 1, so pick(12) gives 0 to 11. n must be at least 1: with 0 the bound n - 1
    // wraps to 4294967295. Callers that pass a size therefore check for empty first.
    std::uint32_t pick(std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_rng);
    }

    // Mixes ordinary values with ones at the edges of the number types, because range checks go
    // wrong there. The twelve outcomes are cases 0 to 10 plus the default.
    Json scalar() {
        switch (pick(12)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 1;
            case 2:
                return static_cast<std::uint64_t>(pick(2000));
            case 3:
                // The top three unsigned 64-bit values, none of which fits a signed 64-bit field.
                return std::numeric_limits<std::uint64_t>::max() - pick(3);
            case 4:
                // Gives -1 to -2000. The cast comes before the minus sign because negating the
                // unsigned draw would wrap to a large positive number; the final - 1 keeps a draw
                // of 0 negative.
                return -static_cast<std::int64_t>(pick(2000)) - 1;
            case 5:
                return std::numeric_limits<std::int64_t>::min();
            case 6:
                return std::uniform_real_distribution<double>(-1e6, 1e6)(m_rng);
            case 7:
                // A very large double, or the negative one closest to zero, for conversions to
                // narrower types.
                return pick(2) ? 1e300 : -4.9e-324;
            case 8:
                return word();
            case 9:
                // Holds a control character, a quote, a backslash and a newline. If a decoder
                // quotes this string in its message, the newline must be escaped, or the one-line
                // check in check_all fails.
                return std::string("\x01\"\\\n\u00e7\u0130");
            case 10:
                // 4294967295 still fits an unsigned 32-bit field; the other two outcomes,
                // 4294967296 and 4294967297, do not.
                return static_cast<std::uint64_t>(4294967295ull + pick(3));
            default:
                return 0.0;
        }
    }

    // Mostly real keys and enum names, so random objects often get past key lookup and reach the
    // field readers. "Id" differs from "id" only by case. The words serve as string values too.
    std::string word() {
        static const char* const words[] = {
            "id",      "ids",       "name",        "hotkey",     "target",  "effects", "mic",
            "both",    "speaker",   "semitones",   "speed",      "reverb",  "mode",    "new_sound",
            "keep",    "others",    "groups",      "voice",      "ms",      "tier",    "gpu",
            "stt",     "fast",      "model",       "dest",       "format",  "mp3",     "kbps",
            "text",    "rate",      "public",      "follow",     "path",    "value",   "key",
            "on",      "dictate",   "range",       "layer",      "idx",     "gain_db", "muted",
            "buckets", "grab_secs", "category_id", "fade_in_ms", "reverse", "",        "Id",
        };
        return words[pick(sizeof(words) / sizeof(words[0]))];
    }

    // Builds a tree with at most `depth` nested containers; at 0 only a scalar can come, which
    // ends the recursion. Above that, one draw in three is a scalar and the rest split evenly
    // between arrays and objects of up to six entries.
    Json value(int depth) {
        if (depth <= 0 || pick(3) == 0) return scalar();
        if (pick(2)) {
            Json a = Json::array();
            for (std::uint32_t i = pick(7); i > 0; --i) a.push_back(value(depth - 1));
            return a;
        }
        Json o = Json::object();
        // The value is drawn before the key, since the right side of an assignment is evaluated
        // first. A key drawn twice overwrites the earlier entry, so an object can end up smaller
        // than the count.
        for (std::uint32_t i = pick(7); i > 0; --i) o[word()] = value(depth - 1);
        return o;
    }

    // Replaces, removes or adds one node somewhere in `v`.
    void mutate(Json& v, int depth = 0) {
        // Two times in three the walk goes down into a random child. It stops at scalars, at empty
        // containers and at depth 8, and the non-empty test also keeps pick from being called with
        // 0.
        if ((v.is_array() || v.is_object()) && !v.empty() && depth < 8 && pick(3) != 0) {
            auto it = v.begin();
            std::advance(it, pick(static_cast<std::uint32_t>(v.size())));
            // One step in six removes the child instead of entering it. The return is needed
            // because erase invalidates the iterator that the next statement would use.
            if (pick(6) == 0) {
                v.erase(it);
                return;
            }
            mutate(*it, depth + 1);
            return;
        }
        // The walk ended here. Half the time a container gains an entry, though an object may have
        // an existing key overwritten; otherwise the whole node, even the root, is replaced by a
        // new tree.
        if (v.is_object() && pick(2)) {
            v[word()] = value(2);
        } else if (v.is_array() && pick(2)) {
            v.push_back(value(2));
        } else {
            v = value(3);
        }
    }

    // Flips, drops or duplicates a few bytes of a text.
    std::string mutate_text(std::string s) {
        // Makes one to four edits. Emptiness is tested before each one, since an earlier erase may
        // have taken the last byte and there would be no position to pick.
        for (std::uint32_t n = 1 + pick(4); n > 0 && !s.empty(); --n) {
            auto at = pick(static_cast<std::uint32_t>(s.size()));
            switch (pick(4)) {
                case 0:
                    // Any byte value may be written, so the text can stop being valid UTF-8.
                    s[at] = static_cast<char>(pick(256));
                    break;
                case 1:
                    s.erase(at, 1);
                    break;
                case 2:
                    // Inserts a character that has meaning in JSON. The literal has 11 characters,
                    // so pick(11) stays short of the terminating zero; change both together.
                    s.insert(at, 1, "{}[],:\"0e-."[pick(11)]);
                    break;
                default:
                    // Repeats up to seven bytes in place. substr stops at the end of the text and
                    // returns a copy, so inserting it into the same string is sound.
                    s.insert(at, s.substr(at, pick(8)));
                    break;
            }
        }
        return s;
    }

  private:
    std::mt19937 m_rng;
};

// Runs one document through all the listed decoders. Each gets its own copy because a probe takes
// its argument by value, so one decoder cannot change what the next one sees.
void check_all(const Json& doc) {
    for (Probe decode : kDecoders) {
        std::optional<base::Error> err;
        // The try block sits inside the loop, so a decoder that throws is recorded as a failure
        // and the remaining ones still run.
        try {
            err = decode(doc);
        } catch (...) {
            ADD_FAILURE() << "decoder threw on " << base::json_to_text(doc);
            continue;
        }
        if (!err) continue;
        EXPECT_EQ(err->code(), kInvalidParamsCode);
        // With start position 0, rfind can only match at the beginning, so comparing with 0 tests
        // for the prefix without searching the message.
        EXPECT_EQ(err->message().rfind("geçersiz parametre: ", 0), 0u) << err->message();
        EXPECT_EQ(err->message().find('\n'), std::string::npos) << err->message();
    }
    // Calls the readers of nested values directly with the whole document, which reaches them
    // without a matching outer field. Their results are ignored: only an exception counts as a
    // failure.
    try {
        (void)effects_from_value(doc);
        (void)decode_sound_edit(doc);
        (void)decode_merge_groups(doc);
    } catch (...) {
        ADD_FAILURE() << "nested reader threw on " << base::json_to_text(doc);
    }
}

TEST(ParamsFuzz, RandomDocumentsNeverCrashADecoder) {
    RandomDocs gen(20240611);
    for (int i = 0; i < 1000; ++i) check_all(gen.value(4));
}

TEST(ParamsFuzz, MutatedRequestsNeverCrashADecoder) {
    RandomDocs gen(7);
    for (int i = 0; i < 1000; ++i) {
        // A seed must be valid JSON, since value() is taken with no branch for a parse error.
        Json v = base::parse_json(kSeeds[gen.pick(std::size(kSeeds))]).value();
        // One to three mutations, each starting again from the root, so a later one can undo or
        // replace an earlier one.
        for (std::uint32_t n = 1 + gen.pick(3); n > 0; --n) gen.mutate(v);
        check_all(v);
    }
}

TEST(ParamsFuzz, MutatedTextIsAParseErrorOrDecodes) {
    RandomDocs gen(99);
    for (int i = 0; i < 2000; ++i) {
        std::string text = gen.mutate_text(kSeeds[gen.pick(std::size(kSeeds))]);
        (void)decode_effects(text);  // the stored-text reader takes raw text
        // Most damaged texts may fail to parse, which is an accepted outcome; only those that
        // still parse go on to the decoders.
        auto parsed = base::parse_json(text);
        if (parsed) check_all(*parsed);
    }
}

TEST(ParamsFuzz, HostileNestingIsAnErrorNotACrash) {
    // Neither this text nor the one below is ever closed, so an error is due at any depth limit.
    // What is tested is that the parser returns instead of exhausting the stack.
    std::string deep(100000, '[');
    EXPECT_FALSE(base::parse_json(deep).has_value());
    EXPECT_FALSE(decode_effects(deep).has_value());
    std::string objects;
    for (int i = 0; i < 50000; ++i) objects += "{\"effects\":";
    EXPECT_FALSE(base::parse_json(objects).has_value());
    // As deep as the parser admits, every decoder still answers.
    Json v = nullptr;
    // Adds one array per pass, kJsonMaxDepth - 1 in all: a limit of 4 would give three arrays
    // around the null. The value is built in memory, so the decoders are tested without the
    // parser.
    for (std::size_t i = 0; i + 1 < base::kJsonMaxDepth; ++i) v = Json::array({std::move(v)});
    check_all(v);
}

}  // namespace
}  // namespace tulmo::core
