/*
 * Drives the engine's public functions against a fake llama-server that runs as a real child
 * process. The fixture installs that binary and a model file of the expected size in a temporary
 * tools folder. A test steers the server through `control.json`, runs turns with `translate_text`,
 * then reads back `server.log`, where the server records its starts and requests, and the
 * program's own log lines. The engine, its tuning and the current model are shared by the whole
 * process, so each test has to begin and end with them reset. Expected counts of starts and
 * requests build up within a test, because `server.log` is not emptied between its steps.
 */
#include "translator/translation_engine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "testing/shell_fixture.h"
#include "translator/prompts.h"
#include "translator/translation_models.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Reads until end of file instead of asking for the size first, which matters for files under
// /proc, as they report a size of zero.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Signal 0 delivers nothing and only checks that the pid exists. A zombie still counts as
// existing, so a false result shows that the process was also reaped, not merely killed.
bool pid_alive(int pid) { return ::kill(pid, 0) == 0; }

// Whether the process (all of its threads) ended within 10 s; it stays a
// zombie until its job reaps it.
bool exited(int pid) {
    // Opening fails when the pid no longer exists, for example because it was already reaped, and
    // that counts as ended.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    // A pidfd becomes readable when the process terminates. The result is 1 for an exit and 0 when
    // the 10 s run out.
    int n = ::poll(&p, 1, 10'000);
    ::close(fd);
    return n == 1;
}

// Polls `f` every 20 ms until it holds or the limit passes.
template <class F>
bool eventually(F&& f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last try after the deadline catches a condition that became true during the final sleep,
    // and means `f` runs at least once even with a zero limit.
    return f();
}

// The time that the idle test feeds to the engine. It is a global so that the clock lambda can
// read it without capturing anything.
Clock::time_point g_fake_now{};

// Each test gets a complete installation: server, library and base model. `SetUp` leaves the
// engine stopped, so the first `translate_text` of a test is the one that starts it.
class TranslationEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before the first `llama_dir()` call, because the paths below are derived
        // from the tools folder.
        m_tools.emplace("TULMO_TOOLS_DIR", (m_folders.root() / "tools").string());
        m_proxy.emplace("http_proxy", std::nullopt);
        fs::create_directories(llama_dir());
        fs::copy_file(TULMO_FAKE_LLAMA_SERVER, llama_server_path());
        // An empty file is enough, since `llama_engine_installed` only asks for a regular file.
        std::ofstream(llama_dir() / "libllama.so");
        fs::create_directories(translation_models_dir());
        // The install check compares the exact size, so the file is given the catalogue's
        // 2,489,909,760 bytes without any content being written.
        sparse(fast_translation_model_path(), base_translation_model().bytes);
        control({});
        set_current_translation_model("fast");
        translator_engine_tuning() = EngineTuning{};
    }
    void TearDown() override {
        // The engine goes first: its server runs out of the temporary folder, which is removed
        // after this, and it should still stop under the tuning it ran with.
        stop_translator_engine();
        translator_engine_tuning() = EngineTuning{};
        set_current_translation_model("fast");
    }

    // Creates the file empty and then extends it, because `resize_file` needs an existing file. On
    // file systems with sparse files the gap takes almost no space.
    static void sparse(const fs::path& p, std::uint64_t bytes) {
        std::ofstream(p).close();
        fs::resize_file(p, bytes);
    }
    // Each call replaces the whole file, so settings from an earlier call do not carry over. Tests
    // also call it while the engine is warm and expect the next answer to follow the new settings.
    void control(json c) { std::ofstream(llama_dir() / "control.json") << c.dump(); }

    std::vector<json> log_of(const std::string& event) const {
        std::vector<json> out;
        std::ifstream in(llama_dir() / "server.log");
        for (std::string line; std::getline(in, line);) {
            // Parsing without exceptions turns a broken or half-written line into a value that is
            // not an object, which the next line skips.
            auto j = json::parse(line, nullptr, false);
            if (j.is_object() && j["event"] == event) out.push_back(j);
        }
        return out;
    }
    // Counts primings as well as translations. The first turn of a language pair adds two entries
    // and a repeated turn adds one, so tr-en, tr-en, tr-de gives 2, 3 and 5.
    std::vector<json> posts() const {
        auto all = log_of("request");
        std::erase_if(all, [](const json& r) { return r["path"] != "/completion"; });
        return all;
    }
    bool logged(const std::string& text) const {
        auto lines = m_folders.log_texts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // For lines whose end varies from run to run, where `logged` would need the exact text.
    bool logged_prefix(const std::string& prefix) const {
        auto lines = m_folders.log_texts();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.starts_with(prefix); });
    }

    // Declared first and therefore destroyed last, so the environment overrides end before the
    // folder they refer to goes away.
    testing::ShellFolders m_folders;
    std::optional<testing::ScopedEnv> m_tools;
    std::optional<testing::ScopedEnv> m_proxy;
};

