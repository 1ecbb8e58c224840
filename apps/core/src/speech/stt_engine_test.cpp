/*
 * Tests the install checks, the download estimate, model removal and the language code check
 * against real files in a tools folder under the fixture's own root. The fixture tests set
 * TULMO_TOOLS_DIR first, so the path functions resolve there, and then put files in place by name
 * and length. Length is what the model check compares, so the contents don't matter.
 */
#include "speech/stt_engine.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

// A sparse file of the given length.
void sized_file(const fs::path& p, std::uint64_t size) {
    fs::create_directories(p.parent_path());
    // resize_file needs an existing file, so the stream creates it first. The temporary stream is
    // closed at the end of this statement, before the length is changed.
    std::ofstream(p, std::ios::binary).put('x');
    fs::resize_file(p, size);
}

class SttEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tools.emplace("TULMO_TOOLS_DIR", (m_folders.root() / "tools").string());
    }

    // With no `except`, the comparison with an empty optional is unequal for each name, so the
    // whole list is installed.
    void install_cpu(std::optional<std::string_view> except = std::nullopt) {
        for (auto name : whisper_cpu_archive().files) {
            if (name != except) sized_file(whisper_cpu_dir() / name, 4);
        }
    }

    testing::ShellFolders m_folders;
    std::optional<testing::ScopedEnv> m_tools;
};

TEST_F(SttEngine, EngineCheckNeedsEveryFileAsRegularFile) {
    EXPECT_FALSE(whisper_cpu_engine_installed());
    install_cpu("libggml-cpu-x64.so");
    EXPECT_FALSE(whisper_cpu_engine_installed());
    // A folder under a required name is not the file.
    fs::create_directories(whisper_cpu_dir() / "libggml-cpu-x64.so");
    EXPECT_FALSE(whisper_cpu_engine_installed());
    // The folder has to go first, because create_symlink fails when the name is already taken.
    fs::remove(whisper_cpu_dir() / "libggml-cpu-x64.so");
    // A link to a regular file counts.
    sized_file(m_folders.root() / "elsewhere", 4);
    fs::create_symlink(m_folders.root() / "elsewhere", whisper_cpu_dir() / "libggml-cpu-x64.so");
    EXPECT_TRUE(whisper_cpu_engine_installed());
    EXPECT_FALSE(whisper_vk_engine_installed());
    EXPECT_EQ(whisper_cpu_dir(), m_folders.root() / "tools" / "whisper");
}

TEST_F(SttEngine, ModelSizeIsExactAndDownloadBytesFollow) {
    // Both parts are missing here: 59,707,625 for the model plus 8,573,270 for the CPU archive.
    // Once the CPU build is in place only the model's share is left.
    EXPECT_EQ(stt_download_bytes(SttQuality::Fast), 68'280'895u);
    install_cpu();
    EXPECT_EQ(stt_download_bytes(SttQuality::Fast), 59'707'625u);
    // One byte short and one byte long must both fail.
    for (std::uint64_t size : {59'707'624ull, 59'707'626ull}) {
        sized_file(whisper_model_path(SttQuality::Fast), size);
        EXPECT_FALSE(whisper_model_installed(SttQuality::Fast)) << size;
    }
    sized_file(whisper_model_path(SttQuality::Fast), 59'707'625);
    EXPECT_TRUE(whisper_model_installed(SttQuality::Fast));
    EXPECT_EQ(stt_download_bytes(SttQuality::Fast), 0u);
    EXPECT_EQ(stt_download_bytes(SttQuality::Best), 574'041'195u);
}

TEST_F(SttEngine, RemovesOtherModels) {
    sized_file(whisper_model_path(SttQuality::Balanced), 190'085'487);
    sized_file(stt_models_dir() / "other-kind.bin", 10);
    // The two other models are not on disk, and a missing file adds nothing to the sum.
    EXPECT_EQ(remove_other_whisper_models(SttQuality::Balanced), 0u);
    EXPECT_TRUE(fs::exists(whisper_model_path(SttQuality::Balanced)));
    EXPECT_EQ(remove_other_whisper_models(std::nullopt), 190'085'487u);
    EXPECT_FALSE(fs::exists(whisper_model_path(SttQuality::Balanced)));
    // Models of other kinds share the folder and stay.
    EXPECT_TRUE(fs::exists(stt_models_dir() / "other-kind.bin"));

    // These lengths differ from the catalogue's: removal goes by file name and counts the real
    // length, so incomplete models are freed too.
    sized_file(whisper_model_path(SttQuality::Fast), 5);
    sized_file(whisper_model_path(SttQuality::Best), 7);
    EXPECT_EQ(remove_other_whisper_models(SttQuality::Fast), 7u);
    EXPECT_TRUE(fs::exists(whisper_model_path(SttQuality::Fast)));
}

TEST(SttLanguage, AutoOrTwoLowerCaseLetters) {
    for (auto ok : {"auto", "en", "tr"}) EXPECT_TRUE(is_valid_stt_language(ok)) << ok;
    // "\xC3\xA9" is one accented letter in two bytes: it has the right length, but its bytes lie
    // outside 'a'..'z'.
    for (auto bad : {"AUTO", "En", "eng", "e", "", "\xC3\xA9", "e1", "auto "})
        EXPECT_FALSE(is_valid_stt_language(bad)) << bad;
}

}  // namespace
}  // namespace tulmo::core
