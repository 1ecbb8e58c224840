/*
 * Drives the ducking journal against sessions held in memory and a clock moved by hand, with the
 * journal file and log in a temporary folder. A test opens the journal, runs passes with a factor
 * or with none, and then compares volumes, the file and the log lines. Injected failures and
 * journals written beforehand stand for broken audio calls and killed runs. The last tests cover
 * the wake signal and the thread that runs the passes, the only ones on real time.
 */
#include "audio/duck.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

// Sessions of other applications, kept in memory: what a walk finds.
struct FakeSessions {
    struct Session {
        std::uint32_t pid;
        float volume = 1.0f;
        bool read_fails = false;
        // A failing set leaves both the volume and the count of sets as they were.
        bool set_fails = false;
        int sets = 0;
    };
    // The map is ordered, so a walk yields app-a before app-b; the journal texts and the failure
    // test below rely on that.
    std::map<std::string, Session> sessions;  // by instance
    bool walk_fails = false;
    int walks = 0;
    std::int64_t now = 0;

    struct Volume : SessionVolume {
        // Points into the map, whose elements stay in place; it is valid until that session is
        // erased.
        Session* s;
        explicit Volume(Session* s) : s(s) {}
        base::Result<float> get() override {
            if (s->read_fails) return base::fail("okunamadı");
            return s->volume;
        }
        base::Status set(float v) override {
            if (s->set_fails) return base::fail("ayarlanamadı");
            s->volume = v;
            ++s->sets;
            return {};
        }
    };

    DuckEnv env() {
        return DuckEnv{[this]() -> base::Result<std::vector<WalkedSession>> {
                           // Counted before the failure check, so a failed walk is counted as
                           // well.
                           ++walks;
                           if (walk_fails) return base::fail("uç noktalar listelenemedi");
                           std::vector<WalkedSession> out;
                           for (auto& [id, s] : sessions)
                               out.push_back({s.pid, id, std::make_unique<Volume>(&s)});
                           return out;
                       },
                       /*own_pid=*/7, [this] { return now; }};
    }
};

struct DuckFixture : ::testing::Test {
    testing::ShellFolders dir;
    FakeSessions fake;
    void SetUp() override {
        std::filesystem::create_directories(dir.data());
        // Two applications that may be lowered, then our own process (7, as in env) and the system
        // session (0), which may not.
        fake.sessions["app-a"] = {100, 0.8f};
        fake.sessions["app-b"] = {200, 1.0f};
        fake.sessions["own"] = {7, 1.0f};
        fake.sessions["system"] = {0, 1.0f};
    }
    std::unique_ptr<DuckJournal> open() { return open_duck_journal(dir.data(), fake.env()); }
    // One pass per 250 ms period.
    void pass(DuckJournal& j, std::optional<float> f) {
        j.apply_ducking(f);
        // Time moves after the pass, so the passes of a test run at 0, 250, 500 ms and so on.
        fake.now += kDuckPeriodMs;
    }
    float vol(const std::string& id) { return fake.sessions[id].volume; }
    // Matches the start of a line, so the bare prefix "kısma: " counts every ducking line.
    std::size_t count_lines(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& l : dir.log_texts()) n += l.starts_with(prefix);
        return n;
    }
};

TEST_F(DuckFixture, LowersOthersJournalsFirstAndRestoresOnTheThirdQuietPass) {
    auto j = open();
    pass(*j, 0.5f);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.4f);
    EXPECT_FLOAT_EQ(vol("app-b"), 0.5f);
    EXPECT_EQ(vol("own"), 1.0f);
    EXPECT_EQ(vol("system"), 1.0f);
    EXPECT_EQ(*dir.read("duck.json"),
              "[{\"instance\":\"app-a\",\"original\":0.8,\"set\":0.4},"
              "{\"instance\":\"app-b\",\"original\":1.0,\"set\":0.5}]");
    EXPECT_EQ(count_lines("kısma: 2 uygulama %50 seviyesine indi"), 1u);

    // The same factor again touches nothing.
    pass(*j, 0.5f);
    EXPECT_EQ(fake.sessions["app-a"].sets, 1);
    EXPECT_EQ(count_lines("kısma: "), 1u);

    // The loud passes ran at 0 and 250 ms, the quiet ones run at 500, 750 and 1000; only the last
    // is 500 ms into the silence.
    pass(*j, std::nullopt);
    pass(*j, std::nullopt);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.4f);
    pass(*j, std::nullopt);  // 500 ms after the first quiet pass
    EXPECT_FLOAT_EQ(vol("app-a"), 0.8f);
    EXPECT_FLOAT_EQ(vol("app-b"), 1.0f);
    EXPECT_FALSE(j->active());
    EXPECT_EQ(*dir.read("duck.json"), "[]");
    const int walks = fake.walks;
    pass(*j, std::nullopt);  // idle: no walk at all
    EXPECT_EQ(fake.walks, walks);
}

