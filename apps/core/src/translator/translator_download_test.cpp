/*
 * Runs the component download against a local fake server. The fixture puts the speech parts and
 * the models in place and leaves out the engine, so a plain run fetches one small archive; tests
 * then remove or replace single parts to reach the other steps. The sources are passed in as
 * functions, which lets a test serve its own archive, prove that a source was not asked for, or
 * set the cancel flag in the middle of a run.
 */
#include "translator/translator_download.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "speech/stt_engine.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;
using platform::testing::read_whole;
using platform::testing::run_quiet;

// Gives the install checks a file of the expected size without storing gigabytes.
void sparse(const fs::path& p, std::uint64_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).close();
    fs::resize_file(p, bytes);
}

class TranslatorDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // Requests must reach the local server directly, not through a proxy set in the
        // developer's environment.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        std::string why;
        m_fake = FakeMaker::start(&why);
        // Skipping ends SetUp here and the test body does not run, but TearDown still does, so
        // TearDown must not rely on m_fake or m_tools.
        if (!m_fake) GTEST_SKIP() << why;
        m_tools.emplace("TULMO_TOOLS_DIR", (m_folders.root() / "tools").string());
        // The speech parts are in place.
        fs::create_directories(whisper_cpu_dir());
        for (auto name : whisper_cpu_archive().files)
            std::ofstream(whisper_cpu_dir() / name) << "x";
        sparse(whisper_model_path(SttQuality::Fast), stt_model(SttQuality::Fast).size);
        // The models too: the catalogue's gigabytes cannot be served here.
        for (const auto& m : kTranslationModels) sparse(translation_model_path(m), m.bytes);
        set_current_translation_model("fast");
        translator_install_cancel = 0;
        // Reports without a stage are left out; the rest are kept in order, repeats included.
        progress.publish = [this](const TranslatorStatus& s) {
            if (s.stage) stages.push_back(*s.stage);
        };
    }
    void TearDown() override {
        set_current_translation_model("fast");
        translator_install_cancel = 0;
    }

    // A zip of `members` made by python3's zipfile (programs marked
    // executable, as in the release archive), served as
    // "llama.zip"; the sources point at it.
    void serve_archive(const std::vector<std::string>& members) {
        fs::path zip = m_folders.root() / "llama.zip";
        // The upper 16 bits of external_attr hold the Unix mode. A last path part without a dot
        // counts as a program: "build/bin/llama-server" gets 0755, "build/bin/libllama.so" 0644,
        // and LICENSE also 0755.
        std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    for n in sys.argv[2:]:\n"
            "        i = zipfile.ZipInfo(n)\n"
            "        i.external_attr = (0o755 if '.' not in n.split('/')[-1] else 0o644) << 16\n"
            "        z.writestr(i, 'bytes of ' + n)\n";
        std::vector<std::string> argv{"python3", "-c", script, zip.string()};
        argv.insert(argv.end(), members.begin(), members.end());
        // A fatal assertion needs a function returning void and leaves only this helper; the test
        // that called it goes on, with the sources still unset.
        ASSERT_EQ(run_quiet(argv), 0);
        std::string bytes = read_whole(zip);
        m_fake->serve("llama.zip", bytes);
        sources.engine = [this,
                          digest = platform::net::sha256_hex(bytes)]() -> base::Result<SttSource> {
            return SttSource{m_fake->url("/tools/llama.zip"), digest};
        };
        // The true size and digest of the zip just made, so both the transfer and the check accept
        // it.
        sources.engine_bytes = [n = bytes.size()] { return std::uint64_t(n); };
    }

    testing::ShellFolders m_folders;
    std::optional<testing::ScopedEnv> m_tools;
    std::unique_ptr<FakeMaker> m_fake;
    TranslatorSources sources;
    TranslatorProgress progress;
    std::vector<std::string> stages;
};

