// Decodes per second of two typical requests: a "play" (a small parameter
// record with an enum word and a default) and a "settings.set" carrying the
// whole settings record. Each is timed from the request line's text to the
// decoded record, against a reference doing the least the same input needs:
// nlohmann's own parse of the same text (no record, no checks).
//
// Prints decodes per second of each and the ratio ours / reference time
// (1.0 = the cost of parsing alone; the excess is the record reading).

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

#include "bench_util.h"
#include "protocol/params.h"
#include "protocol/params_settings.h"
#include "settings/settings.h"

namespace {

using tulmo::base::Json;

// The play record as the dispatcher reads it: id, target (absent = the
// sound's own), start_ms with the default 0.
struct PlayParams {
    std::int64_t id = 0;
    std::optional<tulmo::core::PlayTarget> target;
    std::uint64_t start_ms = 0;
};
constexpr std::array<tulmo::base::JsonField<PlayParams>, 3> kPlayFields{
    tulmo::base::json_field<&PlayParams::id>("id", tulmo::base::FieldNeed::Required),
    tulmo::base::json_field<&PlayParams::target>("target", tulmo::base::FieldNeed::Optional),
    tulmo::base::json_field<&PlayParams::start_ms>("start_ms"),
};

using tulmo::bench::seconds_since;

// Runs `f` n times and answers the seconds taken.
template <class F>
double time_it(int n, F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return seconds_since(t0);
}

// Every run adds to it, so the work cannot be optimised away.
volatile std::uint64_t g_sink = 0;

void report(const char* name, int n, double ours, double reference) {
    std::printf("%-13s %10.0f decodes/s   reference %10.0f parses/s   ratio %.2f\n", name, n / ours,
                n / reference, ours / reference);
}

}  // namespace

int main() {
    const std::string play =
        R"({"jsonrpc":"2.0","id":17,"method":"play","params":{"id":42,"target":"mic"}})";
    std::string settings_line = R"({"jsonrpc":"2.0","id":18,"method":"settings.set","params":)";
    settings_line +=
        tulmo::base::json_to_text(tulmo::core::settings_to_json(tulmo::core::default_settings()));
    settings_line += "}";

    auto decode_play = [&] {
        auto req = tulmo::base::parse_json(play);
        auto p = tulmo::core::decode_p(std::move((*req)["params"]), kPlayFields);
        g_sink = g_sink + static_cast<std::uint64_t>(p->id);
    };
    auto decode_settings = [&] {
        auto req = tulmo::base::parse_json(settings_line);
        auto s = tulmo::core::decode_settings_param(std::move((*req)["params"]));
        g_sink = g_sink + (s->normalize ? 1 : 0);
    };
    auto parse_only = [](const std::string& text) {
        return [&text] {
            auto v = nlohmann::json::parse(text, nullptr, false);
            g_sink = g_sink + v.size();
        };
    };

    // Checks that both decode before timing them.
    {
        auto req = tulmo::base::parse_json(settings_line);
        auto s = tulmo::core::decode_settings_param(std::move((*req)["params"]));
        if (!s) {
            std::fprintf(stderr, "settings do not decode: %s\n", s.error().text().c_str());
            return 1;
        }
    }

    constexpr int kPlayRuns = 400000;
    constexpr int kSettingsRuns = 20000;
    time_it(kPlayRuns / 10, decode_play);  // warm-up
    report("play", kPlayRuns, time_it(kPlayRuns, decode_play),
           time_it(kPlayRuns, parse_only(play)));
    time_it(kSettingsRuns / 10, decode_settings);
    report("settings.set", kSettingsRuns, time_it(kSettingsRuns, decode_settings),
           time_it(kSettingsRuns, parse_only(settings_line)));
    std::printf("(settings request %zu bytes)\n", settings_line.size());
    return 0;
}
