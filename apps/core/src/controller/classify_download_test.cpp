#include "controller/classify_download.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/testing/classifier_stand_ins.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;

std::uint32_t mode_of(const fs::path& p) {
    // Zeroed, so a failed stat yields mode 0 and the mode comparisons fail.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the permission bits and drops the file type bits.
    return st.st_mode & 07777;
}

// The fake service with the stand-ins under /tools/, a tools folder of the
// test's own, and the override file (read once per process: each test case
// runs in its own).
class ClassifyDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp also keeps the test body from running, so no test starts with
        // links that lead nowhere.
        ASSERT_FALSE(testing::classifier_stand_ins().empty());
        std::string why;
        m_fake = FakeMaker::start(&why);
        ASSERT_TRUE(m_fake) << why;
        fs::create_symlink(testing::classifier_stand_ins() / "efficientat-mn10-as-v2.onnx",
                           m_fake->tools_dir() / kEfficientAtFile);
        fs::create_symlink(testing::classifier_stand_ins() / "yamnet-speech.onnx",
                           m_fake->tools_dir() / kYamnetFile);
        // Only the path is set, the folder is not made here: some tests check that no models
        // folder appears.
        m_tools = m_fake->dir() / "client-tools";
        ::setenv("TULMO_TOOLS_DIR", m_tools.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TULMO_TEST_OVERRIDES"); }

    std::string digest(const char* stand_in) {
        return *platform::net::sha256_file_hex(testing::classifier_stand_ins() / stand_in);
    }
    // Each flag leaves out one half of the configuration: without `tools_base` there is no address
    // to ask, without `pins` no digest to compare with.
    void overrides(bool tools_base, bool pins) {
        nlohmann::json o = nlohmann::json::object();
        if (tools_base) o["tools_base"] = m_fake->url("/tools/");
        o["timeouts_ms"] = {{"receive", 3000}};
        if (pins) {
            o["pins"] = {{std::string(kEfficientAtFile), digest("efficientat-mn10-as-v2.onnx")},
                         {std::string(kYamnetFile), digest("yamnet-speech.onnx")}};
        }
        std::ofstream(m_fake->dir() / "o.json") << o.dump();
        ::setenv("TULMO_TEST_OVERRIDES", (m_fake->dir() / "o.json").c_str(), 1);
    }
    fs::path models() const { return m_tools / "models"; }
    void expect_no_temporaries(const ClassifierModel& m) {
        EXPECT_FALSE(fs::exists(classifier_part_path(m)));
        EXPECT_FALSE(fs::exists(classifier_download_path(m)));
    }

    std::unique_ptr<FakeMaker> m_fake;
    fs::path m_tools;
    base::QuitFlag m_quit;
};

TEST_F(ClassifyDownload, FetchesBothModelsOnceWithPrivateModes) {
    overrides(true, true);
    for (const auto& m : {efficientat_model(), yamnet_model()}) {
        // The folder is made by the first download; the older model is
        // removed by each.
        if (fs::exists(models())) std::ofstream(models() / kOldEfficientAtFile) << "old";
        auto st = download_classifier_model(m, m_quit);
        ASSERT_TRUE(st) << st.error().text();
        EXPECT_TRUE(classifier_model_installed(m));
        EXPECT_EQ(mode_of(classifier_model_path(m)), 0600u);
        expect_no_temporaries(m);
    }
    EXPECT_EQ(mode_of(models()), 0700u);
    EXPECT_FALSE(fs::exists(models() / kOldEfficientAtFile));
    // Installed: nothing more is asked.
    ASSERT_TRUE(download_classifier_model(efficientat_model(), m_quit));
    // Two requests for three calls: the repeated download of an installed model must not reach the
    // service.
    auto requests = m_fake->wait_requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/tools/efficientat-mn10-as-v2.onnx");
    EXPECT_EQ(requests[1].path, "/tools/yamnet.onnx");
    EXPECT_EQ(requests[0].header("User-Agent"), "Tulmo/0.0.108");
    // No Range header: a download starts from the first byte and does not resume.
    EXPECT_FALSE(requests[0].header("Range"));
}