TEST_F(DuckFixture, ASoundWithinTheQuietDelayKeepsThemLowered) {
    auto j = open();
    pass(*j, 0.2f);
    pass(*j, std::nullopt);
    // The sound at 500 ms ends the silence begun at 250. The next one begins at 750, so the last
    // pass at 1000 is only 250 ms into it; counted from the first silence, it would already have
    // restored.
    pass(*j, 0.2f);
    // The volume was still at 0.16, so the returning sound had nothing to set.
    EXPECT_EQ(fake.sessions["app-a"].sets, 1);
    pass(*j, std::nullopt);
    pass(*j, std::nullopt);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.16f);
}

TEST_F(DuckFixture, AVolumeTheUserChangedIsKeptAndItsEntryDropped) {
    auto j = open();
    pass(*j, 0.5f);
    // No longer the 0.4 that ducking set, which is how a change by the user is recognised.
    fake.sessions["app-a"].volume = 0.7f;  // the user, meanwhile
    for (int i = 0; i < 3; ++i) pass(*j, std::nullopt);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.7f);
    EXPECT_FLOAT_EQ(vol("app-b"), 1.0f);
    EXPECT_TRUE(j->entries().empty());
}

TEST_F(DuckFixture, ChangingTheFactorRedoesEverySessionWithoutALine) {
    auto j = open();
    pass(*j, 0.5f);
    pass(*j, 0.0f);
    EXPECT_EQ(vol("app-a"), 0.0f);
    EXPECT_EQ(vol("app-b"), 0.0f);
    // Each was put back to its original first, then set.
    EXPECT_EQ(fake.sessions["app-a"].sets, 3);
    EXPECT_EQ(count_lines("kısma: "), 1u);
    EXPECT_EQ(*dir.read("duck.json"),
              "[{\"instance\":\"app-a\",\"original\":0.8,\"set\":0.0},"
              "{\"instance\":\"app-b\",\"original\":1.0,\"set\":0.0}]");
}

TEST_F(DuckFixture, AJournalThatCannotBeWrittenLowersNothing) {
    // A folder where the journal should be: the rename over it fails.
    std::filesystem::create_directory(dir.data_file("duck.json"));
    auto j = open();
    pass(*j, 0.5f);
    pass(*j, 0.5f);
    // The journal has to be on disk before a volume changes, since otherwise a killed run would
    // leave applications lowered with no record.
    EXPECT_EQ(vol("app-a"), 0.8f);
    EXPECT_EQ(vol("app-b"), 1.0f);
    EXPECT_TRUE(j->entries().empty());
    // One line for each pass, because every pass tries the write again.
    EXPECT_EQ(count_lines("kısma: dosya yazılamadı: "), 2u);
}

TEST_F(DuckFixture, FailuresEndThePassAndTheNextPassStartsOver) {
    auto j = open();
    fake.walk_fails = true;
    pass(*j, 0.5f);
    EXPECT_EQ(count_lines("kısma: uç noktalar listelenemedi"), 1u);
    fake.walk_fails = false;
    // app-b comes second in the walk, so the pass fails after app-a is done.
    fake.sessions["app-b"].set_fails = true;
    pass(*j, 0.5f);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.4f);  // handled before the failure
    EXPECT_EQ(count_lines("kısma: ayarlanamadı"), 1u);
    // Its entry is on disk although the volume did not change; the restore
    // finds the session not at the set volume and drops the entry.
    fake.sessions["app-b"].set_fails = false;
    for (int i = 0; i < 3; ++i) pass(*j, std::nullopt);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.8f);
    // It still stands at 1.0 and not at the recorded 0.5, so it is taken as changed and left
    // alone.
    EXPECT_EQ(vol("app-b"), 1.0f);
    EXPECT_TRUE(j->entries().empty());
}

TEST_F(DuckFixture, AnApplicationThatExitedStaysListedAndIsLookedForAgain) {
    {
        auto j = open();
        pass(*j, 0.5f);
        // The session disappears from the walk while its entry still says it is lowered.
        const auto gone = fake.sessions.extract("app-b");
        for (int i = 0; i < 3; ++i) pass(*j, std::nullopt);
        ASSERT_EQ(j->entries().size(), 1u);
        EXPECT_EQ(j->entries()[0].instance, "app-b");
        // An entry that only waits for its application does not count as active ducking.
        EXPECT_FALSE(j->active());
        for (int i = 0; i < 3; ++i) pass(*j, std::nullopt);  // retried every third pass
    }
    // Dropping the state restored once more and kept it in the journal.
    EXPECT_EQ(*dir.read("duck.json"), "[{\"instance\":\"app-b\",\"original\":1.0,\"set\":0.5}]");
}

