#include "voice/ai_download.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json_write.h"
#include "base/log.h"
#include "base/testing/captured_log.h"
#include "vc/testing/model_gen.h"

#include "voice/ai_catalog.h"
#include "voice/ai_generation.h"
#include "voice/testing/ai_model_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> log_lines() { return base::testing::captured_log_lines(); }

bool logged(std::string_view text) { return base::testing::captured_log_count(text) > 0; }

std::string model_bytes(std::uint64_t seed, std::string voices) {
    vc::testing::ModelGenOptions o;
    o.speakers = 3;
    o.seed = seed;
    o.voices_json = std::move(voices);
    return vc::testing::model_file_bytes(o);
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AiDownload : public testing::AiModelFixture {
  protected:
    void SetUp() override {
        AiModelFixture::SetUp();
        if (IsSkipped()) return;
        base::testing::install_captured_log();
    }

    // The generated model (about 40 MB) only where its header is read.
    const std::string& model() {
        if (m_model.empty())
            m_model = model_bytes(1, R"([{"name":"Ayla","f0":220.7,"gender":"f"},["Berk",110]])");
        return m_model;
    }
    // Small stand-ins where only the bytes matter.
    static std::string small(unsigned seed) {
        std::string s(300'000, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = char((i * 7 + seed + i / 251) & 0xFF);
        return s;
    }

    // Waits for the thread to end; the record it left.
    DownloadProgress wait_done() {
        auto until = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            auto p = ai_download_snapshot();
            if (p.state != "downloading" || std::chrono::steady_clock::now() > until) return p;
            std::this_thread::sleep_for(5ms);
        }
    }
    std::size_t model_requests(const std::string& file) {
        std::size_t n = 0;
        for (const auto& r : fake().requests())
            if (r.path == "/tools/" + file) ++n;
        return n;
    }
    std::vector<std::string> model_folder() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(models(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_model;
};

TEST_F(AiDownload, InstallsAndTheCatalogueShowsTheVoices) {
    const std::string file = "tulmo-ses-v2.safetensors";
    auto m = publish(file, model());
    auto before = ai_model_generation().load();

    auto cat = ai_voice_catalog();
    EXPECT_EQ(base::json_to_text(cat),
              fmt::format(R"({{"available":true,"bytes":{},"download":{{"error":null,"received":0,)"
                          R"("state":"idle","total":0}},"present":false,"voices":[]}})",
                          m.size));
    EXPECT_EQ(model_requests(file), 0u);  // nothing starts by itself

    // A slow body shows the progress on its way.
    fake().scenario("/tools/" + file, {{"delay_ms", 300}});
    ASSERT_TRUE(start_ai_model_download());
    ASSERT_TRUE(start_ai_model_download());  // a second request starts nothing
    auto running = ai_download_snapshot();
    EXPECT_EQ(running.state, "downloading");
    auto done = wait_done();
    EXPECT_EQ(done.state, "idle");
    EXPECT_EQ(done.received, 0u);
    EXPECT_EQ(done.total, 0u);
    EXPECT_FALSE(done.error);
    EXPECT_EQ(fake().wait_requests(2).size(), 2u);
    EXPECT_EQ(model_requests(file), 1u);

    EXPECT_EQ(model_folder(), (std::vector<std::string>{file, "tulmo-ses.json"}));
    EXPECT_EQ(read_all(models() / file), model());
    EXPECT_EQ(read_all(models() / "tulmo-ses.json"), write_model_manifest(m));
    struct stat st {};
    ASSERT_EQ(::stat(models().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((models() / file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((models() / "tulmo-ses.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ai_model_generation().load(), before + 1);
    EXPECT_TRUE(logged(fmt::format("ses değiştirici: yapay zekâ modeli indiriliyor ({}, {} MB)",
                                   file, m.size / 1048576)));
    EXPECT_TRUE(logged(fmt::format("ses değiştirici: yapay zekâ modeli hazır ({})", file)));

    cat = ai_voice_catalog();
    EXPECT_EQ(cat["present"], true);
    EXPECT_EQ(base::json_to_text(cat["voices"]),
              R"([{"credit":null,"f0":220.6999969482422,"formant":0.0,"gender":"f","name":"Ayla"},)"
              R"({"credit":null,"f0":110.0,"formant":0.0,"gender":"","name":"Berk"},)"
              R"({"credit":null,"f0":0.0,"formant":0.0,"gender":"","name":"Ses 3"}])");
}

TEST_F(AiDownload, FailureTable) {
    const std::string body = small(1);
    const std::string file = "tulmo-ses-a.safetensors";
    // An installed model that must survive every failure below.
    auto old_bytes = small(7);
    auto old = sign("tulmo-ses-old.safetensors", old_bytes);
    install(old, old_bytes);
    auto m = publish(file, body);

    struct Case {
        const char* what;
        std::function<void()> serve;
        std::string error;
        bool closed_early = false;
    };
    const std::string http404 = "indirme başarısız (HTTP 404)";
    std::vector<Case> cases = {
        {"404",
         [&] {
             fake().scenario("/tools/" + file, {{"status", 404}});
         },
         http404},
        {"one byte short", [&] { fake().serve(file, body.substr(0, body.size() - 1)); },
         std::string(kModelDigestMismatch)},
        {"one byte long", [&] { fake().serve(file, body + "x"); },
         std::string(kModelDigestMismatch)},
        {"three times the size", [&] { fake().serve(file, body + body + body); },
         std::string(kModelDigestMismatch)},
        // Loopback buffers swallow a short excess whole; an endless body
        // shows that the transfer stops.
        {"an endless body",
         [&] {
             fake().scenario("/tools/" + file, {{"endless", true}});
         },
         std::string(kModelDigestMismatch), true},
        {"no manifest", [&] { fs::remove(fake().tools_dir() / "tulmo-ses-v2.json"); },
         std::string(kNoPublishedModel)},
    };
    // The fake logs a request when it has finished with it, which for an
    // endless body is after the client has already given up.
    auto early_closes = [&] {
        std::size_t n = 0;
        for (const auto& r : fake().requests())
            if (r.path == "/tools/" + file && r.closed_early) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t closes_before = early_closes();
        forget_published_manifest();
        fake().scenario("/tools/" + file, nlohmann::json::object());
        publish(file, body);
        c.serve();
        ASSERT_TRUE(start_ai_model_download());
        auto p = wait_done();
        EXPECT_EQ(p.state, "error");
        EXPECT_EQ(p.error.value_or(""), c.error);
        EXPECT_EQ(p.received, 0u);
        EXPECT_EQ(model_folder(),
                  (std::vector<std::string>{"tulmo-ses-old.safetensors", "tulmo-ses.json"}));
        EXPECT_EQ(read_local_model_manifest(), old);
        if (c.closed_early) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (early_closes() == closes_before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(early_closes(), closes_before + 1);
        }
        EXPECT_TRUE(logged("ses değiştirici: yapay zekâ modeli inemedi: " + c.error));
    }

    // A request after a failure clears the error at once and shows 0 of 0
    // until the thread has the manifest.
    forget_published_manifest();
    publish(file, body);
    fake().scenario("/tools/tulmo-ses-v2.json", {{"delay_ms", 300}});
    ASSERT_TRUE(start_ai_model_download());
    auto p = ai_download_snapshot();
    EXPECT_EQ(p.state, "downloading");
    EXPECT_FALSE(p.error);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(wait_done().state, "idle");
    EXPECT_EQ(model_folder(), (std::vector<std::string>{file, "tulmo-ses.json"}));
}

TEST_F(AiDownload, NonOkStatusWritesNothingOfItsBody) {
    const std::string body = small(1);
    const std::string file = "tulmo-ses-a.safetensors";
    publish(file, body);
    // A slow error page: its ".part" must stay empty while it arrives.
    fake().scenario("/tools/" + file, {{"status", 404}, {"body", std::string(1 << 20, 'e')}});
    ASSERT_TRUE(start_ai_model_download());
    auto p = wait_done();
    EXPECT_EQ(p.error.value_or(""), "indirme başarısız (HTTP 404)");
    EXPECT_TRUE(model_folder().empty());
    EXPECT_TRUE(logged("ses değiştirici: yapay zekâ modeli inemedi: indirme başarısız (HTTP 404)"));
}

TEST_F(AiDownload, BadSignatureIsNoModel) {
    const std::string body = small(1);
    auto m = sign("tulmo-ses-a.safetensors", body);
    m.size += 1;
    fake().serve("tulmo-ses-v2.json", write_model_manifest(m));
    ASSERT_TRUE(start_ai_model_download());
    EXPECT_EQ(wait_done().error.value_or(""), kNoPublishedModel);
}

TEST_F(AiDownload, SameDigestInAnotherCaseIsAlreadyInstalled) {
    const std::string body = small(1);
    auto m = publish("tulmo-ses-a.safetensors", body);
    auto installed = m;
    for (char& c : installed.sha256) c = char(std::toupper(c));
    installed.sig = sign_b64(installed);
    install(installed, body);
    auto before = ai_model_generation().load();
    auto catalogue = ai_voice_catalog();  // digests equal: no automatic update
    EXPECT_EQ(catalogue["download"]["state"], "idle");
    ASSERT_TRUE(start_ai_model_download());
    auto p = wait_done();
    EXPECT_EQ(p.state, "idle");
    EXPECT_EQ(read_all(models() / "tulmo-ses.json"), write_model_manifest(installed));
    EXPECT_EQ(ai_model_generation().load(), before);
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(model_requests("tulmo-ses-a.safetensors"), 0u);
}

TEST_F(AiDownload, NewerPublishedModelUpdatesAutomatically) {
    const std::string body = small(1);
    // Same file name: replaced in place, nothing else deleted.
    auto old_bytes = small(7);
    auto old = sign("tulmo-ses-a.safetensors", old_bytes);
    install(old, old_bytes);
    std::ofstream(models() / "keep.txt") << "x";
    auto m = publish("tulmo-ses-a.safetensors", body);
    auto before = ai_model_generation().load();
    fake().scenario("/tools/tulmo-ses-a.safetensors", {{"status", 500}});
    EXPECT_EQ(ai_voice_catalog()["download"]["state"], "downloading");
    EXPECT_EQ(wait_done().error.value_or(""), "indirme başarısız (HTTP 500)");
    // The next call starts it again with the error cleared.
    fake().scenario("/tools/tulmo-ses-a.safetensors", nlohmann::json::object());
    auto again = ai_voice_catalog()["download"];
    EXPECT_EQ(again["state"], "downloading");
    EXPECT_EQ(again["error"], nullptr);
    EXPECT_EQ(wait_done().state, "idle");
    EXPECT_EQ(read_all(models() / "tulmo-ses-a.safetensors"), body);
    EXPECT_EQ(model_folder(),
              (std::vector<std::string>{"keep.txt", "tulmo-ses-a.safetensors", "tulmo-ses.json"}));
    EXPECT_EQ(read_local_model_manifest(), m);
    EXPECT_EQ(ai_model_generation().load(), before + 1);

    // Another file name: the old model goes once the new manifest is written.
    forget_published_manifest();
    auto next_bytes = small(9);
    auto next = publish("tulmo-ses-b.safetensors", next_bytes);
    EXPECT_EQ(ai_voice_catalog()["download"]["state"], "downloading");
    EXPECT_EQ(wait_done().state, "idle");
    EXPECT_EQ(model_folder(),
              (std::vector<std::string>{"keep.txt", "tulmo-ses-b.safetensors", "tulmo-ses.json"}));
    EXPECT_EQ(read_local_model_manifest(), next);
    EXPECT_EQ(ai_model_path(), models() / "tulmo-ses-b.safetensors");
    EXPECT_EQ(ai_model_generation().load(), before + 2);
}

TEST_F(AiDownload, ModelVariableMeansNoAutomaticUpdate) {
    auto old_bytes = small(7);
    install(sign("tulmo-ses-a.safetensors", old_bytes), old_bytes);
    publish("tulmo-ses-a.safetensors", small(1));
    std::ofstream(m_tools / "mine.safetensors", std::ios::binary) << model();
    ::setenv("TULMO_VC_MODEL", (m_tools / "mine.safetensors").c_str(), 1);
    auto cat = ai_voice_catalog();
    ::unsetenv("TULMO_VC_MODEL");
    EXPECT_EQ(cat["present"], true);
    EXPECT_EQ(cat["voices"].size(), 3u);
    EXPECT_EQ(cat["voices"][0]["name"], "Ayla");
    EXPECT_EQ(cat["download"]["state"], "idle");
    EXPECT_EQ(model_requests("tulmo-ses-a.safetensors"), 0u);
}

TEST(AiDownloadService, NotConfiguredFailsAtOnce) {
    ::unsetenv("TULMO_TEST_OVERRIDES");
    auto started = start_ai_model_download();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    EXPECT_EQ(base::json_to_text(ai_voice_catalog()),
              R"({"available":false,"bytes":0,"download":{"error":null,"received":0,)"
              R"("state":"idle","total":0},"present":false,"voices":[]})");
}

}  // namespace
}  // namespace tulmo::core
