/*
 * Runs the installers end to end against a local fake server, with archives and models made on the
 * spot. The fixture redirects the tools folder, the serve helpers place a file with the fake
 * server and return its real digest, and sources() turns those digests into the addresses the
 * installers ask for. Tests then compare the files on disk, the error texts, the log lines and the
 * requests the server saw. The unconfigured case uses the default sources instead, to show that
 * nothing is created without an address.
 */
#include "speech/stt_install.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "speech/translator_speech.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;

class SttInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy taken from the environment could divert the requests away from the local server.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        m_tools.emplace("TULMO_TOOLS_DIR", (m_folders.root() / "tools").string());
        std::string why;
        m_fake = FakeMaker::start(&why);
        // Without the server these tests can't run, so they are skipped with the reason rather
        // than failed.
        if (!m_fake) GTEST_SKIP() << why;
    }

    // A gzip tar of the CPU build (whisper-cli under a subfolder) with
    // `skip` left out, plus a CPU variant the filter does not take; its digest.
    std::string serve_cpu_archive(std::optional<std::string_view> skip = std::nullopt) {
        auto src = m_folders.root() / "src";
        fs::create_directories(src / "bin");
        std::vector<std::string> argv = {
            "tar", "-czf", (m_fake->tools_dir() / whisper_cpu_archive().archive).string(), "-C",
            src.string()};
        for (auto name : whisper_cpu_archive().files) {
            if (name == skip) continue;
            // whisper-cli goes one folder deeper in the archive, while the tests look for it
            // directly in the engine folder. This covers entries being matched and placed by file
            // name, whatever their folder in the archive.
            std::string rel = name == "whisper-cli" ? "bin/whisper-cli" : std::string(name);
            std::ofstream(src / rel) << "file " << name;
            argv.push_back(rel);
        }
        // Shares the prefix of the required CPU variants but is not on the list, so a filter that
        // looked only at the prefix would be caught.
        std::ofstream(src / "libggml-cpu-zen4.so") << "not taken";
        argv.push_back("libggml-cpu-zen4.so");
        EXPECT_EQ(platform::testing::run_quiet(argv), 0);
        fs::remove_all(src);
        return *platform::net::sha256_file_hex(m_fake->tools_dir() / whisper_cpu_archive().archive);
    }

    // The digests are captured by value and the fixture by pointer, so the returned sources may be
    // used only while the test object lives. Passing a wrong digest is how the tests provoke a
    // mismatch.
    SttSources sources(std::string engine_sha, std::string model_sha) {
        SttSources s;
        s.engine = [this, engine_sha](const EngineArchive& a, std::string_view) {
            return base::Result<SttSource>(
                SttSource{m_fake->url("/tools/") + std::string(a.archive), engine_sha});
        };
        s.model = [this, model_sha](SttQuality q) {
            return base::Result<SttSource>(
                SttSource{m_fake->url("/tools/") + std::string(stt_model(q).file), model_sha});
        };
        return s;
    }

    // The file must have the exact catalogue length, or the installed check would fail even after
    // a correct download. One byte is written and the rest is filled by extending the file.
    std::string serve_fast_model() {
        const auto& fast = stt_model(SttQuality::Fast);
        auto served = m_fake->tools_dir() / fast.file;
        std::ofstream(served).put('m');
        fs::resize_file(served, fast.size);
        return *platform::net::sha256_file_hex(served);
    }

    bool logged(const std::string& line) const {
        auto lines = m_folders.log_texts();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    testing::ShellFolders m_folders;
    std::optional<testing::ScopedEnv> m_tools;
    std::unique_ptr<FakeMaker> m_fake;
};