// Follows one cold turn from the command line to the request body, then checks that a warm engine
// repeats none of the preparation. The padded input also shows that surrounding spaces are removed
// before the text enters the prompt.
TEST_F(TranslationEngine, StartsPrimesAndTranslatesWithTheKeyOutOfTheCommandLine) {
    control({{"answers", {{"Merhaba nasılsın.", "Hello, how are you?"}}}});
    auto r = translate_text(TranslatorTier::Cpu, "  Merhaba nasılsın. ", "tr", "en");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "Hello, how are you?");
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Warm);

    auto starts = log_of("start");
    ASSERT_EQ(starts.size(), 1u);
    const json& start = starts[0];
    auto argv = start["argv"].get<std::vector<std::string>>();
    ASSERT_GE(argv.size(), 6u);
    EXPECT_EQ(argv[1], fast_translation_model_path().string());
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--api-key"), 0);
    // The processor start is recognised by `--device none` at the fourth and third place from the
    // end. The graphics-card start ends in `-ngl 99` instead, which the fallback test relies on.
    EXPECT_EQ(argv[argv.size() - 4], "--device");
    EXPECT_EQ(argv[argv.size() - 3], "none");
    const std::string key = start["key"];
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto pid = translator_engine_pid();
    ASSERT_TRUE(pid);
    // Other local users can normally read a process's command line here, so the key must not show
    // up in it. The arguments are separated by NUL bytes, which `std::string::find` passes over
    // like any other character.
    std::string cmdline = read_all(fmt::format("/proc/{}/cmdline", *pid));
    EXPECT_EQ(cmdline.find(key), std::string::npos);
    EXPECT_EQ(cmdline.find("--api-key"), std::string::npos);
    EXPECT_TRUE(start["ld_library_path"].get<std::string>().starts_with(llama_dir().string()));
    EXPECT_EQ(start["cwd"], llama_dir().string());
    // Exactly three descriptors, all on /dev/null: the child inherits none of the parent's open
    // files or sockets.
    EXPECT_EQ(start["fds"], json::array({"/dev/null", "/dev/null", "/dev/null"}));

    // The readiness polls have to work without the key; only the completions are expected to carry
    // it.
    for (const auto& req : log_of("request"))
        if (req["path"] == "/health") {
            EXPECT_FALSE(req["headers"].contains("Authorization"));
        }
    auto p = posts();
    ASSERT_EQ(p.size(), 2u);
    auto prime = json::parse(p[0]["body"].get<std::string>());
    // Zero tokens to predict means that the server only evaluates the prompt head, which the
    // following completion shares and can take from the cache.
    EXPECT_EQ(prime["n_predict"], 0);
    EXPECT_EQ(prime["prompt"], build_translation_prompt("tr", "en"));
    // Compared as text, not as parsed JSON, so key order and spacing count too. The keys are in
    // alphabetical order because that is how nlohmann's default object stores them.
    EXPECT_EQ(p[1]["body"], fmt::format(R"({{"cache_prompt":true,"n_predict":384,"prompt":{},)"
                                        R"("stop":["<end_of_turn>"],"temperature":0}})",
                                        json(build_translation_prompt("tr", "en") +
                                             "Merhaba nasılsın.<end_of_turn>\n"
                                             "<start_of_turn>model\n")
                                            .dump()));
    EXPECT_EQ(p[1]["headers"]["Authorization"], "Bearer " + key);
    EXPECT_EQ(p[1]["headers"]["Content-Type"], "application/json");
    EXPECT_TRUE(logged_prefix("çevirmen: motor hazır (Cpu, translategemma-4b-it.Q4_K_M.gguf, "));

    // The same pair again: nothing started, nothing primed; another target
    // primes once.
    ASSERT_TRUE(translate_text(TranslatorTier::Cpu, "Merhaba nasılsın.", "tr", "en"));
    EXPECT_EQ(posts().size(), 3u);
    ASSERT_TRUE(translate_text(TranslatorTier::Cpu, "Merhaba nasılsın.", "tr", "de"));
    EXPECT_EQ(posts().size(), 5u);
    EXPECT_EQ(log_of("start").size(), 1u);
}

