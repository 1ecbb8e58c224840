#pragma once

// Test support for the AI voice model: a fake maker service with a signing
// key made for the run, the core pointed at both through
// TULMO_TEST_OVERRIDES (read once per process, so each test runs in a
// process of its own, as ctest does), and a temporary tools folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "voice/ai_manifest.h"

namespace tulmo::core::testing {

// Standard base64 with '=' padding.
inline std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                     (unsigned char)bytes[i + 2];
        for (int s : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

class AiModelFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "TULMO_VC_MODEL"})
            ::unsetenv(v);
        std::string why;
        m_fake = platform::testing::FakeMaker::start(&why);
        if (!m_fake) GTEST_SKIP() << why;
        auto key = platform::testing::SigningKey::make(m_fake->dir());
        if (!key) GTEST_SKIP() << "openssl could not make a key";
        m_key = std::move(*key);
        m_tools = m_fake->dir() / "core-tools";
        std::filesystem::create_directory(m_tools);
        auto overrides = m_fake->dir() / "overrides.json";
        std::ofstream(overrides) << nlohmann::json{
            {"tools_base", m_fake->url("/tools/")},
            {"update_public_key",
             m_key.public_hex}}.dump();
        ::setenv("TULMO_TEST_OVERRIDES", overrides.c_str(), 1);
        ::setenv("TULMO_TOOLS_DIR", m_tools.c_str(), 1);
    }

    platform::testing::FakeMaker& fake() { return *m_fake; }
    std::filesystem::path models() const { return m_tools / "models"; }

    // A manifest for `bytes` named `file`, signed with the run's key.
    ModelManifest sign(const std::string& file, const std::string& bytes) const {
        ModelManifest m{file, platform::net::sha256_hex(bytes), bytes.size(), {}};
        m.sig = base64_encode(m_key.sign(manifest_signed_text(m)));
        return m;
    }
    std::string sign_b64(const ModelManifest& m) const {
        return base64_encode(m_key.sign(manifest_signed_text(m)));
    }
    // The published copy and the model file in the fake service's folder.
    ModelManifest publish(const std::string& file, const std::string& bytes) {
        auto m = sign(file, bytes);
        fake().serve(std::string(kPublishedManifestName), write_model_manifest(m));
        fake().serve(file, bytes);
        return m;
    }
    // An installed model and its manifest in the models folder.
    void install(const ModelManifest& m, const std::string& bytes) const {
        std::filesystem::create_directories(models());
        std::ofstream(models() / m.file, std::ios::binary) << bytes;
        std::ofstream(models() / kInstalledManifestName, std::ios::binary)
            << write_model_manifest(m);
    }

    std::unique_ptr<platform::testing::FakeMaker> m_fake;
    platform::testing::SigningKey m_key;
    std::filesystem::path m_tools;
};

}  // namespace tulmo::core::testing
