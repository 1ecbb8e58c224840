/*
 * Drives the speech-to-text functions against a fake whisper-cli that each test steers through a
 * control.json in the engine's folder. The fake logs its starts in runs.log beside it, and the
 * tests read back arguments, folder and pid from there. A run thus goes from control() through
 * whisper_run or one of its file-based forms to runs() and the returned Transcript. The failure
 * memory and the time limit belong to the process, so the fixture sets them before a test and puts
 * them back after it. The last test takes a real engine and is skipped when none is given.
 */
#include "speech/whisper_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "doctor/health_probes.h"
#include "speech/stt_engine.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps WAV bytes as they are. A file that cannot be opened reads as empty.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WhisperRun : public ::testing::Test {
  protected:
    // The environment is redirected first, so that the tool and temporary folders used afterwards
    // lie under this test's own root.
    void SetUp() override {
        m_tools.emplace("TULMO_TOOLS_DIR", (root() / "tools").string());
        m_tmp.emplace("TMPDIR", (root() / "tmp").string());
        fs::create_directories(root() / "tmp");
        // A test that switched the graphics card off would otherwise change the path taken by the
        // next one in the same process.
        reset_stt_gpu_memory_for_tests();
        set_whisper_timeout_for_tests(std::chrono::seconds(20));
        m_cpu = install(whisper_cpu_dir(), whisper_cpu_archive());
        fs::create_directories(stt_models_dir());
        // The fake only needs the model file to exist; its absence is what
        // EngineFailuresAndBadLanguage provokes.
        std::ofstream(model()) << "model";
        control(whisper_cpu_dir(), ok_control());
    }
    void TearDown() override {
        reset_stt_gpu_memory_for_tests();
        set_whisper_timeout_for_tests(std::chrono::seconds(240));
    }

    fs::path root() const { return m_folders.root(); }
    fs::path model() const { return stt_models_dir() / "ggml-base-q5_1.bin"; }

    // The stand-in as whisper-cli, placeholders for the other files.
    fs::path install(const fs::path& dir, const EngineArchive& archive) {
        // To be called once per folder and test: copy_file without options fails on a file that is
        // already there.
        fs::create_directories(dir);
        for (auto name : archive.files) {
            if (name == "whisper-cli")
                fs::copy_file(TULMO_FAKE_WHISPER_CLI, dir / name);
            else
                std::ofstream(dir / name) << "placeholder";
        }
        return dir / "whisper-cli";
    }
    // One segment of 900 ms with two timed tokens, which become the two words of the transcript.
    // The extra braces around the segment make it an array of one. Another text changes only the
    // segment's text, not its tokens.
    static json ok_control(std::string text = " Merhaba dünya") {
        return {{"mode", "ok"},
                {"language", "tr"},
                {"segments",
                 {{{"from", 0},
                   {"to", 900},
                   {"text", text},
                   {"tokens",
                    {{{"text", " Merhaba"}, {"from", 0}, {"to", 400}},
                     {{"text", " dünya"}, {"from", 500}, {"to", 900}}}}}}}};
    }
    static void control(const fs::path& dir, const json& c) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an engine starts. Each call replaces the former settings as a whole.
        std::ofstream(dir / "control.json") << c.dump();
    }
    // The log holds one JSON object per line, and only the start events are kept, in the order of
    // the runs. Without a log the result is empty, which is how a test shows that no engine was
    // started.
    static std::vector<json> runs(const fs::path& dir) {
        std::vector<json> out;
        std::ifstream in(dir / "runs.log");
        std::string line;
        while (std::getline(in, line)) {
            auto j = json::parse(line);
            if (j["event"] == "start") out.push_back(j);
        }
        return out;
    }
    // A quarter of a second of interleaved samples: 16000 / 4 * 1 gives 4000 values, 48000 / 4 * 2
    // gives 24000 values, or 12000 frames.
    static engine::DecodedAudio tone(std::uint32_t rate = 16000, std::uint16_t channels = 1) {
        engine::DecodedAudio a{{}, rate, channels};
        for (std::uint32_t i = 0; i < rate / 4 * channels; ++i)
            a.samples.push_back(0.25f * std::sin(i * 0.05f));
        return a;
    }
    // The search is recursive because a run folder lies one level below the temporary folder, not
    // directly in it.
    bool run_folders_left() const {
        for (auto& e : fs::recursive_directory_iterator(root() / "tmp"))
            if (e.path().filename().string().rfind("tulmo-stt-", 0) == 0) return true;
        return false;
    }
    // Compares only the beginning, so a log line may carry more detail after the expected words.
    bool logged_with(const std::string& start) const {
        for (auto& l : m_folders.log_texts())
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }
    // Takes the path that starts from decoded audio. The engine passed is always the CPU build;
    // allow_gpu alone decides whether the Vulkan build is tried before it.
    base::Result<Transcript> run_memory(bool allow_gpu = false, std::string lang = "tr") {
        return whisper_run(m_cpu, model(), tone(), lang, false, std::nullopt, allow_gpu);
    }

    // Declared first and so destroyed last: the variables below are restored before the folders
    // go. They are optional because their values need root(), which is known only in SetUp.
    testing::ShellFolders m_folders;
    std::optional<testing::ScopedEnv> m_tools, m_tmp;
    fs::path m_cpu;
};