TEST_F(TranslationEngine, TimingLinesAndAnswersWithoutContent) {
    control({{"timings",
              {{"prompt_n", 12},
               {"prompt_ms", 34.4},
               {"predicted_n", 5},
               {"predicted_ms", 20.6},
               {"predicted_per_second", 242.72}}}});
    ASSERT_TRUE(translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en"));
    auto lines = m_folders.log_texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "çevirmen: istem 12 jeton 34 ms · üretim 5 jeton 21 ms (242.7 j/sn)"),
              1);  // the priming logs nothing
    control({{"timings", nullptr}, {"no_content", true}});
    auto empty = translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en");
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_EQ(*empty, "");
    EXPECT_TRUE(logged("çevirmen: istem null jeton 0 ms · üretim null jeton 0 ms (0.0 j/sn)"));
    control({{"content_number", true}});
    auto number = translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en");
    ASSERT_TRUE(number);
    EXPECT_EQ(*number, "");
}

TEST_F(TranslationEngine, FailuresOfTheServer) {
    struct Case {
        json control;
        std::string error;
        bool prefix = false;
    };
    // Shortens the never-ready case, and is also the source of the "2 sn" in its expected message.
    translator_engine_tuning().ready_wait = std::chrono::milliseconds(2000);
    // The order matters: the never-ready case is second, so its process is `starts[1]` in the
    // check after the loop.
    const std::vector<Case> cases = {
        {{{"mode", "exit"}, {"code", 1}}, "çeviri motoru açılamadı (kod 1)"},
        {{{"mode", "never_ready"}}, "çeviri motoru 2 sn'de hazır olmadı"},
        {{{"status", 500}}, "çeviri motoru hata verdi (HTTP 500)"},
        {{{"bad_json", true}}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control.dump());
        // Gives each case a fresh start, as an engine kept warm from the case before would not go
        // through the start-up again.
        stop_translator_engine();
        control(c.control);
        auto r = translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en");
        ASSERT_FALSE(r);
        // With `prefix` set, any error text is accepted and only the failure itself is checked.
        if (!c.prefix) {
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
    // The never-ready server was ended, not left running.
    auto starts = log_of("start");
    ASSERT_GE(starts.size(), 2u);
    EXPECT_FALSE(pid_alive(starts[1]["pid"].get<int>()));

    stop_translator_engine();
    // Without an execute bit the program cannot be executed, yet it is still a regular file and
    // passes the install check. This reaches the error of a failed launch, which differs from that
    // of a server that starts and then exits.
    fs::permissions(llama_server_path(), fs::perms(0600));
    auto r = translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("çeviri motoru başlatılamadı: ")) << r.error().text();
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Off);
}

