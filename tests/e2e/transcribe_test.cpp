// Speech to text over the core's socket: the transcription queue with the
// stand-in engine, its installation from the fake maker service, the
// "transcribe." methods, the after-method wake and the shutdown.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json.h"
#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"
#include "support/stt_served.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using namespace std::chrono_literals;

// Polls every 20 ms and asks the condition first, so one that already holds returns without
// sleeping. The deadline is looked at only after a failed check, which means a condition that
// turns true during the last sleep still counts. The callback runs many times, often with an RPC
// or a log read inside, so it must bear repetition.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One segment from 0 to 900 with two tokens. The texts carry a leading space, so results such as
// "Merhaba dünya" also show that the core trims them. A delay_ms above zero keeps the engine busy
// long enough for a shutdown to meet it mid-run.
Json ok_control(int delay_ms = 0) {
    return {{"mode", "ok"},
            {"language", "tr"},
            {"delay_ms", delay_ms},
            {"segments",
             {{{"from", 0},
               {"to", 900},
               {"text", " Merhaba dünya"},
               {"tokens",
                {{{"text", " Merhaba"}, {"from", 0}, {"to", 400}},
                 {{"text", " dünya"}, {"from", 500}, {"to", 900}}}}}}}};
}

// A core on the virtual backend with its tools folder, the stand-in engine
// and its log reachable.
class SttCore {
  public:
    // With no overrides the variable is left unset, which is a different case from an empty
    // object. The file has to be written and the variable set before the core process starts,
    // hence the hook. The lambda holds the parameter by reference, so it is valid only while this
    // constructor runs.
    explicit SttCore(const std::vector<SeedSound>& sounds, std::optional<Json> overrides = {})
        : m_core(sounds, [&](CoreProcess& p) {
              if (!overrides) return;
              auto file = p.root() / "overrides.json";
              std::ofstream(file) << overrides->dump();
              p.set_env("TULMO_TEST_OVERRIDES", file.string());
          }) {}

    fs::path tools() const { return m_core.core.root() / "tools"; }
    fs::path whisper() const { return tools() / "whisper"; }
    fs::path model() const { return tools() / "models" / "ggml-base-q5_1.bin"; }

    // Puts the engine in place without a download. Only whisper-cli is ever run here, so the other
    // names in kCpuFiles just need to exist. It also creates the folder that control() writes into
    // and leaves an "ok" script there, so a test wanting another mode calls control() afterwards.
    void install_engine() const {
        fs::create_directories(whisper());
        for (const auto& name : kCpuFiles) {
            if (name == "whisper-cli")
                fs::copy_file(TULMO_FAKE_WHISPER_CLI, whisper() / name,
                              fs::copy_options::overwrite_existing);
            else
                std::ofstream(whisper() / name) << "placeholder";
        }
        control(ok_control());
    }
    // Gives the model file the expected size without its content: one byte is written, then the
    // file is extended with zeros. The stream is a temporary that closes at the end of its
    // statement, so the byte is on file before the resize.
    void install_model() const {
        fs::create_directories(model().parent_path());
        std::ofstream(model()).put('m');
        fs::resize_file(model(), kFastModelSize);
    }
    // Replaces the whole script for the engine runs that follow. The whisper folder must exist
    // already, because the stream reports no failure when it cannot open the file.
    void control(const Json& c) const { std::ofstream(whisper() / "control.json") << c.dump(); }
    std::vector<Json> runs(const char* event = "start") const {
        std::vector<Json> out;
        std::ifstream in(whisper() / "runs.log");
        std::string line;
        while (std::getline(in, line)) {
            auto j = base::parse_json(line);
            if (j && (*j)["event"] == event) out.push_back(*j);
        }
        return out;
    }

    // Transcription on, quality "fast", automatic runs as given.
    void enable(bool automatic = true, std::string quality = "fast") {
        // Fetches the full settings, changes three fields and sends everything back, so the other
        // settings keep their values. The ASSERT leaves only this helper: after a failure the
        // calling test is marked failed but goes on.
        RpcClient c = m_core.connect();
        Json s = call(c, "settings.get")["result"];
        s["transcribe"]["enabled"] = true;
        s["transcribe"]["quality"] = quality;
        s["transcribe"]["auto"] = automatic;
        ASSERT_TRUE(call(c, "settings.set", s.dump()).contains("result"));
    }