// The expected values fit the processors less two, held between 2 and 8: 7 gives 5, 4 gives 2, and
// 12 would give 10 but stops at 8. An unknown count (0) gets the minimum.
TEST(WhisperThreads, CountFollowsProcessors) {
    const std::vector<std::pair<unsigned, unsigned>> cases = {{0, 2}, {1, 2},  {4, 2}, {7, 5},
                                                              {8, 6}, {10, 8}, {12, 8}};
    for (auto [p, t] : cases) EXPECT_EQ(whisper_thread_count(p), t) << p;
}

TEST_F(WhisperRun, WavHeaderAndSamples) {
    // Out of range on both sides, the exact limit, a half and a NaN, to show what each turns into.
    engine::DecodedAudio a{{1.5f, -1.0f, 0.5f, NAN, -2.0f}, 16000, 1};
    auto path = root() / "t.wav";
    ASSERT_TRUE(write_stt_wav(a, path));
    auto w = read_all(path);
    ASSERT_EQ(w.size(), 44u + 10u);
    auto le16 = [&](std::size_t at) {
        // Each byte goes through an unsigned type first; a plain char above 127 would be
        // sign-extended and spoil the other half.
        return std::int16_t(std::uint8_t(w[at]) | std::uint8_t(w[at + 1]) << 8);
    };
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(w[at])) | std::uint32_t(std::uint8_t(w[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(w[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(w[at + 3])) << 24;
    };
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes: 54 - 8 = 46.
    EXPECT_EQ(le32(4), 46u);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le16(20), 1);
    EXPECT_EQ(le16(22), 1);
    EXPECT_EQ(le32(24), 16000u);
    // Bytes per second: 16000 mono samples of 2 bytes.
    EXPECT_EQ(le32(28), 32000u);
    EXPECT_EQ(le16(32), 2);
    EXPECT_EQ(le16(34), 16);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(40), 10u);
    // Values are clamped to -1..1, scaled by 32767 and cut toward zero: 1.5 gives 32767, 0.5 gives
    // 16383 from 16383.5, and -2 gives -32767, so -32768 does not appear. NaN becomes silence.
    EXPECT_EQ(std::vector<int>({le16(44), le16(46), le16(48), le16(50), le16(52)}),
              std::vector<int>({32767, -32767, 16383, 0, -32767}));

    // Stereo at 48 kHz becomes mono at 16 kHz.
    ASSERT_TRUE(write_stt_wav(tone(48000, 2), path));
    EXPECT_EQ(read_all(path).size(), 44u + 2u * 4000u);
}