TEST_F(SttInstall, InstallsEngineAndModelThenFetchesNothing) {
    auto engine_sha = serve_cpu_archive();
    const auto& fast = stt_model(SttQuality::Fast);
    auto served = m_fake->tools_dir() / fast.file;
    std::ofstream(served).put('m');
    fs::resize_file(served, fast.size);
    auto model_sha = *platform::net::sha256_file_hex(served);

    std::uint64_t engine_seen = 0, model_seen = 0;
    // Each sink keeps only the latest count, so after the run it holds the last value reported.
    // For the model that must be the full size.
    SttProgressSinks sinks{[&](std::uint64_t r, auto) { engine_seen = r; },
                           [&](std::uint64_t r, auto) { model_seen = r; }};
    auto paths = install_stt_components(SttQuality::Fast, sinks, sources(engine_sha, model_sha));
    ASSERT_TRUE(paths.has_value()) << paths.error().text();
    EXPECT_EQ(paths->engine, whisper_cpu_dir() / "whisper-cli");
    EXPECT_EQ(paths->model, whisper_model_path(SttQuality::Fast));
    EXPECT_TRUE(whisper_cpu_engine_installed());
    EXPECT_TRUE(whisper_model_installed(SttQuality::Fast));
    EXPECT_FALSE(fs::exists(whisper_cpu_dir() / "libggml-cpu-zen4.so"));
    EXPECT_FALSE(fs::exists(whisper_cpu_dir() / "tool.download"));
    EXPECT_FALSE(fs::exists(stt_models_dir() / "ggml-base-q5_1.bin.download"));
    EXPECT_FALSE(fs::exists(stt_models_dir() / "ggml-base-q5_1.bin.part"));
    EXPECT_GT(engine_seen, 0u);
    EXPECT_EQ(model_seen, fast.size);
    // Thirteen is the number of required files; the additional zen4 variant is neither installed
    // nor counted.
    EXPECT_TRUE(logged("transkript: motor hazır (13 dosya)"));
    EXPECT_TRUE(logged("transkript: model indiriliyor (ggml-base-q5_1.bin, 56 MB)"));
    EXPECT_TRUE(logged("transkript: model hazır (ggml-base-q5_1.bin)"));

    ASSERT_TRUE(install_stt_components(SttQuality::Fast, {}, sources(engine_sha, model_sha)));
    // Still two requests after two installs, one for the engine and one for the model: the second
    // call found both on disk.
    EXPECT_EQ(m_fake->wait_requests(2).size(), 2u);
}

TEST_F(SttInstall, MissingFileUnlessAnOlderCopyIsThere) {
    auto sha = serve_cpu_archive("libggml-cpu-x64.so");
    // The model digest plays no part here, because the engine step fails first and the model is
    // never asked for.
    auto r = install_stt_components(SttQuality::Fast, {}, sources(sha, std::string(64, '0')));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "motor eksik geldi (12/13 dosya)");
    EXPECT_FALSE(fs::exists(whisper_cpu_dir() / "tool.download"));

    std::ofstream(whisper_cpu_dir() / "libggml-cpu-x64.so") << "older";
    // Called directly, because with the older file added all 13 names are present and
    // install_stt_components would skip the engine. The new archive still holds 12 files, and the
    // older copy completes the set.
    auto ok = download_engine(whisper_cpu_archive(),
                              sources(sha, "").engine(whisper_cpu_archive(), "motor").value(),
                              whisper_cpu_dir(), "motor", {});
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_TRUE(logged("transkript: motor hazır (12 dosya)"));
}

