/*
 * Runs the self-update from announcement to started installer against a local fake service, inside
 * a temporary folder of the test's own. The fixture serves a shell script as the installer, and
 * its release() carries that script's real digest, so downloads pass the check unless a test
 * alters the release or the service's answer. Most tests call download_update directly, which
 * makes the events complete when it returns; the one that uses the detached thread has to poll.
 * Results are read from the bus, the state, the folder and the captured log.
 */
#include "net/update.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/folders.h"
#include "base/log.h"
#include "base/testing/captured_log.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using platform::testing::read_whole;

int logged(std::string_view part) { return base::testing::captured_log_count(part); }

// Uses lstat, so a symbolic link would show its own mode and not its target's. The mask drops the
// file type bits; a file that cannot be examined gives 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Polls every 10 ms for up to 10 seconds, for results produced by another thread or process.
template <class Done>
bool eventually(Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, in case the condition came true during the final sleep.
    return done();
}

// Keeps only the "update" part of each event. Announcing a release also sends an event, with the
// phase unchanged, so tests that compare phases drain once before they start.
std::vector<Json> drain(EventReceiver& r) {
    std::vector<Json> out;
    for (;;) {
        auto got = r.try_recv();
        auto* text = std::get_if<EventText>(&got);
        if (!text) return out;
        out.push_back(Json::parse(**text)["params"]["online"]["update"]);
    }
}

// A clock that moves 200 ms at each reading: every piece is announced.
UpdateClock stepping_clock() {
    // The count is shared, so copies of the returned function go on from the same time. Each step
    // of 200'000'000 ns exceeds the limit of 150'000'000 between announcements.
    auto t = std::make_shared<std::uint64_t>(0);
    return [t] { return *t += 200'000'000; };
}