    // "transcribe" events until one with state "idle"; all events are kept.
    bool until_idle(RpcClient& sub, std::vector<Json>& seen, int timeout_ms = 20'000) {
        // An installation failure ends in "error", not "idle", so waiting here for one would run
        // to the timeout. Any "idle" event still unread in sub ends the wait at once, so earlier
        // runs must have been read to their end. The limit is checked between reads of up to a
        // second and can be passed by about that much.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            Json e = next_event(sub, 1000);
            if (e.is_null()) continue;
            seen.push_back(e);
            if (e["type"] == "transcribe" && e["transcribe"]["state"] == "idle") return true;
        }
        return false;
    }
    static std::vector<Json> status_events(const std::vector<Json>& seen) {
        std::vector<Json> out;
        for (const auto& e : seen)
            if (e["type"] == "transcribe") out.push_back(e["transcribe"]);
        return out;
    }

    std::vector<std::string> log_texts() const {
        std::vector<std::string> out;
        for (const auto& l : m_core.core.log_lines()) out.push_back(CoreProcess::text_of(l));
        return out;
    }
    // Matches a whole log text. Lines that end in something variable, such as a duration or a
    // system error, need logged_prefix instead.
    bool logged(const std::string& text) const {
        auto lines = log_texts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::optional<std::string> logged_prefix(const std::string& prefix) const {
        for (const auto& l : log_texts())
            if (l.rfind(prefix, 0) == 0) return l;
        return std::nullopt;
    }
    // Searches at every depth, because a run folder lies two levels below the temp folder, not
    // directly in it.
    bool no_run_folders_left() const {
        for (const auto& e : fs::recursive_directory_iterator(m_core.core.temp_dir()))
            if (e.path().filename().string().rfind("tulmo-stt-", 0) == 0) return false;
        return true;
    }

    ControllerCore m_core;
};

Json error(int code, const std::string& message) {
    return Json{{"code", code}, {"message", message}};
}

// Repeats the core's rule for the -t argument: two threads fewer than the machine has, held
// between 2 and 8. So 4 gives 2, 8 gives 6 and 16 gives 8. The test for p < 2 keeps the unsigned
// subtraction from wrapping when there is one thread, and an unknown count (0) gives 2.
unsigned expected_threads() {
    unsigned p = std::thread::hardware_concurrency();
    if (p == 0) return 2;
    return std::min(std::max(p < 2 ? 0u : p - 2, 2u), 8u);
}

