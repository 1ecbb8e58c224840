// make-vc-model: writes a generated voice model file of the exact
// architecture (seeded random weights) for the end-to-end tests.
//
//   make-vc-model OUT [--speakers N] [--width A] [--seed N] [--f16]
//                 [--zero-heads] [--omit NAME] [--unit NAME=VALUE] [--voices JSON]
//
// --voices writes the header's "voices" list as given (the default names
// the voices "Ses 1", "Ses 2", … at 120, 160, … Hz).

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/whole_file.h"
#include "vc/testing/model_gen.h"

namespace {

// from_chars stops at the first character that doesn't fit, so the end pointer must be compared
// too: "12x" reads 12 but is refused. Empty text and values out of T's range fail as well.
template <class T>
bool parse(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

int usage() {
    std::fputs(
        "kullanım: make-vc-model OUT [--speakers N] [--width A] [--seed N] [--f16] "
        "[--zero-heads] [--omit NAME] [--unit NAME=VALUE] [--voices JSON]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tulmo::vc::testing::ModelGenOptions o;
    std::string out;
    std::optional<std::string> voices_json;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A value flag in last place fails its own branch and, as it starts with "--", falls
        // through to usage().
        const bool more = i + 1 < argc;
        if (a == "--speakers" && more) {
            if (!parse(argv[++i], o.speakers) || o.speakers == 0) return usage();
        } else if (a == "--width" && more) {
            if (!parse(argv[++i], o.attention_width)) return usage();
        } else if (a == "--seed" && more) {
            if (!parse(argv[++i], o.seed)) return usage();
        } else if (a == "--f16") {
            o.f16 = true;
        } else if (a == "--zero-heads") {
            o.zero_generator_heads = true;
        } else if (a == "--omit" && more) {
            o.omit = argv[++i];
        } else if (a == "--unit" && more) {
            const std::string_view v = argv[++i];
            const auto eq = v.find('=');
            // The split is at the first '=', so "a=b=3" is refused because "b=3" isn't a number.
            if (eq == std::string_view::npos || !parse(v.substr(eq + 1), o.unit_value))
                return usage();
            o.unit_name = std::string(v.substr(0, eq));
        } else if (a == "--voices" && more) {
            voices_json = argv[++i];
        } else if (!a.starts_with("--") && out.empty()) {
            // Only the first bare argument becomes OUT; a second one ends in usage().
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    if (voices_json) {
        // Passed on as given, without checking here that it is JSON or has as many entries as
        // there are speakers.
        o.voices_json = *voices_json;
    } else if (o.speakers > 1) {
        // Builds one entry per speaker, with a comma before each but the first. Three speakers get
        // "Ses 1" at 120, "Ses 2" at 160 and "Ses 3" at 200.
        std::string voices = "[";
        for (std::uint64_t s = 0; s < o.speakers; ++s)
            voices += (s ? "," : "") + std::string("{\"name\":\"Ses ") + std::to_string(s + 1) +
                      "\",\"f0\":" + std::to_string(120 + 40 * s) + "}";
        o.voices_json = voices + "]";
    } else {
        // The same text the loop would build for a single speaker.
        o.voices_json = R"([{"name":"Ses 1","f0":120}])";
    }
    // A failed write returns 1, which keeps it apart from the 2 that usage() gives for bad
    // arguments.
    if (auto w = tulmo::platform::replace_file(out, tulmo::vc::testing::model_file_bytes(o)); !w) {
        std::fprintf(stderr, "Hata: %s\n", w.error().text().c_str());
        return 1;
    }
    return 0;
}
