// What the core adds to a push-to-talk turn: from "translator.hold"
// {"on":false} to its reply, on a core of the test build with a warm
// stand-in engine and the stand-in whisper-cli (both answering at once),
// against running that whisper-cli by hand on the same second of speech plus
// one POST "/completion" to the same engine with `curl`, in the same run.
// Ratios below 1 mean the core's turn costs less than the reference.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_util.h"
#if defined(TULMO_FAKE_LLAMA_SERVER) && defined(TULMO_FAKE_WHISPER_CLI)
#include "support/core_process.h"
#include "support/rpc_client.h"
#include "support/stt_served.h"
#define TULMO_HOLD_BENCH 1
#endif

#ifdef TULMO_HOLD_BENCH
namespace fs = std::filesystem;
using namespace tulmo;
using e2e::RpcClient;

namespace {

constexpr int kTurns = 10;
// The length install_stand_ins gives to an empty file named as below; no model data is written.
constexpr std::uint64_t kBaseModelBytes = 2'489'909'760;
constexpr const char* kBaseModel = "translategemma-4b-it.Q4_K_M.gguf";

// The file has to exist before resize_file, which throws on a missing path. Growing it afterwards
// adds a hole that reads as zeros, so on a file system with sparse files the 2.49 GB base model
// takes next to no disk space.
void sparse(const fs::path& p, std::uint64_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).close();
    fs::resize_file(p, bytes);
}

// The speech parts with the stand-in as whisper-cli, the stand-in engine and
// the base model, all in the core's tools folder.
void install_stand_ins(const fs::path& tools) {
    const fs::path whisper = tools / "whisper";
    fs::create_directories(whisper);
    // Each listed name gets a file, but only whisper-cli is a program that can run; the rest hold
    // the word "placeholder".
    for (const auto& name : e2e::kCpuFiles) {
        if (name == "whisper-cli")
            fs::copy_file(TULMO_FAKE_WHISPER_CLI, whisper / name);
        else
            std::ofstream(whisper / name) << "placeholder";
    }
    // The transcript has a leading space, a small first letter and no full stop, while the
    // engine's answer below is keyed by "Merhaba nasılsın.". The two phrases belong together, so a
    // change to one needs the matching change in the other.
    std::ofstream(whisper / "control.json")
        << R"({"mode":"ok","language":"tr","segments":[{"from":0,"to":900,"text":" merhaba nasılsın","tokens":[]}]})";
    sparse(tools / "models" / "ggml-base-q5_1.bin", e2e::kFastModelSize);
    fs::create_directories(tools / "llama");
    // copy_file without options throws if the target exists, so this function can run only once
    // per tools folder.
    fs::copy_file(TULMO_FAKE_LLAMA_SERVER, tools / "llama" / "llama-server");
    std::ofstream(tools / "llama" / "libllama.so");
    std::ofstream(tools / "llama" / "control.json")
        << R"({"answers": {"Merhaba nasılsın.": "Hello, how are you?"}})";
    sparse(tools / "models" / kBaseModel, kBaseModelBytes);
}

// Takes the parameters as JSON text. A failed call and a reply without "result" both come back as
// nullopt, so callers cannot tell them apart and the error's text is dropped.
std::optional<nlohmann::json> call(RpcClient& c, const char* method, const std::string& params) {
    auto reply = c.call_json(method, params);
    if (!reply || !reply->contains("result")) return std::nullopt;
    return (*reply)["result"];
}

// One hold: the tone pushed into the microphone, the hold kept until the
// levels show it was heard; only the end is timed.
std::optional<double> one_hold(RpcClient& c, RpcClient& sub, const fs::path& tone) {
    if (!call(c, "translator.hold", R"({"on":true})")) return std::nullopt;
    if (!call(c, "test.capture_wav",
              nlohmann::json{{"device", "mic"}, {"path", tone.string()}}.dump()))
        return std::nullopt;
    // Six level events above zero count as proof that the tone is being heard, with ten seconds
    // allowed for them to arrive. The events are read from the second connection, so they do not
    // mix with the replies that call waits for on the first.
    int loud = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loud < 6 && std::chrono::steady_clock::now() < until) {
        auto line = sub.read_json(500);
        if (!line || line->value("method", "") != "event") continue;
        const auto& e = (*line)["params"];
        // The type is tested first because operator[] on a const json object requires the key to
        // exist, and is_number comes before get, which throws on a value of another type.
        if (e.value("type", "") == "translator_level" && e["level"].is_number() &&
            e["level"].get<double>() > 0.0)
            ++loud;
    }
    if (loud < 6) return std::nullopt;
    // The clock covers the whole request: sending it, the core's work and the reply's return. It
    // stops before the phase is looked at, and a turn that did not end in "done" gives no time, so
    // a quick failure cannot pull the mean down.
    const auto t = bench::Clock::now();
    auto turn = call(c, "translator.hold", R"({"on":false})");
    const double s = bench::seconds_since(t);
    if (!turn || (*turn)["phase"] != "done") return std::nullopt;
    return s;
}

}  // namespace