// The per-user temporary folder in the test's own, the fake service, and
// an update state on a bus the test reads.
class Update : public ::testing::Test {
  protected:
    void SetUp() override {
        // Proxy settings of the machine could otherwise send the requests somewhere other than the
        // fake service.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        std::string why;
        m_fake = FakeMaker::start(&why);
        // Skipping leaves `m_state` null; the test body does not run then.
        if (!m_fake) GTEST_SKIP() << why;
        fs::create_directories(m_fake->dir() / "tmp");
        ::setenv("TMPDIR", (m_fake->dir() / "tmp").c_str(), 1);
        // Asked only after TMPDIR is set, so that the folder lies inside the fake's directory.
        auto tmp = base::user_temp_dir();
        ASSERT_TRUE(tmp);
        m_dir = *tmp / "tulmo-update";
        // An installer stand-in: its arguments, one a line, into a file.
        m_args = m_fake->dir() / "installer-args";
        m_installer =
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + m_args.string() + "'; done\n";
        // One long shell comment: it makes the body big without changing what the script does.
        m_installer += std::string(200'000, '#') + "\n";  // several pieces
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any request.
        std::ofstream(m_fake->files_dir() / "i.run", std::ios::binary) << m_installer;
        base::testing::install_captured_log();
        m_state = init_online_state(m_bus);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    // The size stays unset; a test that wants a known total sets it itself.
    Release release(std::string version = "0.0.109") const {
        Release r;
        r.version = std::move(version);
        r.url = m_fake->url("/files/i.run");
        r.sha256 = platform::net::sha256_hex(m_installer);
        return r;
    }
    // Goes through change_online_state, as real changes do, and so puts an event on the bus when
    // the release differs.
    void announce(Release r) {
        change_online_state(*m_state, [&](OnlineFields& f) { f.latest = std::move(r); });
    }
    fs::path installer_path(std::string_view v = "0.0.109") const {
        return m_dir / installer_name(v);
    }
    // Copied under the lock, because a download thread may be changing the phase.
    UpdatePhase phase() {
        std::lock_guard lock(m_state->mutex);
        return m_state->fields.phase;
    }

    std::unique_ptr<FakeMaker> m_fake;
    fs::path m_dir, m_args;
    std::string m_installer;
    EventSender m_bus = EventSender::create_bus();
    std::shared_ptr<OnlineState> m_state;
};

TEST_F(Update, RefusedDownloads) {
    auto refused = [&] { return start_update_download(m_state).error().text(); };
    EXPECT_EQ(refused(), "sunucu yeni sürüm bildirmedi");
    // An equal version, an older one and one that does not parse all get the same refusal.
    for (const char* v : {"0.0.108", "0.0.99", "1.2"}) {
        announce(release(v));
        EXPECT_EQ(refused(), "zaten en son sürüm (0.0.108)") << v;
    }
    announce(release());
    // The fake holds the body back: the first download is still running.
    m_fake->scenario("/files/i.run", {{"delay_ms", 1500}});
    ASSERT_TRUE(start_update_download(m_state));
    EXPECT_EQ(refused(), "güncelleme zaten sürüyor");
    // The transfer runs on its own thread, so the end is awaited; this also keeps the fixture
    // alive until the file has arrived.
    ASSERT_TRUE(eventually([&] { return phase().kind == UpdatePhase::Kind::Ready; }));
    EXPECT_EQ(logged("güncelleme: 0.0.109 indirildi ve doğrulandı"), 1);
}

TEST_F(Update, ADownloadRisesToReady) {
    auto rx = m_bus.subscribe();
    Release r = release();
    r.size = m_installer.size();
    // An upper-case digest must match as well.
    for (auto& c : r.sha256) c = char(std::toupper(c));
    announce(r);
    (void)drain(rx);
    download_update(r, *m_state, stepping_clock());
    auto phases = drain(rx);
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases.front(),
              (Json{{"phase", "downloading"}, {"received", 0}, {"total", m_installer.size()}}));
    // Leaves out the last entry, which is "ready" and has no `received`; between the ends the
    // count must rise strictly.
    for (std::size_t i = 1; i + 1 < phases.size(); ++i) {
        EXPECT_EQ(phases[i]["phase"], "downloading");
        EXPECT_GT(phases[i]["received"], phases[i - 1]["received"]);
    }
    EXPECT_EQ(phases.back(), (Json{{"phase", "ready"}}));
    EXPECT_EQ(read_whole(installer_path()), m_installer);
    EXPECT_EQ(mode_of(installer_path()), 0700u);
    // The partial file must be gone once the installer has its final name.
    EXPECT_FALSE(fs::exists(m_dir / "Tulmo_0.0.109_x64-setup.part"));
    {
        std::lock_guard lock(m_state->mutex);
        EXPECT_EQ(m_state->fields.installer, installer_path());
        EXPECT_FALSE(m_state->fields.download_running);
    }

    // Reuse: no request, no "downloading", the two lines; a second call while
    // ready announces nothing.
    const auto requests = m_fake->wait_requests(1).size();
    download_update(r, *m_state, stepping_clock());
    // The phase was ready before and is ready after, so the snapshots are equal and nothing is
    // published.
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(m_fake->requests().size(), requests);
    EXPECT_EQ(logged("güncelleme: 0.0.109 kurulum dosyası zaten hazır (yeniden indirilmedi)"), 1);
    // Reuse logs this line too, so the total is two after one transfer.
    EXPECT_EQ(logged("güncelleme: 0.0.109 indirildi ve doğrulandı"), 2);
}

TEST_F(Update, FailedDownloads) {
    auto rx = m_bus.subscribe();
    // Runs one download that must fail and returns its reason; it also checks each time that no
    // partial file is left behind.
    auto failed_with = [&](const Release& r) {
        download_update(r, *m_state, stepping_clock());
        auto p = phase();
        EXPECT_EQ(p.kind, UpdatePhase::Kind::Failed);
        EXPECT_FALSE(fs::exists(m_dir / "Tulmo_0.0.109_x64-setup.part"));
        return p.reason;
    };
    m_fake->scenario("/files/i.run", {{"status", 404}});
    EXPECT_EQ(failed_with(release()), "indirme başarısız (HTTP 404)");
    EXPECT_EQ(logged("güncelleme: indirilemedi — indirme başarısız (HTTP 404)"), 1);
    // An endless refused body is not read to its end.
    m_fake->scenario("/files/i.run", {{"status", 404}, {"endless", true}});
    EXPECT_EQ(failed_with(release()), "indirme başarısız (HTTP 404)");
    auto requests = m_fake->wait_requests(2);
    ASSERT_EQ(requests.size(), 2u);
    // The client hung up before the body ended, which is how an endless answer does not block the
    // download.
    EXPECT_TRUE(requests[1].closed_early);

    m_fake->clear_scenario("/files/i.run");
    Release wrong = release();
    // The transfer itself succeeds here; only the digest comparison fails, and no installer may
    // remain under the final name.
    wrong.sha256 = std::string(64, '0');
    EXPECT_EQ(failed_with(wrong), "indirilen dosya doğrulanamadı (özet uyuşmuyor)");
    EXPECT_FALSE(fs::exists(installer_path()));

    // No Content-Length and no size: total null throughout.
    (void)drain(rx);
    // With neither a length header nor a release size there is nothing to derive a total from.
    m_fake->scenario("/files/i.run", {{"no_length", true}});
    download_update(release(), *m_state, stepping_clock());
    auto phases = drain(rx);
    ASSERT_GE(phases.size(), 2u);
    for (std::size_t i = 0; i + 1 < phases.size(); ++i) EXPECT_TRUE(phases[i]["total"].is_null());
    EXPECT_EQ(phases.back()["phase"], "ready");
}

TEST_F(Update, InstallRefusalsAndTheStart) {
    int quits = 0;
    auto quit = [&] { ++quits; };
    EXPECT_EQ(install_update(*m_state, quit).error().text(), "önce güncelleme indirilmeli");
    announce(release());
    download_update(release(), *m_state, stepping_clock());
    ASSERT_EQ(phase().kind, UpdatePhase::Kind::Ready);

    // Deleted by hand.
    fs::rename(installer_path(), m_fake->dir() / "kept.run");
    EXPECT_EQ(install_update(*m_state, quit).error().text(),
              "kurulum dosyası kaybolmuş, yeniden indir");
    EXPECT_EQ(phase().kind, UpdatePhase::Kind::Ready);

    // Random bytes cannot be started; the marker stays.
    {
        // The file exists and is executable, so the call gets past the missing-file refusal and
        // fails at the start itself.
        std::ofstream(installer_path(), std::ios::binary)
            << std::string("\x01\x02\x03\x04garbage", 11);
        fs::permissions(installer_path(), fs::perms::owner_all);
    }
    auto bad = install_update(*m_state, quit);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "kurulum başlatılamadı: " + installer_path().string());
    EXPECT_FALSE(bad.error().causes().empty());
    // A failed start returns to ready, so the user can try again without another download.
    EXPECT_EQ(phase().kind, UpdatePhase::Kind::Ready);
    // The marker holds the bare version, the form check_previous_install reads at the next
    // start-up.
    EXPECT_EQ(read_whole(m_dir / "kurulum-denendi.txt"), "0.0.109");
    EXPECT_EQ(quits, 0);

