// tulmo-devtool decode <in> [--out f32le-file]: decodes a file the way the
// core does (built-in stage, then the decoder child) and prints its format.

#include "engine/decode.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace tulmo::devtool {

int cmd_decode(Args args) {
    constexpr std::string_view kUsage = "decode <in> [--out f32le-file]";
    std::string in, out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size())
            out = args[++i];
        else if (in.empty() && !args[i].starts_with("--"))
            in = args[i];
        else
            return usage(kUsage);
    }
    if (in.empty()) return usage(kUsage);

    auto audio = engine::decode_audio_file(in);
    if (!audio) return report(audio.error());
    // Eight running maxima: one would make every sample wait for the last.
    float lanes[8] = {};
    const std::vector<float>& v = audio->samples;
    std::size_t i = 0;
    for (; i + 8 <= v.size(); i += 8) {
        for (int k = 0; k < 8; ++k) {
            float a = std::fabs(v[i + k]);
            lanes[k] = a > lanes[k] ? a : lanes[k];  // a NaN is passed over
        }
    }
    for (; i < v.size(); ++i) {
        float a = std::fabs(v[i]);
        lanes[0] = a > lanes[0] ? a : lanes[0];
    }
    float peak = 0.0f;
    for (float l : lanes) peak = l > peak ? l : peak;
    std::printf("sample_rate=%u\nchannels=%u\nframes=%zu\nsamples=%zu\npeak=%.6f\n",
                audio->sample_rate, unsigned(audio->channels), audio->frames(),
                audio->samples.size(), double(peak));
    if (!out.empty()) {
        std::FILE* f = std::fopen(out.c_str(), "wbe");
        bool ok = f && std::fwrite(audio->samples.data(), sizeof(float), audio->samples.size(),
                                   f) == audio->samples.size();
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) return report(base::errno_error(out + " yazılamadı", errno));
    }
    return 0;
}

}  // namespace tulmo::devtool