// Takes the whole path at once: sizes offered, download events, log order, files on disk, the
// engine's command line and the stored transcript.
TEST(Transcribe, AFirstRunInstallsTheEngineAndModelThenTranscribes) {
    std::string why;
    // The process id in the folder name keeps test processes running side by side out of each
    // other's files.
    const auto scratch = fs::temp_directory_path() / fmt::format("tulmo-stt-e2e-{}", ::getpid());
    auto served = serve(scratch, 600, &why);
    if (!served) GTEST_SKIP() << why;
    SttCore stt({{1, 1.0}, {2, 0.5}}, served->overrides());
    RpcClient c = stt.m_core.connect();

    Json status = call(c, "transcribe.status")["result"];
    EXPECT_EQ(status["state"], "idle");
    EXPECT_EQ(status["ready"], false);
    EXPECT_EQ(status["download_bytes"], 198'658'757);  // "balanced", the default
    stt.enable(true, "best");
    // Nothing is installed yet, so the figure changes with the chosen quality alone. "fast" is set
    // last because the served model and the sizes checked below belong to it.
    EXPECT_EQ(call(c, "transcribe.status")["result"]["download_bytes"], 582'614'465);
    stt.enable(true, "fast");
    EXPECT_EQ(call(c, "transcribe.status")["result"]["download_bytes"], 68'280'895);

    // The stand-in's script waits beside where it will be installed.
    fs::create_directories(stt.whisper());
    stt.control(ok_control());
    // Subscribed before the start, since the start answers null straight away and all progress,
    // from the first "downloading" on, comes as events.
    RpcClient sub = stt.m_core.subscriber();
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    std::vector<Json> seen;
    ASSERT_TRUE(stt.until_idle(sub, seen, 60'000));
    auto status_seen = SttCore::status_events(seen);
    ASSERT_GE(status_seen.size(), 5u);
    EXPECT_EQ(status_seen[0]["state"], "downloading");
    EXPECT_TRUE(status_seen[0]["error"].is_null());
    std::vector<std::string> stages;
    std::uint64_t last_received = 0;
    std::size_t per_sound = 0;
    // Collapses the events into the list of distinct stages. Within a stage the received count
    // must grow strictly, and starting from 0 this also rules out a progress event with nothing
    // received. The count begins again when the stage moves from "tool" to "model".
    for (const auto& s : status_seen) {
        if (s["stage"].is_string()) {
            if (stages.empty() || stages.back() != s["stage"]) {
                stages.push_back(s["stage"]);
                last_received = 0;
            }
            EXPECT_GT(s["received"].get<std::uint64_t>(), last_received);
            last_received = s["received"].get<std::uint64_t>();
            EXPECT_EQ(s["total"], s["stage"] == "tool" ? served->archive_size : kFastModelSize);
        }
        // A "running" event naming a current sound is expected once for each sound, so two sounds
        // give two.
        if (s["state"] == "running" && s["current"].is_string()) ++per_sound;
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"tool", "model"}));
    EXPECT_EQ(per_sound, 2u);
    EXPECT_EQ(status_seen.back()["done"], 2);

    const auto lines = stt.log_texts();
    const std::vector<std::string> in_order = {
        fmt::format("transkript: motor indiriliyor (özet {}…)", served->archive_sha.substr(0, 12)),
        "transkript: motor hazır (13 dosya)",
        "transkript: model indiriliyor (ggml-base-q5_1.bin, 56 MB)",
        "transkript: model hazır (ggml-base-q5_1.bin)",
        "transkript: 2 ses kuyruğa alındı (model Fast)"};
    auto at = lines.begin();
    // Each search begins at the previous hit, so the lines must appear in this order, with others
    // allowed between them. Once one is missing, the position stays at the end and the later ones
    // are reported too.
    for (const auto& want : in_order) {
        at = std::find(at, lines.end(), want);
        EXPECT_NE(at, lines.end()) << want;
    }

    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(stt.whisper())) {
        auto name = e.path().filename();
        if (name != "runs.log" && name != "control.json") ++files;
    }
    EXPECT_EQ(files, 13u);
    struct stat st {};
    ASSERT_EQ(::stat((stt.whisper() / "whisper-cli").c_str(), &st), 0);
    // The mask keeps the permission bits only: the engine must be runnable by its owner and closed
    // to everybody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(stt.whisper() / "tool.download"));
    EXPECT_FALSE(fs::exists(stt.model().string() + ".part"));
    EXPECT_FALSE(fs::exists(stt.model().string() + ".download"));

    // The whole command line, the run folder as the working folder, the
    // null device on 0-2, and the 16 kHz mono input of a 1 s stereo sound.
    auto started = stt.runs();
    ASSERT_EQ(started.size(), 2u);
    // Finds the run of the 1 s sound by its length, as 1.0 s at 16 kHz is 16000 samples and the
    // 0.5 s one has 8000. This way the order in which the queue takes the sounds does not matter.
    const Json* one = nullptr;
    for (const auto& r : started)
        if (r["wav"]["samples"] == 16000) one = &r;
    ASSERT_NE(one, nullptr);
    fs::path dir = (*one)["cwd"].get<std::string>();
    // The run folder sits inside one more folder under the temp folder, hence two steps up.
    EXPECT_EQ(dir.parent_path().parent_path(), stt.m_core.core.temp_dir());
    std::string args;
    // Starts at 1 to leave out the program's own name.
    for (std::size_t i = 1; i < (*one)["argv"].size(); ++i)
        args += (i > 1 ? " " : "") + (*one)["argv"][i].get<std::string>();
    EXPECT_EQ(args,
              fmt::format("-m {} -f {}/in.wav -l auto -t {} -np -nt -sns -ojf -of {}/out",
                          stt.model().string(), dir.string(), expected_threads(), dir.string()));
    EXPECT_EQ((*one)["fds"], Json({"/dev/null", "/dev/null", "/dev/null"}));
    // 16000 samples of 2 bytes each. The same arithmetic gives a byte rate of 32000 and a block of
    // 2 for one 16-bit channel.
    EXPECT_EQ((*one)["wav"]["data_size"], 32000);  // after the 44 header bytes
    EXPECT_EQ((*one)["wav"]["rate"], 16000);
    EXPECT_EQ((*one)["wav"]["byte_rate"], 32000);
    EXPECT_EQ((*one)["wav"]["block"], 2);
    EXPECT_EQ((*one)["wav"]["bits"], 16);
    EXPECT_TRUE(stt.no_run_folders_left());

    Json got = call(c, "transcribe.get", R"({"id": 1})")["result"];
    EXPECT_EQ(got["state"], "done");
    EXPECT_EQ(got["lang"], "tr");
    EXPECT_EQ(got["text"], "Merhaba dünya");
    // A segment is stored as its start and text, a word as start, end and text, with the script's
    // times unchanged and the leading spaces gone.
    EXPECT_EQ(got["segments"], Json::parse(R"([[0, "Merhaba dünya"]])"));
    EXPECT_EQ(got["words"], Json::parse(R"([[0, 400, "Merhaba"], [500, 900, "dünya"]])"));
    // With engine and model both in place there is nothing left to fetch.
    EXPECT_EQ(call(c, "transcribe.status")["result"]["download_bytes"], 0);
    fs::remove_all(scratch);
}

