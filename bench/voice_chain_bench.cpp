// The whole voice chain: the cost of one 10 ms block (480 samples at 48000 Hz)
// neutral, with the light denoiser alone, with the "studio" clean-up plus
// "stadium", and with a generated model's conversion stream attached, as a
// share of the block's 10 ms and as a ratio to a plain copy loop over the same
// samples in the same run.

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "engine/voice/presets.h"
#include "engine/voice/voice_chain.h"
#include "vc/testing/model_gen.h"
#include "vc/vc_model.h"

#include "voice_signal.h"

using namespace tulmo::engine;

namespace {

constexpr std::uint32_t kRate = tulmo::bench::kVoiceRate;
constexpr std::size_t kBlock = tulmo::bench::kVoiceBlock;
constexpr std::size_t kBlocks = 1000;  // 10 s of signal per run

using tulmo::bench::per_block;

VoiceParams preset(std::string_view id) {
    for (const VoicePreset& p : builtin_voice_presets())
        if (p.id == id) return p.params;
    return {};
}

volatile float g_sink = 0.0f;

}  // namespace

int main() {
    const std::vector<float> signal = tulmo::bench::voice_signal(kBlocks);
    std::vector<float> copy(kBlock);
    const double reference = per_block(signal, [&](std::span<float> b) {
        for (std::size_t i = 0; i < b.size(); ++i) copy[i] = b[i] * 0.5f;
        g_sink = copy[7];
    });

    struct Row {
        const char* what;
        double seconds;
    };
    std::vector<Row> rows;
    auto chain_row = [&](const char* what, const CleanParams& clean,
                         const std::optional<VoiceParams>& voice, VcStreamPtr stream) {
        auto c = build_voice_chain(kRate);
        configure_voice_chain(*c, clean, voice);
        if (stream) attach_vc_stream(*c, std::move(stream));
        rows.push_back({what, per_block(signal, [&](std::span<float> b) {
                            run_voice_chain(*c, b);
                            g_sink = b[0];
                        })});
    };
    CleanParams light;
    light.denoise = 0.5f;
    light.engine = CleanEngine::Light;
    chain_row("neutral", CleanParams{}, std::nullopt, nullptr);
    chain_row("light denoiser alone", light, std::nullopt, nullptr);
    chain_row("studio + stadium", recommended_clean_params(), preset("stadium"), nullptr);

    tulmo::vc::testing::ModelGenOptions o;
    o.speakers = 2;
    auto model = tulmo::vc::build_vc_model(tulmo::vc::testing::model_file_bytes(o));
    if (!model) {
        std::fprintf(stderr, "%s\n", model.error().text().c_str());
        return 1;
    }
    chain_row(
        "conversion stream attached", CleanParams{}, VoiceParams{},
        std::make_unique<tulmo::vc::VcStream>(tulmo::vc::new_vc_stream(std::move(*model), kRate)));

    std::printf("one %zu-sample block at %u Hz (10 ms)\n", kBlock, kRate);
    std::printf("%-28s %10s %12s %14s\n", "chain", "us/block", "of 10 ms", "x copy loop");
    std::printf("%-28s %10.2f %11.3f%% %14.1f\n", "plain copy loop (ref)", reference * 1e6,
                reference / 0.01 * 100, 1.0);
    for (const Row& r : rows)
        std::printf("%-28s %10.2f %11.3f%% %14.1f\n", r.what, r.seconds * 1e6,
                    r.seconds / 0.01 * 100, r.seconds / reference);
    return 0;
}