    fs::rename(m_fake->dir() / "kept.run", installer_path());
    auto rx = m_bus.subscribe();
    ASSERT_TRUE(install_update(*m_state, quit));
    // The phase is now installing, so a second call is refused and must not signal quit again:
    // `quits` stays at 1.
    EXPECT_EQ(install_update(*m_state, quit).error().text(), "güncelleme zaten sürüyor");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(drain(rx), (std::vector<Json>{Json{{"phase", "installing"}}}));
    EXPECT_EQ(logged("güncelleme: kurulum başlatıldı (" + installer_path().string() +
                     "), çekirdek kapanıyor"),
              1);
    // The script runs as a separate process, so its output is awaited. Comparing the whole file
    // also shows that it ran once, with the three arguments in order.
    ASSERT_TRUE(eventually([&] { return read_whole(m_args) == "/S\n/UPDATE\n/R\n"; }))
        << read_whole(m_args);
}

TEST_F(Update, StartUpStepsKeepTheFolderTidy) {
    fs::create_directories(m_dir);
    auto marker = m_dir / "kurulum-denendi.txt";
    const std::string line =
        "güncelleme: ÖNCEKİ KURULUM TUTMADI — 0.0.109 kurulacaktı, hâlâ 0.0.108 çalışıyor "
        "(kurulum programı yarıda kalmış ya da yazma izni bulamamış olabilir); kurulum dosyası "
        "duruyor, yeniden denenecek";
    // Both texts name a version newer than 0.0.108, the second with surrounding white space that
    // must not matter; each logs the line once.
    for (const char* text : {"0.0.109", " 0.0.109\n"}) {
        std::ofstream(marker) << text;
        check_previous_install();
        EXPECT_FALSE(fs::exists(marker));
    }
    EXPECT_EQ(logged(line), 2);
    // Equal, older or unreadable versions report nothing, but the marker is removed all the same.
    for (const char* text : {"0.0.108", "0.0.50", "x"}) {
        std::ofstream(marker) << text;
        check_previous_install();
        EXPECT_FALSE(fs::exists(marker)) << text;
    }
    EXPECT_EQ(logged("ÖNCEKİ KURULUM TUTMADI"), 2);

    for (const char* name : {"Tulmo_0.0.109_x64-setup.run", "Tulmo_0.0.109_x64-setup.part",
                             "Tulmo_0.0.108_x64-setup.run", "Tulmo_0.0.99_x64-setup.run",
                             "Tulmo_x_setup.run", "kurulum-denendi.txt"})
        std::ofstream(m_dir / name) << "x";
    // A directory with an old installer's name is expected to stay and is not counted.
    fs::create_directory(m_dir / "Tulmo_0.0.98_x64-setup.run");
    remove_old_installers();
    // A set, since directory iteration has no fixed order.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(m_dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{"Tulmo_0.0.109_x64-setup.run", "Tulmo_0.0.109_x64-setup.part",
                                     "Tulmo_0.0.98_x64-setup.run"}));
    // The four are the 0.0.108 and 0.0.99 installers, the name without a readable version, and the
    // marker.
    EXPECT_EQ(logged("güncelleme: 4 eski kurulum dosyası silindi"), 1);
}

}  // namespace
}  // namespace tulmo::core