// Installation failures: each one is the queue's "error" with its log line,
// and the next run asks again.
TEST(Transcribe, InstallFailuresAreReportedAndTheNextRunTriesAgain) {
    std::string why;
    const auto scratch = fs::temp_directory_path() / fmt::format("tulmo-stt-e2e-f-{}", ::getpid());
    auto served = serve(scratch, 0, &why);
    if (!served) GTEST_SKIP() << why;
    SttCore stt({{1, 0.5}}, served->overrides());
    // Automatic runs are off so that the explicit starts below are what sets each attempt going;
    // otherwise the request count further down would not be predictable.
    stt.enable(false);
    RpcClient c = stt.m_core.connect();
    RpcClient sub = stt.m_core.subscriber();
    // Starts a run and returns its "error" record, or null when 30 reads bring none. It leaves sub
    // just behind the error event, so the next attempt does not meet the old one.
    auto run_until_error = [&]() -> Json {
        EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
        for (int i = 0; i < 30; ++i) {
            Json e = next_event(sub, 1000);
            if (e["type"] == "transcribe" && e["transcribe"]["state"] == "error")
                return e["transcribe"];
        }
        return nullptr;
    };

    served->fake->scenario(std::string("/tools/") + kCpuArchive, {{"status", 404}});
    Json failed = run_until_error();
    EXPECT_EQ(failed["error"], "indirme başarısız (HTTP 404)");
    EXPECT_TRUE(stt.logged("transkript: kurulum başarısız: indirme başarısız (HTTP 404)"));

    // The engine comes now; the model's body runs on to three times its
    // size and is cut just past it.
    served->fake->scenario(std::string("/tools/") + kCpuArchive, Json::object());
    served->fake->scenario("/tools/ggml-base-q5_1.bin", {{"endless", true}});
    failed = run_until_error();
    EXPECT_EQ(failed["error"], "transkript modeli beklenenden büyük geldi — dosya kullanılmadı");
    // The engine is installed before the model and stays when the model fails, so this attempt
    // leaves only the model missing.
    EXPECT_TRUE(stt.logged("transkript: motor hazır (13 dosya)"));
    EXPECT_FALSE(fs::exists(stt.model()));
    EXPECT_FALSE(fs::exists(stt.model().string() + ".part"));
    EXPECT_FALSE(fs::exists(stt.model().string() + ".download"));
    // Three requests over the two attempts: the archive answered with 404, the archive again, then
    // the model. Index 2 is therefore the model's.
    auto requests = served->fake->wait_requests(3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[2].closed_early);
    // The two bounds show where the transfer was cut: more than the expected size had to arrive
    // before the excess could be noticed, but the endless body was not taken to its end.
    EXPECT_GT(requests[2].body_length, kFastModelSize);
    EXPECT_LT(requests[2].body_length, 3 * kFastModelSize);

    // The model put in place by hand: the run needs no download, and the
    // old error stays in the record.
    stt.control(ok_control());
    stt.install_model();
    std::vector<Json> seen;
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    ASSERT_TRUE(stt.until_idle(sub, seen));
    auto status_seen = SttCore::status_events(seen);
    // A run that needed a download would open with "downloading".
    EXPECT_EQ(status_seen.front()["state"], "running");
    EXPECT_EQ(status_seen.back()["error"],
              "transkript modeli beklenenden büyük geldi — dosya kullanılmadı");
    EXPECT_EQ(call(c, "transcribe.get", R"({"id": 1})")["result"]["state"], "done");
    fs::remove_all(scratch);
}

// Without the maker's service, and with it but without pins: the failure
// comes before anything is created or sent.
TEST(Transcribe, AnUnconfiguredBuildFailsBeforeSendingAnything) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    if (!fake) GTEST_SKIP() << why;
    struct Case {
        std::optional<Json> overrides;
        std::string error;
    };
    // The first case has no service address at all. The second has both addresses but no pins, and
    // must fail although the service is up and reachable.
    const std::vector<Case> cases = {
        {std::nullopt, "üreticinin web hizmeti bu derlemede yapılandırılmamış"},
        {Json{{"tools_base", fake->url("/tools/")}, {"stt_models_base", fake->url("/tools")}},
         "motor bu derlemede yapılandırılmamış (adres ya da özet yok)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.error);
        // A fresh core for each case, since the overrides are handed over before the process
        // starts.
        SttCore stt({{1, 0.5}}, k.overrides);
        stt.enable(false);
        RpcClient c = stt.m_core.connect();
        RpcClient sub = stt.m_core.subscriber();
        EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
        Json failed;
        for (int i = 0; i < 20 && failed.is_null(); ++i) {
            Json e = next_event(sub, 1000);
            if (e["type"] == "transcribe" && e["transcribe"]["state"] == "error")
                failed = e["transcribe"];
        }
        EXPECT_EQ(failed["error"], k.error);
        // Either state will do: the tools folder was never made, or it holds nothing.
        EXPECT_TRUE(!fs::exists(stt.tools()) || fs::is_empty(stt.tools()));
    }
    // Asked after both cases, because the fake service is shared by the loop.
    EXPECT_TRUE(fake->requests().empty());
}