TEST_F(WhisperRun, RunsTheEngineInItsPrivateFolder) {
    auto sound = root() / "sound.wav";
    ASSERT_TRUE(write_stt_wav(tone(), sound));
    auto t = whisper_run_cpu(m_cpu, model(), sound, "auto");
    ASSERT_TRUE(t.has_value()) << t.error().text();
    // The blank with which the engine's text begins is gone from the transcript.
    EXPECT_EQ(t->text, "Merhaba dünya");
    EXPECT_EQ(t->lang, "tr");
    ASSERT_EQ(t->words.size(), 2u);

    auto r = runs(whisper_cpu_dir());
    ASSERT_EQ(r.size(), 1u);
    std::vector<std::string> argv = r[0]["argv"];
    fs::path dir = r[0]["cwd"].get<std::string>();
    EXPECT_EQ(dir.filename().string().substr(0, 10), "tulmo-stt-");
    // The 10 characters of the prefix and 16 more that tell runs apart.
    EXPECT_EQ(dir.filename().string().size(), 26u);
    EXPECT_EQ(dir.parent_path().parent_path(), root() / "tmp");
    // The whole command line is compared, order included. Only the thread count is taken from the
    // run itself, since it depends on the machine.
    std::vector<std::string> expected = {m_cpu.string(),
                                         "-m",
                                         model().string(),
                                         "-f",
                                         (dir / "in.wav").string(),
                                         "-l",
                                         "auto",
                                         "-t",
                                         argv[8],
                                         "-np",
                                         "-nt",
                                         "-sns",
                                         "-ojf",
                                         "-of",
                                         (dir / "out").string()};
    EXPECT_EQ(argv, expected);
    // No standard stream is connected to the caller; the transcript comes from the JSON file named
    // by "-of".
    EXPECT_EQ(r[0]["fds"], json({"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(r[0]["wav"]["samples"], 4000);
    EXPECT_FALSE(run_folders_left());

    // Translation and a prompt as one argument.
    ASSERT_TRUE(whisper_run(m_cpu, model(), tone(), "en", true, "iki kelime", false));
    // The log grows with each run, so the second run is at index 1. The optional arguments are
    // looked up relative to "-sns", behind which they stand.
    std::vector<std::string> argv2 = runs(whisper_cpu_dir())[1]["argv"];
    auto at = std::find(argv2.begin(), argv2.end(), "-sns") - argv2.begin();
    EXPECT_EQ(argv2[at + 1], "-tr");
    EXPECT_EQ(argv2[at + 2], "--prompt");
    EXPECT_EQ(argv2[at + 3], "iki kelime");
}

TEST_F(WhisperRun, EngineFailuresAndBadLanguage) {
    // The language is checked before anything is started, hence the empty log.
    auto bad = run_memory(false, "AUTO");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "geçersiz dil");
    EXPECT_TRUE(runs(whisper_cpu_dir()).empty());

    struct Case {
        json control;
        std::string starts;
    };
    // An exit code is reported as it is, a death by signal as the negated signal number: -11 is
    // SIGSEGV on Linux. The two output messages go on with details, so only their beginnings are
    // compared.
    const std::vector<Case> cases = {
        {{{"mode", "exit"}, {"code", 5}}, "transkript motoru hata verdi (kod 5)"},
        {{{"mode", "crash"}}, "transkript motoru hata verdi (kod -11)"},
        {{{"mode", "no_output"}}, "transkript çıktısı bulunamadı: "},
        {{{"mode", "bad_json"}}, "transkript çıktısı çözülemedi: "},
        // An engine that writes much to an unread standard error does not stall.
        {{{"mode", "ok"}, {"stderr_bytes", 1 << 20}}, ""},
    };
    for (const auto& c : cases) {
        control(whisper_cpu_dir(), c.control);
        auto r = run_memory();
        if (c.starts.empty()) {
            EXPECT_TRUE(r.has_value()) << c.control.dump();
        } else {
            ASSERT_FALSE(r) << c.control.dump();
            EXPECT_EQ(r.error().text().rfind(c.starts, 0), 0u) << r.error().text();
        }
    }

    fs::remove(model());
    // Back to a working engine, so that the missing model is the only possible reason for code 3.
    control(whisper_cpu_dir(), ok_control());
    auto no_model = run_memory();
    ASSERT_FALSE(no_model);
    EXPECT_EQ(no_model.error().text(), "transkript motoru hata verdi (kod 3)");
    EXPECT_FALSE(run_folders_left());
}

TEST_F(WhisperRun, HangingEngineTimesOutAndIsKilled) {
    // Short enough to keep the test quick, but the fake must have logged its start within it,
    // because its pid is read below.
    set_whisper_timeout_for_tests(std::chrono::milliseconds(300));
    control(whisper_cpu_dir(), {{"mode", "hang"}});
    auto r = run_memory();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "transkript zaman aşımına uğradı");
    EXPECT_FALSE(run_folders_left());
    int pid = runs(whisper_cpu_dir()).at(0)["pid"];
    // A process that has ended but is not yet reaped still has a /proc entry, with an empty
    // cmdline. Both that and a missing entry count as killed.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/cmdline") &&
                 !read_all("/proc/" + std::to_string(pid) + "/cmdline").empty());
}

