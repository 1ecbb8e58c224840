/*
 * Pins down the translation model catalogue: ids and order, the archive name filter, the install
 * checks, the download totals and the fit rules. Tests that touch the disk use a fixture that
 * points TULMO_TOOLS_DIR into its own folder and stands models up as files of the right size. The
 * chosen model is state of the process, not of that folder, so a test that changes it has to leave
 * it at "fast" again.
 */
#include "translator/translation_models.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "speech/stt_engine.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

class TranslationModels : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tools.emplace("TULMO_TOOLS_DIR", tools().string());
        set_current_translation_model("fast");
    }
    void TearDown() override { set_current_translation_model("fast"); }

    fs::path tools() const { return m_folders.root() / "tools"; }

    // A sparse file of `bytes`, as a model of that size stands on disk.
    static void sparse(const fs::path& p, std::uint64_t bytes) {
        fs::create_directories(p.parent_path());
        // resize_file needs an existing file, so an empty one is made first; growing it then adds
        // only zero bytes.
        std::ofstream(p).close();
        fs::resize_file(p, bytes);
    }

    // Declared before m_tools: members are destroyed in reverse order, so the override goes while
    // the folder it points into still exists.
    testing::ShellFolders m_folders;
    std::optional<testing::ScopedEnv> m_tools;
};

TEST(TranslationModelCatalogue, OrderIdsAndLookup) {
    ASSERT_EQ(kTranslationModels.size(), 3u);
    EXPECT_EQ(kTranslationModels[0].id, "fast");
    EXPECT_EQ(kTranslationModels[1].id, "translate12");
    EXPECT_EQ(kTranslationModels[2].id, "smart");
    EXPECT_EQ(find_translation_model("smart")->file, "google_gemma-3-12b-it-IQ4_XS.gguf");
    // Ids match by case, and an unknown one gives null rather than the base model, so callers must
    // test the pointer.
    EXPECT_EQ(find_translation_model("Smart"), nullptr);
    EXPECT_EQ(find_translation_model(""), nullptr);
    // The build carries no model base and no digests.
    EXPECT_FALSE(translation_model_url(base_translation_model()));
    EXPECT_FALSE(translation_model_sha256(base_translation_model()));
}

TEST(TranslationModelCatalogue, UnconfiguredSourcesNameTheirComponent) {
    auto engine = llama_archive_source();
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error().text(),
              "çeviri motoru bu derlemede yapılandırılmamış (adres ya da özet yok)");
    auto chosen = translation_model_source(*find_translation_model("smart"), kChosenModelLabel);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().text(),
              "dil modeli bu derlemede yapılandırılmamış (adres ya da özet yok)");
}

TEST(TranslationModelCatalogue, ArchiveFilter) {
    for (std::string_view name :
         {"llama-server", "LLAMA-SERVER", "libllama.so", "libllama.so.0", "libllama.so.0.0.1",
          "libmtmd.so", "libomp.so.5", "libllama-common.so", "libllama-server-impl.so",
          "LIBGGML-VULKAN.SO", "libggml.so", "libggml-base.so", "libggml-cpu.so.0"})
        EXPECT_TRUE(llama_archive_file_wanted(name)) << name;
    // Near misses: no .so at all, an empty or non-numeric version (".so.", ".so.x"), a digit
    // without its dot (".so0"), a missing "lib", or another system's ending.
    for (std::string_view name :
         {"libggml", "libllama.a", "llama-cli", "LICENSE", "libllama.so.", "libllama.so.x",
          "libllama.so0", "libggml-base.a", "ggml-base.so", "libllama.dll", "llama-server.exe"})
        EXPECT_FALSE(llama_archive_file_wanted(name)) << name;
}

TEST(TranslationModelCatalogue, ModelKeyAndCurrentSlot) {
    TranslatorSettings s;
    EXPECT_EQ(translator_model_key(s), "fast");
    s.smart = true;
    EXPECT_EQ(translator_model_key(s), "smart");
    // A known model id wins over the smart flag, which is still true here.
    s.model = "translate12";
    EXPECT_EQ(translator_model_key(s), "translate12");
    s.model = "xyz";  // unknown: the older flag decides
    EXPECT_EQ(translator_model_key(s), "smart");
    s.smart = false;
    EXPECT_EQ(translator_model_key(s), "fast");

    set_current_translation_model("smart");
    EXPECT_EQ(current_translation_model().id, "smart");
    // An unknown id falls back to "fast" instead of keeping "smart". This also leaves the slot as
    // later tests expect it, since no fixture resets it here.
    set_current_translation_model("nope");
    EXPECT_EQ(current_translation_model().id, "fast");
}