// The methods' own answers, engine failures and the clearing.
TEST(Transcribe, MethodsAnswerAsTheProtocolSays) {
    // The short time limit lets the hanging engine below fail within a second for each sound.
    // Transcription is not enabled here, as the first checks need it off.
    SttCore stt({{1, 0.5}, {2, 0.5}}, Json{{"stt_timeout_ms", 1000}});
    stt.install_engine();
    stt.install_model();
    RpcClient c = stt.m_core.connect();
    RpcClient sub = stt.m_core.subscriber();

    // Off: the start answers null and nothing follows.
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    // Silence for a full second is the evidence here, since a null result alone looks the same as
    // a successful start.
    EXPECT_TRUE(next_event(sub, 1000).is_null());
    // Parameters of the wrong type get the same null answer as a proper call, not an error.
    for (const char* params : {"null", "5", R"({"retry_failed": "yes"})"})
        EXPECT_EQ(call(c, "transcribe.start", params)["result"], nullptr) << params;
    // An unknown id gives error code 1 here and code 5 from "transcribe.redo" with the same text,
    // while a known sound without a transcript is no error but a record of nulls and empty lists.
    EXPECT_EQ(call(c, "transcribe.get", R"({"id": 99})")["error"], error(1, "ses bulunamadı"));
    EXPECT_EQ(call(c, "transcribe.get", R"({"id": 1})")["result"],
              Json::parse(R"({"lang":null,"segments":[],"state":null,"text":null,"words":[]})"));
    EXPECT_EQ(call(c, "transcribe.redo", R"({"id": 99})")["error"], error(5, "ses bulunamadı"));
    EXPECT_TRUE(stt.runs().empty());

    // A hanging engine is killed at the (overridden) time limit.
    stt.enable(false);
    stt.control({{"mode", "hang"}});
    std::vector<Json> seen;
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    // A sound that fails does not stop the queue: both are tried, each hits the limit, and the
    // queue still ends in "idle". Only a failed installation ends it in "error".
    ASSERT_TRUE(stt.until_idle(sub, seen));
    EXPECT_TRUE(stt.logged_prefix("transkript: ses 2 dökülemedi: transkript zaman aşımına uğradı"));
    auto hung = stt.runs();
    ASSERT_EQ(hung.size(), 2u);
    // A killed process that nobody has waited for keeps its /proc entry, so a missing entry shows
    // that the core also reaped the engine.
    for (const auto& r : hung)
        EXPECT_FALSE(fs::exists(fmt::format("/proc/{}", r["pid"].get<int>())));

    // An engine that cannot be started logs no run.
    fs::permissions(stt.whisper() / "whisper-cli", fs::perms::owner_read | fs::perms::owner_write);
    stt.control(ok_control());
    seen.clear();
    // Both sounds are marked failed from the hanging run, so retry_failed is what brings them back
    // into the queue.
    EXPECT_EQ(call(c, "transcribe.start", R"({"retry_failed": true})")["result"], nullptr);
    ASSERT_TRUE(stt.until_idle(sub, seen));
    EXPECT_TRUE(
        stt.logged_prefix("transkript: ses 1 dökülemedi: transkript motoru "
                          "çalıştırılamadı: "));
    EXPECT_EQ(stt.runs().size(), 2u);
    fs::permissions(stt.whisper() / "whisper-cli", fs::perms::owner_all);

    seen.clear();
    EXPECT_EQ(call(c, "transcribe.start", R"({"retry_failed": true})")["result"], nullptr);
    ASSERT_TRUE(stt.until_idle(sub, seen));
    EXPECT_EQ(call(c, "transcribe.get", R"({"id": 2})")["result"]["state"], "done");

    // A redo runs on its own thread and stores its result.
    EXPECT_EQ(call(c, "transcribe.redo", R"({"id": 1})")["result"], nullptr);
    // The redo answers before its work is done, hence the wait. "Merhaba dünya" counts as 7 + 1 +
    // 5 = 13 characters although ü takes two bytes in UTF-8, and the two tokens make two words.
    // The prefix stops before the part that varies.
    ASSERT_TRUE(eventually([&] {
        return stt.logged_prefix("transkript (şimdi): ses 1 → 13 karakter, 2 sözcük, ").has_value();
    }));

    // Clearing: every transcript, and the model files but a folder that
    // happens to carry a model's name.
    fs::create_directories(stt.tools() / "models" / "ggml-small-q5_1.bin");
    std::ofstream(stt.tools() / "models" / "ggml-small-q5_1.bin" / "x") << "keep";
    // Both sounds hold a transcript by now, one from the queue and one from the redo, so two are
    // cleared. The bytes are those of the one model file; the 4 bytes inside the folder are not
    // counted. 59707625 / 1048576 is about 56.9, which the log line rounds down to 56 MB.
    EXPECT_EQ(call(c, "transcribe.clear", R"({"remove_models": true})")["result"],
              Json::parse(R"({"cleared": 2, "freed_bytes": 59707625})"));
    EXPECT_TRUE(stt.logged("transkript: 2 kayıt temizlendi, 56 MB boşaltıldı"));
    EXPECT_FALSE(fs::exists(stt.model()));
    EXPECT_TRUE(fs::exists(stt.tools() / "models" / "ggml-small-q5_1.bin" / "x"));
    EXPECT_EQ(call(c, "transcribe.get", R"({"id": 2})")["result"]["state"], nullptr);
    // A parameter that is no object cannot ask for the models to be removed, so nothing is freed.
    EXPECT_EQ(call(c, "transcribe.clear", "7")["result"]["freed_bytes"], 0);
    EXPECT_TRUE(stt.no_run_folders_left());
}