// Here a card start that exits leads to a second start on the processor within the same turn, so
// the caller still gets a translation.
TEST_F(TranslationEngine, GraphicsCardFallbackAndModeChanges) {
    control({{"mode", "gpu_fail"}});
    ASSERT_TRUE(translate_text(TranslatorTier::Gpu, "Merhaba", "tr", "en"));
    EXPECT_TRUE(
        logged("çevirmen: ekran kartında açılamadı (çeviri motoru açılamadı (kod 1)); "
               "işlemciyle deneniyor"));
    EXPECT_TRUE(logged_prefix("çevirmen: motor hazır (Cpu, "));
    EXPECT_TRUE(translator_gpu_failed());
    auto starts = log_of("start");
    ASSERT_EQ(starts.size(), 2u);
    auto first = starts[0]["argv"].get<std::vector<std::string>>();
    auto second = starts[1]["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(first[first.size() - 2], "-ngl");
    EXPECT_EQ(first.back(), "99");
    EXPECT_EQ(second[second.size() - 4], "--device");
    // A fallen-back engine serves the graphics-card wish.
    ASSERT_TRUE(translate_text(TranslatorTier::Gpu, "Merhaba", "tr", "en"));
    EXPECT_EQ(log_of("start").size(), 2u);

    // An engine on the card is restarted for the processor.
    stop_translator_engine();
    control({});
    ASSERT_TRUE(translate_text(TranslatorTier::Gpu, "Merhaba", "tr", "en"));
    ASSERT_TRUE(translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en"));
    starts = log_of("start");
    // Two starts from the fallback, one on the card once the server behaves again, and one for the
    // change to the processor.
    ASSERT_EQ(starts.size(), 4u);
    auto last = starts[3]["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(last[last.size() - 4], "--device");
}

// The model is looked up again at each turn. Once the chosen file exists with the right size, the
// next turn replaces the running base engine, with no call needed to announce the file.
TEST_F(TranslationEngine, ModelChoiceRestartsAndFallsBackToTheBase) {
    const TranslationModel* smart = find_translation_model("smart");
    ASSERT_TRUE(smart);
    set_current_translation_model("smart");
    ASSERT_TRUE(translate_text(TranslatorTier::Gpu, "Merhaba", "tr", "en"));  // not installed
    EXPECT_EQ(translator_engine_model(), fast_translation_model_path());
    sparse(translation_model_path(*smart), smart->bytes);
    ASSERT_TRUE(translate_text(TranslatorTier::Gpu, "Merhaba", "tr", "en"));
    EXPECT_EQ(translator_engine_model(), translation_model_path(*smart));
    auto starts = log_of("start");
    ASSERT_EQ(starts.size(), 2u);
    auto argv = starts[1]["argv"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--fit"), argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "1536"), argv.end());
}

TEST_F(TranslationEngine, DeadServerIsRestartedWithANewPortAndKey) {
    ASSERT_TRUE(translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en"));
    auto pid = translator_engine_pid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // SIGKILL takes effect asynchronously; without this wait the next turn could still find the
    // old server running.
    ASSERT_TRUE(exited(*pid));
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Warm);  // found at the next turn only
    auto again = translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en");
    ASSERT_TRUE(again) << again.error().text();
    auto starts = log_of("start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0]["key"], starts[1]["key"]);
    EXPECT_NE(starts[0]["argv"], starts[1]["argv"]);  // another port
}

TEST_F(TranslationEngine, ListenerOfAnotherProgramGetsNothing) {
    // Stands in for the real lookup of who listens on the port. The graphics-card mode is used on
    // purpose: this error must not trigger the retry on the processor.
    translator_engine_tuning().listener_owner = [](std::uint16_t, std::int32_t) {
        return platform::ListenerOwner::Other;
    };
    auto r = translate_text(TranslatorTier::Gpu, "Merhaba", "tr", "en");
    ASSERT_FALSE(r);
    EXPECT_TRUE(
        r.error().text().starts_with("çeviri motorunun portunu başka bir program aldı "
                                     "(127.0.0.1:"))
        << r.error().text();
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(log_of("start").size(), 1u);  // no processor try
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Off);
}

TEST_F(TranslationEngine, ProxyOfTheEnvironmentIsNotUsed) {
    // A port nobody listens on: a request through the proxy would fail.
    auto dead = platform::free_loopback_port();
    ASSERT_TRUE(dead);
    // Replaces the fixture's setting, which leaves the variable without a value.
    m_proxy.emplace("http_proxy", fmt::format("http://127.0.0.1:{}", *dead));
    auto r = translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en");
    ASSERT_TRUE(r) << r.error().text();
}

TEST_F(TranslationEngine, IdleStopOnTheInjectedClock) {
    g_fake_now = Clock::now();
    translator_engine_tuning().clock = [] { return g_fake_now; };
    ASSERT_TRUE(translate_text(TranslatorTier::Cpu, "Merhaba", "tr", "en"));
    auto pid = translator_engine_pid();
    ASSERT_TRUE(pid);
    // Exactly the limit is not more than the limit, so the engine stays; the stop needs at least 1
    // ns on top.
    g_fake_now += std::chrono::seconds(180);
    stop_idle_translator();
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Warm);

    // A tick that finds the lock held does nothing.
    control({{"delay_ms", 1500}});
    std::thread turn([] { (void)engine_completion("x", 1); });
    // The state reads as starting while another thread holds the engine lock, so from here the
    // delayed completion is known to hold it.
    ASSERT_TRUE(eventually([] { return translator_engine_state() == TranslatorEngine::Starting; }));
    // The engine is now past its limit, so only the held lock keeps the next tick from stopping
    // it.
    g_fake_now += std::chrono::nanoseconds(1);
    stop_idle_translator();
    turn.join();
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Warm);

    // The completion moved `last_used`; 180 s and 1 ns after it stops.
    g_fake_now += std::chrono::seconds(180);
    stop_idle_translator();
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Warm);
    g_fake_now += std::chrono::nanoseconds(1);
    stop_idle_translator();
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Off);
    EXPECT_TRUE(logged("çevirmen: motor boşta kaldı, kapatıldı"));
    EXPECT_FALSE(pid_alive(*pid));
}

}  // namespace
}  // namespace tulmo::core