TEST_F(DuckFixture, TheNextStartRestoresWhatAKilledRunLeftLowered) {
    // The volumes equal the recorded set values, so both sessions count as untouched since the
    // killed run.
    fake.sessions["app-a"].volume = 0.4f;
    fake.sessions["app-b"].volume = 0.5f;
    dir.write("duck.json",
              "[{\"instance\":\"app-a\",\"original\":0.8,\"set\":0.4},"
              "{\"instance\":\"app-b\",\"original\":1.0,\"set\":0.5}]");
    auto j = open();
    EXPECT_EQ(count_lines("kısma: önceki çalışmadan 2 uygulama kısık kalmış, geri yükleniyor"), 1u);
    EXPECT_FLOAT_EQ(vol("app-a"), 0.8f);
    EXPECT_FLOAT_EQ(vol("app-b"), 1.0f);
    EXPECT_EQ(*dir.read("duck.json"), "[]");
}

TEST_F(DuckFixture, AFailedRestoreIsLoggedAndKeptForTheNextStart) {
    // The array form of an entry: instance, original, set.
    dir.write("duck.json", "[[\"app-a\",0.8,0.4]]");
    fake.sessions["app-a"].volume = 0.4f;
    fake.walk_fails = true;
    auto j = open();
    EXPECT_EQ(count_lines("kısma: geri yükleme başarısız (uç noktalar listelenemedi), bir sonraki "
                          "açılışta yeniden denenecek"),
              1u);
    EXPECT_EQ(j->entries().size(), 1u);
    // Still in the array form, so the failed restore did not rewrite the file.
    EXPECT_EQ(*dir.read("duck.json"), "[[\"app-a\",0.8,0.4]]");
    // A leftover entry is redone by the next lowering.
    fake.walk_fails = false;
    pass(*j, 0.5f);
    // Lowered from the recorded 0.8, not from the 0.4 it stood at, which would have given 0.2.
    EXPECT_FLOAT_EQ(vol("app-a"), 0.4f);
    ASSERT_EQ(j->entries().size(), 2u);  // and app-b
    EXPECT_EQ(j->entries()[0].instance, "app-a");
    EXPECT_FLOAT_EQ(j->entries()[0].original, 0.8f);
    EXPECT_TRUE(j->entries()[0].applied);
}

TEST_F(DuckFixture, NoOtherSessionsWritesAndLogsNothing) {
    fake.sessions.erase("app-a");
    fake.sessions.erase("app-b");
    auto j = open();
    pass(*j, 0.5f);
    // With nothing to lower, not even an empty journal is created.
    EXPECT_FALSE(dir.exists("duck.json"));
    EXPECT_EQ(count_lines("kısma: "), 0u);
}

TEST(DuckWake, AMessageWakesTheWaitEarly) {
    DuckWake wake;
    wake.send();
    wake.send();
    const auto t0 = std::chrono::steady_clock::now();
    // Returns at once because a message is already waiting; the 5 s are only the upper limit.
    wake.wait_for(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    const auto t1 = std::chrono::steady_clock::now();
    wake.wait_for(30);  // both messages were taken
    // A little under the 30 ms asked for, to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(25));
}

TEST(DuckThread, RestoresAtStartAndAtTheEnd) {
    testing::ShellFolders dir;
    std::filesystem::create_directories(dir.data());
    FakeSessions fake;
    fake.sessions["app-a"] = {100, 0.8f};
    base::QuitFlag quit;
    DuckWake wake;
    // Counted on the duck thread and read here, hence atomic; the fake sessions are not, so they
    // are read only after the join.
    std::atomic<int> asks{0};
    std::thread t([&] {
        duck_thread_main(
            dir.data(), quit, wake,
            [&]() -> std::optional<float> {
                ++asks;
                return 0.5f;
            },
            fake.env());
    });
    // A second question shows that the loop has gone round, so the lowering asked for first has
    // been carried out.
    while (asks.load() < 2) {
        wake.send();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag is set before the message, so the woken thread finds it and does not wait out
    // another period.
    quit.set();
    wake.send();
    t.join();
    EXPECT_FLOAT_EQ(fake.sessions["app-a"].volume, 0.8f);
    // One lowering to 0.4 and one restore to 0.8; the repeated factor in between set nothing.
    EXPECT_EQ(fake.sessions["app-a"].sets, 2);
    EXPECT_EQ(*dir.read("duck.json"), "[]");
}

}  // namespace
}  // namespace tulmo::core