TEST_F(WhisperRun, GpuFailureWithCpuSuccessSwitchesGpuOff) {
    install(whisper_vk_dir(), whisper_vk_archive());
    // A text of its own shows which of the two builds answered.
    control(whisper_vk_dir(), ok_control("ekran kartı"));
    auto gpu = run_memory(true);
    ASSERT_TRUE(gpu.has_value());
    EXPECT_EQ(gpu->text, "ekran kartı");
    // Not allowed by the caller: the CPU build alone.
    EXPECT_EQ(run_memory(false)->text, "Merhaba dünya");

    // The doctor's graphics-card row reads the same memory.
    EXPECT_FALSE(real_health_probes()->translator_fell_back_to_cpu());
    control(whisper_vk_dir(), {{"mode", "exit"}, {"code", 1}});
    // The Vulkan build fails, the same job succeeds on the CPU, and the caller sees only the
    // success. That pair of outcomes switches the graphics card off at once.
    auto r = run_memory(true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "Merhaba dünya");
    EXPECT_TRUE(stt_gpu_is_disabled());
    EXPECT_TRUE(real_health_probes()->translator_fell_back_to_cpu());
    EXPECT_TRUE(
        logged_with("transkript: ekran kartı motoru çalışmadı (transkript motoru hata verdi (kod "
                    "1)); bu oturum işlemciyle"));
    ASSERT_TRUE(run_memory(true));
    // One success and one failure; the run just above went straight to the CPU and added no third
    // start.
    EXPECT_EQ(runs(whisper_vk_dir()).size(), 2u);
}

TEST_F(WhisperRun, GpuStaysOnUntilTheThirdDoubleFailure) {
    install(whisper_vk_dir(), whisper_vk_archive());
    control(whisper_vk_dir(), {{"mode", "exit"}, {"code", 1}});
    // Different exit codes tell the errors apart: the caller gets the CPU's code 2, while the log
    // line names the Vulkan build's code 1.
    control(whisper_cpu_dir(), {{"mode", "exit"}, {"code", 2}});
    auto sound = root() / "sound.wav";
    ASSERT_TRUE(write_stt_wav(tone(), sound));
    // A job that fails on both builds may itself be at fault, so the first two such failures leave
    // the graphics card on.
    for (int i = 0; i < 2; ++i) {
        auto r = whisper_run_gpu_first(m_cpu, model(), sound, "tr");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "transkript motoru hata verdi (kod 2)");
        EXPECT_FALSE(stt_gpu_is_disabled());
    }
    EXPECT_TRUE(
        logged_with("transkript: iş iki motorda da düştü, ekran kartı açık kalıyor (transkript "
                    "motoru hata verdi (kod 1))"));
    // A sound that cannot be decoded says nothing about the graphics card: it
    // does not count as the third failure.
    std::ofstream(root() / "broken.wav") << "not audio";
    auto broken = whisper_run_gpu_first(m_cpu, model(), root() / "broken.wav", "tr");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text().rfind(
                  "ses hazırlanamadı: ses çözülemedi: " + (root() / "broken.wav").string(), 0),
              0u)
        << broken.error().text();
    EXPECT_FALSE(stt_gpu_is_disabled());

    // The third failure on both builds, with the undecodable sound left out of the count.
    ASSERT_FALSE(whisper_run_gpu_first(m_cpu, model(), sound, "tr"));
    EXPECT_TRUE(stt_gpu_is_disabled());
    EXPECT_FALSE(run_folders_left());
}

// The real engine (scripts/build-whisper-cli) takes "-tr" and a prompt with
// blanks and quotes as one argument, and fails on a model it cannot load
// with its own code 3 (an argument it did not take would give usage and 0).
TEST_F(WhisperRun, RealEngineTakesTranslateAndPrompt) {
    const char* real = std::getenv("TULMO_REAL_WHISPER_DIR");
    if (!real || !*real) GTEST_SKIP() << "TULMO_REAL_WHISPER_DIR is not set";
    {
        // Replaces the model with 64 KiB of noise, the same on every run because the seed is
        // fixed. The block closes the file before the engine opens it.
        std::ofstream out(model(), std::ios::binary);
        std::mt19937 bits(7);
        for (int i = 0; i < 1 << 16; ++i) out.put(static_cast<char>(bits()));
    }
    auto t = whisper_run(fs::path(real) / "whisper-cli", model(), tone(), "tr", true,
                         "Tulmo, \"ses\" 'kurulu'", false);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "transkript motoru hata verdi (kod 3)");
    EXPECT_FALSE(run_folders_left());
}

}  // namespace
}  // namespace tulmo::core