TEST_F(TranslationModels, InstallChecksFollowExactSizeAndFileKind) {
    const auto& fast = base_translation_model();
    EXPECT_EQ(fast_translation_model_path(),
              tools() / "models" / "translategemma-4b-it.Q4_K_M.gguf");
    EXPECT_FALSE(fast_translation_model_installed());
    // One byte short does not count as installed. The content plays no part in this check, as the
    // file holds only zeros.
    sparse(fast_translation_model_path(), fast.bytes - 1);
    EXPECT_FALSE(fast_translation_model_installed());
    fs::resize_file(fast_translation_model_path(), fast.bytes);
    EXPECT_TRUE(fast_translation_model_installed());

    EXPECT_FALSE(llama_engine_installed());
    fs::create_directories(tools() / "llama" / "libllama.so");  // a folder is not the library
    std::ofstream(tools() / "llama" / "llama-server").close();
    EXPECT_FALSE(llama_engine_installed());
    // fs::remove takes an empty folder too, which frees the name for a real file; an empty file is
    // enough to pass.
    fs::remove(tools() / "llama" / "libllama.so");
    std::ofstream(tools() / "llama" / "libllama.so").close();
    EXPECT_TRUE(llama_engine_installed());
}

TEST_F(TranslationModels, DownloadBytesOfEachPlan) {
    // The base model's 2'489'909'760 bytes, 32'128'658 for the engine and 68'280'895 for speech;
    // Lite needs the speech part alone.
    EXPECT_EQ(translator_download_bytes(TranslatorTier::Cpu, SttQuality::Fast), 2'590'319'313u);
    EXPECT_EQ(translator_download_bytes(TranslatorTier::Lite, SttQuality::Fast), 68'280'895u);
    set_current_translation_model("smart");
    EXPECT_EQ(translator_download_bytes(TranslatorTier::Gpu, SttQuality::Fast), 9'159'523'391u);

    // Installed parts drop out; the base model's size is never counted twice.
    sparse(translation_model_path(*find_translation_model("smart")), 6'550'761'504);
    sparse(fast_translation_model_path(), base_translation_model().bytes);
    EXPECT_EQ(translator_download_bytes(TranslatorTier::Cpu, SttQuality::Fast),
              32'128'658u + 8'573'270u + 59'707'625u);
    set_current_translation_model("fast");
    // Best swaps the 59'707'625-byte speech model for one of 574'041'195. The chosen model is now
    // the base one, which is in place and adds nothing.
    EXPECT_EQ(translator_download_bytes(TranslatorTier::Cpu, SttQuality::Best),
              32'128'658u + 8'573'270u + 574'041'195u);
}

}  // namespace
}  // namespace tulmo::core

namespace tulmo::core {
namespace {

// fast, translate12, smart; then the recommended id.
struct FitCase {
    std::uint64_t vram_mb;
    bool vulkan;
    double ram_gb;
    ModelFit fits[3];
    std::string_view recommended;
};

TEST_F(TranslationModels, ModelListFitsAndRecommends) {
    using enum ModelFit;
    // A large enough card carries a model alone, otherwise card and RAM are added up: 8192 + 7.9
    // GiB (8089) = 16281, short of the 16384 that the larger two need. When nothing fits, "fast"
    // is still recommended.
    const FitCase cases[] = {
        {8192, true, 8.0, {Gpu, Split, Split}, "fast"},  // 8 GiB card + 8 GiB = 16384
        {8192, true, 7.9, {Gpu, No, No}, "fast"},        // the sum falls short
        {12288, true, 4.0, {Gpu, Gpu, Gpu}, "smart"},    // the later of a tie
        {12288, false, 4.0, {No, No, No}, "fast"},       // no loader: no card
        {0, true, 16.0, {Cpu, Cpu, Cpu}, "fast"},        // R = 16384
        {0, true, 15.9, {Cpu, No, No}, "fast"},          // R = 16281
        {0, true, -1.0, {No, No, No}, "fast"},
    };
    for (const auto& c : cases) {
        HardwareInfo hw;
        hw.vulkan = c.vulkan;
        hw.ram_gb = c.ram_gb;
        // The smaller card stands first, so code that took the first entry instead of the largest
        // would fail these rows.
        if (c.vram_mb) hw.gpus = {{"small", 1024}, {"card", c.vram_mb}};
        auto list = translator_model_list(hw);
        ASSERT_EQ(list.size(), 3u);
        int recommended = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i].id, kTranslationModels[i].id);
            EXPECT_EQ(list[i].fit, c.fits[i]) << c.vram_mb << " " << c.ram_gb << " " << i;
            EXPECT_FALSE(list[i].ready);
            if (list[i].recommended) {
                ++recommended;
                EXPECT_EQ(list[i].id, c.recommended) << c.vram_mb << " " << c.ram_gb;
            }
        }
        EXPECT_EQ(recommended, 1);
    }
    // Readiness comes from the disk and not from the fit: the hardware is left at its defaults,
    // yet this entry turns ready.
    sparse(translation_model_path(*find_translation_model("translate12")), 6'606'276'352);
    auto list = translator_model_list(HardwareInfo{});
    EXPECT_TRUE(list[1].ready);
    EXPECT_FALSE(list[0].ready);
}

}  // namespace
}  // namespace tulmo::core
