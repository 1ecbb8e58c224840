// What the core adds to one translation: translate_text on a warm stand-in
// engine (the engine check, the prompt, the request, the answer's reading)
// against one POST "/completion" with the same body to the same server by
// `curl`, in the same run. Ratios below 1 mean the core's turn costs less
// than the reference.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench_util.h"
#include "translator/engine_request.h"
#include "translator/prompts.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

namespace {

constexpr int kTurns = 20;

}  // namespace

int main() {
#ifndef TULMO_FAKE_LLAMA_SERVER
    std::printf("translator: skipped (the stand-in engine is built with the tests)\n");
    return 0;
#else
    namespace core = tulmo::core;
    fs::path root = fs::temp_directory_path() / fmt::format("tulmo-mt-bench-{}", ::getpid());
    fs::create_directories(root / "data");
    ::setenv("TULMO_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("TULMO_TOOLS_DIR", (root / "tools").c_str(), 1);
    ::unsetenv("http_proxy");
    fs::create_directories(core::llama_dir());
    fs::copy_file(TULMO_FAKE_LLAMA_SERVER, core::llama_server_path());
    std::ofstream(core::llama_dir() / "libllama.so");
    fs::create_directories(core::translation_models_dir());
    std::ofstream(core::fast_translation_model_path()).close();
    fs::resize_file(core::fast_translation_model_path(), core::base_translation_model().bytes);

    const std::string text = "Merhaba nasılsın.";
    if (!core::translate_text(core::TranslatorTier::Cpu, text, "tr", "en")) {
        std::fprintf(stderr, "the stand-in engine did not answer\n");
        return 1;
    }
    // The warm server's port and key, from its own log.
    std::ifstream log(core::llama_dir() / "server.log");
    std::string line;
    std::getline(log, line);
    auto start = nlohmann::json::parse(line);
    auto argv = start["argv"].get<std::vector<std::string> >();
    std::string port;
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--port") port = argv[i + 1];
    const std::string key = start["key"];
    const fs::path body = root / "body.json";
    std::ofstream(body) << core::completion_body(
        core::build_translation_prompt("tr", "en") + text + "<end_of_turn>\n<start_of_turn>model\n",
        core::kTranslateTokens);
    const std::string curl = fmt::format(
        "curl -s --noproxy '*' -o /dev/null -H 'Authorization: Bearer {}' -H 'Content-Type: "
        "application/json' --data-binary @{} http://127.0.0.1:{}/completion",
        key, body.string(), port);

    double ours = best_of_3([&] {
        for (int i = 0; i < kTurns; ++i)
            if (!core::translate_text(core::TranslatorTier::Cpu, text, "tr", "en")) return false;
        return true;
    });
    double reference = best_of_3([&] {
        for (int i = 0; i < kTurns; ++i)
            if (!sh(curl)) return false;
        return true;
    });
    core::stop_translator_engine();
    fs::remove_all(root);
    if (ours < 0 || reference < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("translator turn vs curl POST: %.2f ms vs %.2f ms per turn, ratio %.2f\n",
                ours * 1000 / kTurns, reference * 1000 / kTurns, ours / reference);
    return 0;
#endif
}