TEST_F(ClassifyDownload, WrongAnswersLeaveNothingBehind) {
    overrides(true, true);
    const auto eff = efficientat_model();
    const auto path = std::string("/tools/") + eff.file;
    struct Case {
        const char* name;
        // What the fake is told to do for this path; an empty object asks for nothing special, so
        // the served file alone makes the case.
        nlohmann::json scenario;
        const char* stand_in;  // what the fake serves under the name
        std::string want;
    } cases[] = {
        {"404", {{"status", 404}}, "efficientat-mn10-as-v2.onnx", "indirme başarısız (HTTP 404)"},
        {"another file of its size", nlohmann::json::object(), "efficientat-broken.onnx",
         "ses türü modelinin özeti tutmuyor (efficientat-mn10-as-v2.onnx)"},
        {"longer, no length",
         {{"no_length", true}, {"extra_bytes", 100}},
         "efficientat-mn10-as-v2.onnx",
         "ses türü modelinin özeti tutmuyor (efficientat-mn10-as-v2.onnx)"},
        {"endless",
         {{"endless", true}},
         "efficientat-mn10-as-v2.onnx",
         "ses türü modelinin özeti tutmuyor (efficientat-mn10-as-v2.onnx)"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        fs::remove(m_fake->tools_dir() / eff.file);
        fs::create_symlink(testing::classifier_stand_ins() / c.stand_in,
                           m_fake->tools_dir() / eff.file);
        m_fake->scenario(path, c.scenario);
        auto st = download_classifier_model(eff, m_quit);
        ASSERT_FALSE(st) << c.name;
        EXPECT_EQ(st.error().text(), c.want) << c.name;
        expect_no_temporaries(eff);
        // Also guards the next case: with a model in place, the download would return success
        // without sending a request.
        EXPECT_FALSE(fs::exists(classifier_model_path(eff))) << c.name;
        ++n;
    }
    // The endless body was cut once past the size (what the fake counts as
    // sent includes what the sockets' buffers held).
    auto requests = m_fake->wait_requests(n);
    // One request per case, so a failure is not retried. The endless case comes last, which makes
    // back() its request.
    ASSERT_EQ(requests.size(), n);
    EXPECT_TRUE(requests.back().closed_early);
    EXPECT_LT(requests.back().body_length, 2 * eff.size);

    // One byte short with its length: the digest decides.
    std::string short_body(eff.size - 1, 'x');
    fs::remove(m_fake->tools_dir() / eff.file);
    m_fake->serve(eff.file, short_body);
    // Clears the endless scenario that the last case left on this path.
    m_fake->scenario(path, nlohmann::json::object());
    auto st = download_classifier_model(eff, m_quit);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "ses türü modelinin özeti tutmuyor (efficientat-mn10-as-v2.onnx)");
    expect_no_temporaries(eff);
}

TEST_F(ClassifyDownload, NothingConfiguredSendsNothing) {
    // Pins are given, so the missing address alone must cause the refusal.
    overrides(false, true);
    auto st = download_classifier_model(efficientat_model(), m_quit);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    // The missing folder shows that the check comes before anything is created.
    EXPECT_FALSE(fs::exists(models()));
    EXPECT_TRUE(m_fake->requests().empty());
}

TEST_F(ClassifyDownload, NoPinSendsNothing) {
    // The reverse case: there is an address, but no digest to hold the file against.
    overrides(true, false);
    auto st = download_classifier_model(yamnet_model(), m_quit);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "ses türü modeli bu derlemede yapılandırılmamış (adres ya da özet yok)");
    EXPECT_FALSE(fs::exists(models()));
    EXPECT_TRUE(m_fake->requests().empty());
}

TEST_F(ClassifyDownload, QuitEndsASlowTransferAndRemovesThePart) {
    overrides(true, true);
    const auto eff = efficientat_model();
    // The body is slowed down so that the transfer is still running when the flag is set after 400
    // ms.
    m_fake->scenario("/tools/" + eff.file, {{"pace_ms", 100}});
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        m_quit.set();
    });
    const auto started = std::chrono::steady_clock::now();
    auto st = download_classifier_model(eff, m_quit);
    // Joined before the assertions: a fatal one returns from the test, and destroying a thread
    // that is still joinable ends the process.
    stopper.join();
    // Below the 3 s receive timeout set in overrides(), so a pass means that the flag ended the
    // transfer and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "vazgeçildi");
    expect_no_temporaries(eff);
}

}  // namespace
}  // namespace tulmo::core