// The after-method wake, and the shutdown with the worker idle and busy.
TEST(Transcribe, ImportWakesTheQueueAndShutdownWaitsForTheRunningSound) {
    // Starts with no sounds, so whatever is transcribed first must have come in through the
    // import.
    SttCore stt({});
    stt.install_engine();
    stt.install_model();
    stt.enable(true);
    RpcClient c = stt.m_core.connect();
    RpcClient sub = stt.m_core.subscriber();
    auto tone = stt.m_core.make_tone("yeni.wav", 0.5);
    Json imported =
        call(c, "sounds.import", Json{{"paths", {tone.string()}}}.dump())["result"]["added"];
    ASSERT_TRUE(imported.is_array() && !imported.empty()) << imported.dump();
    const auto id = imported[0]["id"].get<std::int64_t>();
    // No "transcribe.start" is sent before this: with automatic runs on, the import alone has to
    // set the queue going.
    ASSERT_TRUE(eventually([&] {
        return call(c, "transcribe.get", Json{{"id", id}}.dump())["result"]["state"] == "done";
    }));

    stt.enable(false);
    // Reads off what the first import left behind, until 300 ms pass quietly, so that the check
    // after the second import sees only new events.
    while (!next_event(sub, 300).is_null()) {
    }
    auto other = stt.m_core.make_tone("diger.wav", 0.5, 660);
    ASSERT_TRUE(
        call(c, "sounds.import", Json{{"paths", {other.string()}}}.dump())["result"].contains(
            "added"));
    // Events of other types may still arrive from the import; the loop ends after two quiet
    // seconds, and none on the way may be about transcription.
    for (;;) {
        Json e = next_event(sub, 2000);
        if (e.is_null()) break;
        EXPECT_NE(e["type"], "transcribe");
    }

    // Idle worker: the shutdown does not wait for it.
    stt.m_core.stop();
    EXPECT_FALSE(stt.logged_prefix("kapanış: tulmo-transcribe"));

    // Busy worker: its sound is stored, the next one is not started.
    stt.m_core.start();
    stt.enable(false);
    stt.control(ok_control(1500));
    // Makes both sounds pending again. The first was already done, and with only one left the
    // "1/2" expected below could not come about.
    stt.m_core.sql("UPDATE sounds SET transcript_state = NULL;");
    // The earlier connections ended with the old process, so the restarted core needs a new one.
    RpcClient c2 = stt.m_core.connect();
    // The engine's log is kept across the restart, so the new run is counted from here, not from
    // zero.
    const auto before = stt.runs().size();
    EXPECT_EQ(call(c2, "transcribe.start")["result"], nullptr);
    // The stop must fall inside the engine's 1.5 s delay, so the run has to be seen starting
    // first.
    ASSERT_TRUE(eventually([&] { return stt.runs().size() == before + 1; }));
    stt.m_core.stop();
    // One of two sounds finished: the running one was allowed to end and store its result, and the
    // queue stopped before the other.
    EXPECT_TRUE(stt.logged("transkript: kuyruk durduruldu (1/2)"));
    EXPECT_EQ(stt.runs().size(), before + 1);
    EXPECT_EQ(stt.m_core.sql("SELECT count(*) FROM sounds WHERE transcript_state = 'done';"), "1");
}

// The queue waits while a sound plays, and starts once it has ended.
TEST(Transcribe, TheRunWaitsUntilNothingPlays) {
    SttCore stt({{1, 3.0}, {2, 0.5}});
    stt.install_engine();
    stt.install_model();
    stt.enable(false);
    RpcClient c = stt.m_core.connect();
    ASSERT_TRUE(call(c, "play", R"({"id": 1})")["result"].contains("voice"));
    // The system clock is used because the engine, a separate process, logs its start as
    // wall-clock milliseconds. This is taken after the play call has answered, so the sound may
    // really end slightly earlier, which the 100 ms below allows for.
    const auto ends = std::chrono::system_clock::now() + 3s;
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    ASSERT_TRUE(eventually([&] { return stt.runs().size() == 2; }));
    const auto first = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(stt.runs()[0]["time_ms"].get<std::int64_t>()));
    EXPECT_GE(first, ends - 100ms);
    EXPECT_LE(first, ends + 250ms + 2s);  // one poll, plus slack for a loaded machine
}