TEST_F(SttInstall, DigestMismatchAndOversizedModelLeaveNothing) {
    auto sha = serve_cpu_archive();
    std::string wrong(64, 'a');
    auto r = install_stt_components(SttQuality::Fast, {}, sources(wrong, wrong));
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the message holds the digest actually computed.
    EXPECT_EQ(r.error().text().rfind("motor özeti tutmuyor (beklenen aaaaaaaaaaaa…", 0), 0u)
        << r.error().text();
    EXPECT_FALSE(fs::exists(whisper_cpu_dir() / "tool.download"));
    EXPECT_FALSE(whisper_cpu_engine_installed());

    // An endless model body stops once it passes the catalogue size.
    m_fake->serve("ggml-base-q5_1.bin", "x");
    // With no length announced, the transfer can't be refused up front; only the running count
    // against the catalogue size can end it.
    m_fake->scenario("/tools/ggml-base-q5_1.bin", {{"endless", true}, {"no_length", true}});
    auto big = install_stt_components(SttQuality::Fast, {}, sources(sha, wrong));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "transkript modeli beklenenden büyük geldi — dosya kullanılmadı");
    // The engine was finished before the model failed and stays, so a later attempt needs only the
    // model. The models folder was created but holds no temporary file.
    EXPECT_TRUE(whisper_cpu_engine_installed());
    EXPECT_TRUE(fs::is_empty(stt_models_dir()));
}

TEST_F(SttInstall, UnconfiguredBuildSendsNothing) {
    // The unit tests run without overrides: no tools base, no models base, no pins.
    auto r = install_stt_components(SttQuality::Fast);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    // engine_source fails before download_engine runs, and that is where the folder would be
    // created.
    EXPECT_FALSE(fs::exists(whisper_cpu_dir()));

    auto m = model_source(SttQuality::Best);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text(),
              "transkript modeli bu derlemede yapılandırılmamış (adres ya da özet yok)");
    auto vk = install_whisper_vk_engine();
    ASSERT_FALSE(vk);
    EXPECT_FALSE(fs::exists(whisper_vk_dir()));
}

TEST_F(SttInstall, TranslatorSpeechComponentsByTier) {
    auto sources_ok = sources(serve_cpu_archive(), serve_fast_model());
    std::vector<std::string> stages;
    bool cancel_on_model = true;
    TranslatorProgress progress;
    progress.publish = [&](const TranslatorStatus& s) {
        stages.push_back(s.stage.value_or(""));
        // The flag has to be raised from inside the run, because the function clears it on entry;
        // setting it before the call would have no effect.
        if (cancel_on_model && s.stage == "stt_model") translator_install_cancel = 1;
    };
    progress.last_publication = std::chrono::steady_clock::now() - std::chrono::seconds(1);

    // A cancel that arrives during the speech step ends the call after it.
    auto cancelled = download_translator_speech_components(TranslatorTier::Cpu, SttQuality::Fast,
                                                           progress, sources_ok);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "vazgeçildi");
    // The cancel is noticed only after the speech step, so the model whose download triggered it
    // is still completed and installed.
    EXPECT_TRUE(whisper_model_installed(SttQuality::Fast));
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), "stt_tool");
    EXPECT_EQ(stages.back(), "stt_model");

    cancel_on_model = false;
    // The engine and model are on disk from the cancelled run, so this call fetches nothing and
    // returns false for its tier.
    auto lite = download_translator_speech_components(TranslatorTier::Lite, SttQuality::Fast,
                                                      progress, sources_ok);
    ASSERT_TRUE(lite.has_value());
    EXPECT_FALSE(*lite);

    // The Vulkan build is not served: logged, and the CPU build carries on.
    auto gpu = download_translator_speech_components(TranslatorTier::Gpu, SttQuality::Fast,
                                                     progress, sources_ok);
    ASSERT_TRUE(gpu.has_value());
    EXPECT_TRUE(*gpu);
    EXPECT_TRUE(
        logged("çevirmen: ekran kartı yazıya dökme motoru inemedi (indirme başarısız "
               "(HTTP 404)); işlemciyle devam"));
    // Three requests over all three calls: the CPU archive, the model and the Vulkan archive. The
    // last one in third place shows that the later calls did not fetch the first two again.
    auto reqs = m_fake->wait_requests(3);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].path, "/tools/" + std::string(whisper_vk_archive().archive));
    translator_install_cancel = 0;
}

}  // namespace
}  // namespace tulmo::core
