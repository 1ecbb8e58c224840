// tulmo-devtool stt and stt-install from outside: one file through the
// stand-in engine, an output file read, and the installations (the
// translator's speech share by tier) from the fake maker service.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/stt_served.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DevtoolStt : public ProgramTest {
  protected:
    DevtoolStt() : ProgramTest("tulmo-e2e-stt") {}
    void SetUp() override {
        ProgramTest::SetUp();
        m_env.push_back("TULMO_TOOLS_DIR=" + tools().string());
    }
    fs::path tools() const { return m_dir / "tools"; }
    // The command's standard output and error together.
    platform::CapturedRun stt(std::vector<std::string> args) {
        args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", TULMO_DEVTOOL_BIN});
        return run(std::move(args));
    }
    void overrides(const json& o) {
        std::ofstream(m_dir / "overrides.json") << o.dump();
        m_env.push_back("TULMO_TEST_OVERRIDES=" + (m_dir / "overrides.json").string());
    }
    std::string log() const { return read_file(m_dir / "data" / "core.log"); }
    std::size_t files_in(const fs::path& dir) const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST_F(DevtoolStt, TranscribesAFileAndReadsAnOutputFile) {
    auto engine = tools() / "whisper";
    fs::create_directories(engine);
    fs::copy_file(TULMO_FAKE_WHISPER_CLI, engine / "whisper-cli");
    std::ofstream(engine / "control.json")
        << R"({"language": "tr", "segments": [{"from": 0, "to": 900, "text": " Merhaba",)"
        << R"( "tokens": [{"text": " Merhaba", "from": 0, "to": 900}]}]})";
    auto model = m_dir / "model.bin";
    std::ofstream(model) << "model";
    auto sound = m_dir / "ses.wav";
    ASSERT_EQ(
        run_command(fmt::format("sox -n -r 48000 -c 2 '{}' synth 1 sine 440", sound.string())), "");

    auto got = stt({"stt", "--model", model.string(), sound.string()});
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(json::parse(got.output),
              json::parse(R"({"lang": "tr", "segments": [[0, "Merhaba"]], "text": "Merhaba",)"
                          R"( "words": [[0, 900, "Merhaba"]]})"));
    auto bad = stt({"stt", "--lang", "AUTO", "--model", model.string(), sound.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "Hata: geçersiz dil\n");

    auto out = m_dir / "out.json";
    std::ofstream(out) << R"({"result": {"language": "en"}, "transcription": []})";
    got = stt({"stt", "--parse", out.string()});
    EXPECT_EQ(json::parse(got.output)["lang"], "en");
}

// With nothing in the tools folder the translation names the missing engine.
TEST_F(DevtoolStt, TranslateWithoutTheEngineSaysItIsNotInstalled) {
    auto got = stt({"translate", "--tier", "cpu", "--from", "tr", "--to", "en", "merhaba"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.output,
              "Hata: çeviri motoru kurulu değil (" + (tools() / "llama").string() + ")\n");
}

TEST_F(DevtoolStt, InstallsTheTranslatorsSpeechShareByTier) {
    std::string why;
    auto served = serve(m_dir, 0, &why, true);
    if (!served) GTEST_SKIP() << why;
    overrides(served->overrides());

    // "lite": the CPU build and the model, nothing of the Vulkan build.
    auto got = stt({"stt-install", "--quality", "fast", "--tier", "lite"});
    ASSERT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("stt_tool "), std::string::npos);
    EXPECT_NE(got.output.find("stt_model "), std::string::npos);
    EXPECT_NE(got.output.find("bitti\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(tools() / "whisper-vk"));
    EXPECT_EQ(served->fake->requests().size(), 2u);

    // "gpu": the Vulkan build as well; first a 404 that is logged and passed
    // over, then the archive itself.
    served->fake->scenario(std::string("/tools/") + kVkArchive, {{"status", 404}});
    got = stt({"stt-install", "--quality", "fast", "--tier", "gpu"});
    ASSERT_EQ(got.status, 0) << got.output;
    EXPECT_NE(log().find("çevirmen: ekran kartı yazıya dökme motoru inemedi (indirme başarısız "
                         "(HTTP 404)); işlemciyle devam"),
              std::string::npos);
    served->fake->scenario(std::string("/tools/") + kVkArchive, json::object());
    got = stt({"stt-install", "--quality", "fast", "--tier", "gpu"});
    ASSERT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("stt_gpu "), std::string::npos);
    EXPECT_NE(got.output.find("devam\n"), std::string::npos);
    EXPECT_EQ(files_in(tools() / "whisper-vk"), 6u);

    // Everything installed: no request at all.
    const auto before = served->fake->requests().size();
    got = stt({"stt-install", "--quality", "fast", "--tier", "gpu"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(served->fake->requests().size(), before);
    got = stt({"stt-install", "--quality", "fast"});
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(served->fake->requests().size(), before);
}

// Tried from a shell as a new user would: the real engine from its build
// folder, a model it cannot load.
TEST_F(DevtoolStt, TheRealEngineReportsItsModelFailure) {
    const char* real = std::getenv("TULMO_REAL_WHISPER_DIR");
    if (!real || !*real) GTEST_SKIP() << "TULMO_REAL_WHISPER_DIR is not set";
    auto model = m_dir / "model.bin";
    ASSERT_EQ(run_command(fmt::format("head -c 1000000 /dev/urandom > '{}'", model.string())), "");
    auto sound = m_dir / "ses.wav";
    ASSERT_EQ(
        run_command(fmt::format("sox -n -r 48000 -c 2 '{}' synth 1 sine 440", sound.string())), "");
    auto got = stt({"stt", "--engine", (fs::path(real) / "whisper-cli").string(), "--model",
                    model.string(), sound.string()});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.output, "Hata: transkript motoru hata verdi (kod 3)\n");
}

}  // namespace
}  // namespace tulmo::e2e