// A core killed during a run leaves no engine behind.
// The engine's output is read as a file anyone could have put in its place:
// a link to a device, a FIFO and a file of gigabytes each fail the sound at
// once, reading nothing (the core's address space is held to 3 GB).
TEST(Transcribe, AnOutputThatIsNoSmallFileFailsTheSoundAtOnce) {
    // The limit of 120 s lies far beyond the 20 s that until_idle waits, so an engine or a read
    // that merely ran into the time limit could not pass for a prompt failure.
    SttCore stt({{1, 0.5}}, Json{{"stt_timeout_ms", 120'000}});
    // The limits take effect on a newly started process, so the core is stopped, limited and
    // started again.
    stt.m_core.stop();
    stt.m_core.core.set_limits({"--as=3000000000"});
    stt.m_core.start();
    stt.install_engine();
    stt.install_model();
    RpcClient c = stt.m_core.connect();
    RpcClient sub = stt.m_core.subscriber();
    stt.enable(false);
    const std::string failed =
        "transkript: ses 1 dökülemedi: transkript çıktısı bulunamadı: dosya okunamadı: ";
    struct Case {
        Json control;
        std::string cause;
    };
    // Each case fails for its own reason: the link is not followed, the FIFO is refused as no
    // regular file, and 3.5 GB is turned down by size. Read into memory, that last file would not
    // fit in the 3 GB address space.
    const Case cases[] = {
        {{{"mode", "output_link"}, {"target", "/dev/zero"}}, "Too many levels of symbolic links"},
        {{{"mode", "output_fifo"}}, "normal bir dosya değil (aygıt, FIFO ya da soket okunmaz)"},
        {{{"mode", "output_size"}, {"size", 3'500'000'000ull}}, "File too large"},
    };
    // Counts the failure lines of earlier cases, as the log keeps growing. In the second case n is
    // 1: the first match is the old line and is passed over, the second equals n + 1 and has its
    // cause checked, and the total must then be 2.
    int n = 0;
    for (const auto& k : cases) {
        stt.control(k.control);
        std::vector<Json> seen;
        EXPECT_EQ(call(c, "transcribe.start", R"({"retry_failed": true})")["result"], nullptr);
        ASSERT_TRUE(stt.until_idle(sub, seen)) << k.control.dump();
        int lines = 0;
        for (const auto& l : stt.log_texts()) {
            if (l.rfind(failed, 0) != 0) continue;
            ++lines;
            if (lines == n + 1) {
                EXPECT_TRUE(l.ends_with(": " + k.cause)) << l;
            }
        }
        EXPECT_EQ(lines, ++n) << k.control.dump();
    }
    // The core must have outlived all three outputs, not just reported them.
    EXPECT_TRUE(stt.m_core.core.running());
    EXPECT_TRUE(stt.no_run_folders_left());
}

TEST(Transcribe, TheEngineDiesWithTheCore) {
    SttCore stt({{1, 0.5}});
    stt.install_engine();
    stt.install_model();
    stt.control({{"mode", "hang"}});
    stt.enable(false);
    RpcClient c = stt.m_core.connect();
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    // The engine must be running before the core is killed; otherwise there would be no process to
    // look for.
    ASSERT_TRUE(eventually([&] { return stt.runs().size() == 1; }));
    const int pid = stt.runs()[0]["pid"].get<int>();
    // SIGKILL cannot be caught, so the core gets no chance to end the engine itself on the way
    // out.
    ASSERT_TRUE(stt.m_core.core.signal(SIGKILL));
    stt.m_core.core.wait_exit();
    // Gone, or a zombie waiting for whoever adopted it.
    auto gone = [pid] {
        // The state letter follows the command name, which stands in parentheses and may contain a
        // parenthesis itself, so the last one is looked for. In "123 (whisper-cli) Z 1" the letter
        // is two places after it. An empty text means that the process has no entry any more.
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
    };
    // One second is enough to tell the cases apart, since an engine in "hang" mode was earlier
    // seen to end only when killed.
    EXPECT_TRUE(eventually(gone, 1s)) << pid;
}

// Two redos with nothing installed share the component locks: each
// component is fetched once, and both sounds are transcribed.
TEST(Transcribe, TwoRedosFetchEachComponentOnce) {
    std::string why;
    const auto scratch = fs::temp_directory_path() / fmt::format("tulmo-stt-e2e-2-{}", ::getpid());
    auto served = serve(scratch, 300, &why);
    if (!served) GTEST_SKIP() << why;
    SttCore stt({{1, 0.5}, {2, 0.5}}, served->overrides());
    fs::create_directories(stt.whisper());
    stt.control(ok_control());
    stt.enable(false);
    RpcClient c = stt.m_core.connect();
    // Both requests are sent before either can be expected to finish, so the two threads want the
    // same missing components together.
    EXPECT_EQ(call(c, "transcribe.redo", R"({"id": 1})")["result"], nullptr);
    EXPECT_EQ(call(c, "transcribe.redo", R"({"id": 2})")["result"], nullptr);
    for (int id : {1, 2}) {
        EXPECT_TRUE(eventually([&] {
            return call(c, "transcribe.get", Json{{"id", id}}.dump())["result"]["state"] == "done";
        })) << id;
    }
    // One archive and one model. Two independent installations would have asked for up to four.
    EXPECT_EQ(served->fake->requests().size(), 2u);
    fs::remove_all(scratch);
}

// The real engine (scripts/build-whisper-cli), installed from the fake
// service as the CPU archive, with a random file as the model: it starts
// from its folder, takes our whole command line and fails to load the model
// (code 3; an unknown flag or language would print its usage and exit 0).
// A backend-named library in the core's working folder is never loaded.
TEST(Transcribe, TheRealEngineStartsFromItsFolderAndIgnoresTheWorkingFolder) {
    // Needs a real build of the engine, so the test is skipped when the variable is unset or
    // empty.
    const char* real = std::getenv("TULMO_REAL_WHISPER_DIR");
    if (!real || !*real) GTEST_SKIP() << "TULMO_REAL_WHISPER_DIR is not set";
    std::string why;
    auto fake = FakeMaker::start(&why);
    if (!fake) GTEST_SKIP() << why;
    const auto scratch = fs::temp_directory_path() / fmt::format("tulmo-stt-e2e-r-{}", ::getpid());
    fs::create_directories(scratch / "cwd");
    // The -C option makes tar take the files by bare name, so they lie at the top of the archive
    // without the path of the build folder.
    std::vector<std::string> argv = {"tar", "-czf", (fake->tools_dir() / kCpuArchive).string(),
                                     "-C", real};
    argv.insert(argv.end(), kCpuFiles.begin(), kCpuFiles.end());
    ASSERT_EQ(platform::testing::run_quiet(argv), 0);
    auto model = fake->tools_dir() / "ggml-base-q5_1.bin";
    // Random bytes of exactly the expected size. Their checksum becomes the pin below, so the
    // download is accepted and it is left to the engine to reject the content.
    ASSERT_EQ(
        run_command(fmt::format("head -c {} /dev/urandom > '{}'", kFastModelSize, model.string())),
        "");
    // A library named like a ggml backend whose constructor leaves a marker.
    const auto marker = scratch / "marker";
    std::ofstream(scratch / "blas.c")
        << "#include <fcntl.h>\n#include <unistd.h>\n"
        << "__attribute__((constructor)) static void mark(void) {\n"
        << "    int fd = open(\"" << marker.string() << "\", O_CREAT | O_WRONLY, 0600);\n"
        << "    if (fd >= 0) close(fd);\n}\n";
    // A constructor runs as soon as a library is loaded, even if it turns out to be no usable
    // backend, so the marker would betray the mere attempt.
    ASSERT_EQ(run_command(fmt::format("cc -shared -fPIC -o '{}' '{}'",
                                      (scratch / "cwd" / "libggml-blas.so").string(),
                                      (scratch / "blas.c").string())),
              "");
    Json overrides = {{"tools_base", fake->url("/tools/")},
                      {"stt_models_base", fake->url("/tools")},
                      {"pins",
                       {{kCpuArchive, sha256_of(fake->tools_dir() / kCpuArchive)},
                        {"ggml-base-q5_1.bin", sha256_of(model)}}}};
    ControllerCore core({{1, 0.5}}, [&](CoreProcess& p) {
        std::ofstream(p.root() / "overrides.json") << overrides.dump();
        p.set_env("TULMO_TEST_OVERRIDES", (p.root() / "overrides.json").string());
        p.set_cwd(scratch / "cwd");
    });
    RpcClient c = core.connect();
    Json s = call(c, "settings.get")["result"];
    s["transcribe"]["enabled"] = true;
    s["transcribe"]["quality"] = "fast";
    s["transcribe"]["auto"] = false;
    ASSERT_TRUE(call(c, "settings.set", s.dump()).contains("result"));
    EXPECT_EQ(call(c, "transcribe.start")["result"], nullptr);
    // This waits for the state of the sound, not of the queue. The longer limit covers
    // downloading, unpacking and starting the real engine.
    ASSERT_TRUE(eventually(
        [&] { return call(c, "transcribe.get", R"({"id": 1})")["result"]["state"] == "error"; },
        60s));
    auto lines = core.core.log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return CoreProcess::text_of(l) ==
               "transkript: ses 1 dökülemedi: transkript motoru hata verdi (kod 3)";
    }));
    // Meaningful only after the exit code above has shown that the engine really ran.
    EXPECT_FALSE(fs::exists(marker));
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace tulmo::e2e