int main() {
    e2e::CoreProcess core;
    const fs::path root = core.root();
    const fs::path audio = root / "audio.json";
    // The id "mic" is the device that one_hold names in test.capture_wav, so the two have to stay
    // the same.
    std::ofstream(audio)
        << R"({"devices": [)"
        << R"({"id": "spk", "flow": "render", "name": "Test Hoparlör", "default": true},)"
        << R"({"id": "mic", "flow": "capture", "name": "Test Mikrofon", "default": true},)"
        << R"({"id": "vmic", "flow": "render", "name": "Tulmo Mikrofon Girişi"}]})";
    // The environment is set before start, since a process gets its variables when it is launched.
    // Dropping http_proxy keeps a proxy from the caller's shell out of the core's requests to the
    // local engine.
    core.set_env("TULMO_AUDIO_BACKEND", "virtual");
    core.set_env("TULMO_AUDIO_VIRTUAL_CONFIG", audio.string());
    core.unset_env("http_proxy");
    const fs::path tools = root / "tools";
    install_stand_ins(tools);
    const fs::path tone = root / "tone48.wav";
    const fs::path tone16 = root / "tone16.wav";
    // One second of a 300 Hz tone: 48,000 samples to feed the core's microphone, and the same tone
    // as 16,000 samples for the whisper-cli run by hand. A machine without sox ends with status 0,
    // as a skip, whereas the failures after this point return 1.
    if (!bench::sh(fmt::format("sox -n -r 48000 -c 1 -b 16 '{}' synth 1 sine 300 vol 0.3",
                               tone.string())) ||
        !bench::sh(fmt::format("sox '{}' -r 16000 '{}'", tone.string(), tone16.string()))) {
        std::printf("translator hold: skipped (sox did not run)\n");
        return 0;
    }
    if (auto started = core.start(); !started) {
        std::fprintf(stderr, "the core did not start: %s\n", started.error().text().c_str());
        return 1;
    }
    // A successful start only means the process was launched; the connections wait for the log
    // line that says it is ready.
    if (!core.wait_for_log_line("^hazır$")) {
        std::fprintf(stderr, "the core did not become ready\n");
        return 1;
    }
    // One connection carries requests and replies, the other only events. The reply to
    // events.subscribe is read off at once, so that one_hold does not meet it in its event loop.
    auto client = RpcClient::connect(core.pipe_path());
    auto sub = RpcClient::connect(core.pipe_path());
    if (!client || !sub) {
        std::fprintf(stderr, "no connection to the core\n");
        return 1;
    }
    (void)sub->send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})");
    (void)sub->read_line();
    auto settings = call(*client, "settings.get", "{}");
    if (!settings) {
        std::fprintf(stderr, "settings.get failed\n");
        return 1;
    }
    // A reference into the settings just read, so the edits below land in the object that is sent
    // back whole and the other settings keep their values.
    auto& tr = (*settings)["translator"];
    tr["enabled"] = true;
    tr["tier"] = "cpu";
    tr["stt"] = "fast";
    tr["source"] = "tr";
    tr["target"] = "en";
    tr["overlay"] = false;
    if (!call(*client, "settings.set", settings->dump())) {
        std::fprintf(stderr, "settings.set failed\n");
        return 1;
    }

    // The first hold starts and primes the engine.
    if (!one_hold(*client, *sub, tone)) {
        std::fprintf(stderr, "the first hold gave no turn\n");
        return 1;
    }
    // Sums only the timed ends of the holds; the wait for the tone in each is left out.
    double ours = 0;
    for (int i = 0; i < kTurns; ++i) {
        auto s = one_hold(*client, *sub, tone);
        if (!s) {
            std::fprintf(stderr, "a hold gave no turn\n");
            return 1;
        }
        ours += *s;
    }

    // The reference: the same whisper-cli run by hand, then the POST.
    std::ifstream log(tools / "llama" / "server.log");
    std::string line;
    std::getline(log, line);
    // The log's first line is a JSON object with the server's argument list and key. An empty
    // line, as when the log could not be opened, makes parse throw.
    auto start = nlohmann::json::parse(line);
    auto argv = start["argv"].get<std::vector<std::string>>();
    std::string port;
    // Comparing i + 1 with the size keeps argv[i + 1] in range and also holds for an empty list,
    // where size() - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--port") port = argv[i + 1];
    const fs::path body = root / "body.json";
    std::ofstream(body)
        << R"({"cache_prompt":true,"n_predict":384,"prompt":"Merhaba nasılsın.","stop":["<end_of_turn>"],"temperature":0})";
    // The language is fixed to Turkish, like the "source" setting above, and the input is the 16
    // kHz copy of the tone.
    const std::string whisper =
        fmt::format("'{}' -m '{}' -f '{}' -l tr -t 4 -np -nt -sns -ojf -of '{}'",
                    (tools / "whisper" / "whisper-cli").string(),
                    (tools / "models" / "ggml-base-q5_1.bin").string(), tone16.string(),
                    (root / "out").string());
    const std::string curl = fmt::format(
        "curl -s --noproxy '*' -o /dev/null -H 'Authorization: Bearer {}' -H 'Content-Type: "
        "application/json' --data-binary @{} http://127.0.0.1:{}/completion",
        start["key"].get<std::string>(), body.string(), port);
    // Both commands run one after the other inside each timed run, so the reference includes
    // launching two programs. If the first fails the second is not run.
    double reference = bench::best_of_3([&] { return bench::sh(whisper) && bench::sh(curl); });
    if (reference < 0) {
        std::fprintf(stderr, "the reference failed\n");
        return 1;
    }
    // The sum is in seconds: 2.0 s over ten holds is 200 ms per turn, and against a reference of
    // 250 ms the ratio is 0.80.
    const double per_turn = ours / kTurns;
    std::printf(
        "translator hold end to turn vs whisper-cli by hand + curl POST: %.2f ms vs %.2f ms, "
        "ratio %.2f\n",
        per_turn * 1000, reference * 1000, per_turn / reference);
    (void)core.signal(15);
    (void)core.wait_exit();
    return 0;
}
#else
int main() {
    std::printf(
        "translator hold: skipped (the stand-ins and the test hooks come with the tests)\n");
    return 0;
}
#endif