TEST_F(TranslatorDownload, EngineArchiveKeepsTheWantedFilesFlattened) {
    serve_archive({"build/bin/llama-server", "build/bin/libllama.so", "build/bin/libggml-base.so",
                   "build/bin/libggml-vulkan.so", "build/bin/llama-cli", "LICENSE"});
    auto r =
        download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, sources);
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort before comparing.
    for (const auto& e : fs::directory_iterator(llama_dir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"libggml-base.so", "libggml-vulkan.so",
                                               "libllama.so", "llama-server"}));
    // The zip says 0755, so 0700 shows that the installer sets its own mode. The mask drops bits
    // outside the rwx ones.
    EXPECT_EQ(fs::status(llama_server_path()).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_FALSE(fs::exists(llama_dir() / "engine.download"));
    EXPECT_NE(std::find(stages.begin(), stages.end(), "engine"), stages.end());
    auto log = m_folders.log_texts();
    EXPECT_NE(std::find(log.begin(), log.end(), "çevirmen: motor hazır (4 dosya)"), log.end());

    // Everything in place: nothing is asked for, not even a source.
    auto before = m_fake->requests().size();
    // A source that fails when asked would turn the second run into an error, so success proves it
    // was skipped.
    sources.engine = []() -> base::Result<SttSource> { return base::fail("sorulmamalı"); };
    ASSERT_TRUE(
        download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, sources));
    EXPECT_EQ(m_fake->requests().size(), before);
}

TEST_F(TranslatorDownload, IncompleteArchiveAndRefusedAnswer) {
    // Three names pass the filter, from two different folders, and LICENSE does not. libllama.so
    // is missing, so the engine is refused although its archive was sound.
    serve_archive(
        {"build/bin/llama-server", "build/bin/libggml-base.so", "LICENSE", "x/libmtmd.so"});
    auto r =
        download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, sources);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "çeviri motoru eksik geldi (3 dosya)");
    EXPECT_FALSE(fs::exists(llama_dir() / "engine.download"));

    // The files left by the first try do not make an engine, so the second run asks the server
    // again and meets the 404.
    m_fake->scenario("/tools/llama.zip", {{"status", 404}});
    r = download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, sources);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "indirme başarısız (HTTP 404)");
}

TEST_F(TranslatorDownload, UnconfiguredBuildAndLiteTier) {
    // This build's own sources: no address, nothing created or sent.
    TranslatorSources built;
    auto r = download_translator_components(TranslatorTier::Gpu, SttQuality::Fast, progress, built);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "çeviri motoru bu derlemede yapılandırılmamış (adres ya da özet yok)");
    EXPECT_FALSE(fs::exists(llama_dir()));

    // Even with the base model gone Lite succeeds, as it stops after the speech parts.
    fs::remove(translation_model_path(base_translation_model()));
    ASSERT_TRUE(
        download_translator_components(TranslatorTier::Lite, SttQuality::Fast, progress, built));
    EXPECT_FALSE(fs::exists(llama_dir()));
    EXPECT_TRUE(m_fake->requests().empty());

    // The engine in place, the base model missing.
    fs::create_directories(llama_dir());
    // One byte is enough: the engine check does not look at sizes.
    std::ofstream(llama_server_path()) << "x";
    std::ofstream(llama_dir() / "libllama.so") << "x";
    r = download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, built);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "çeviri modeli bu derlemede yapılandırılmamış (adres ya da özet yok)");
}

TEST_F(TranslatorDownload, CancelBetweenSteps) {
    serve_archive({"llama-server", "libllama.so"});
    // The speech model is removed below so that this source is asked. Its own error is what comes
    // back, not the cancellation.
    sources.stt.model = [](SttQuality) -> base::Result<SttSource> {
        translator_install_cancel = 1;  // set while the speech step runs
        return base::fail("sorulmamalı");
    };
    fs::remove(whisper_model_path(SttQuality::Fast));
    auto r =
        download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, sources);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "sorulmamalı");
    // Put back so that the next run gets past the speech step.
    sparse(whisper_model_path(SttQuality::Fast), stt_model(SttQuality::Fast).size);
    // The flag is cleared at the start; an engine step that sets it stops
    // before the models.
    fs::remove(translation_model_path(base_translation_model()));
    // The capture copies the old function before the assignment replaces it, so inner() does not
    // call itself. With the base model removed, a run that ignored the flag would end in the error
    // of the unconfigured model source instead.
    sources.engine_bytes = [inner = sources.engine_bytes] {
        translator_install_cancel = 1;
        return inner();
    };
    r = download_translator_components(TranslatorTier::Cpu, SttQuality::Fast, progress, sources);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "vazgeçildi");
}

}  // namespace
}  // namespace tulmo::core
