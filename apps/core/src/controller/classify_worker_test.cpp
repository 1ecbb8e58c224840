/*
 * Drives the worker's loop in a scripted world where time moves only when the worker sleeps or
 * classifies, so hours of waiting pass at once on the test's own thread. World's callbacks read
 * its script and log what the worker did; run() returns once advance() has set the quit flag. The
 * tests then compare the logs of classified paths, stored batches and download times. Flag, clocks
 * and logs are not reset, so each scenario needs its own World.
 */
#include "controller/classify_worker.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scripted world: a fake clock that the sleeps move on, a library of
// sounds, and answers per path. The worker ends when the fake time passes
// `end`.
struct World {
    base::QuitFlag quit;
    std::chrono::system_clock::time_point wall{std::chrono::hours(500'000)};
    std::chrono::steady_clock::time_point steady{};
    std::chrono::milliseconds elapsed{0};
    std::chrono::milliseconds end{0};
    std::vector<SoundPathRow> library;  // newest first
    std::map<std::string, std::expected<std::optional<SoundKindResult>, ClassifyError>> answers;
    std::set<std::string> missing_files;
    std::vector<std::string> classified;
    std::vector<std::vector<KindResult>> stores;
    std::vector<std::chrono::milliseconds> downloads;
    bool installed = true;
    bool setting = true;
    int playing_polls = 0;  // the next n asks answer "playing"
    int play_asks = 0;
    std::function<base::Status()> download_result = [] { return base::Status{}; };

    bool set_back = false;  // the wall clock goes back 2 h at 21 s

    void advance(std::int64_t ms) {
        // The jump is made once, and only on the wall clock; `elapsed` and `steady` keep running
        // forward.
        if (set_back && elapsed >= 21s) {
            wall -= 2h;
            set_back = false;
        }
        elapsed += std::chrono::milliseconds(ms);
        wall += std::chrono::milliseconds(ms);
        steady += std::chrono::milliseconds(ms);
        // The flag is set from inside a sleep or a classification, so the worker notices it at its
        // next check.
        if (elapsed >= end) quit.set();
    }

    ClassifyEnv env() {
        ClassifyEnv e;
        e.list = [this](std::size_t limit) {
            std::vector<SoundPathRow> out;
            if (!setting) return out;
            for (const auto& r : library) {
                // A sound leaves the list once a stored batch names it. Skipped sounds are never
                // stored, so they keep being listed and the worker has to filter them.
                bool stored = false;
                for (const auto& batch : stores)
                    for (const auto& k : batch) stored = stored || k.id == r.id;
                if (!stored && out.size() < limit) out.push_back(r);
            }
            return out;
        };
        e.anything_playing = [this] {
            ++play_asks;
            if (playing_polls > 0) {
                --playing_polls;
                return true;
            }
            return false;
        };
        e.classify =
            [this](
                const fs::path& p) -> std::expected<std::optional<SoundKindResult>, ClassifyError> {
            // Logged before the answer is looked up, so failed attempts count too.
            classified.push_back(p.string());
            // Each classification costs 10 ms of fake time, which lets a test place the end in the
            // middle of a batch.
            advance(10);
            if (auto it = answers.find(p.string()); it != answers.end()) return it->second;
            SoundKindResult r;
            r.kind = SoundKind::Effect;
            r.sure = true;
            return r;
        };
        e.models_installed = [this] { return installed; };
        e.download = [this] {
            // Logs when the attempt began, whether or not it succeeds.
            downloads.push_back(elapsed);
            auto st = download_result();
            if (st) installed = true;
            return st;
        };
        e.store = [this](const std::vector<KindResult>& r) { stores.push_back(r); };
        e.file_exists = [this](const fs::path& p) { return !missing_files.contains(p.string()); };
        e.wall_clock = [this] { return wall; };
        e.steady_clock = [this] { return steady; };
        e.sleep = [this](std::int64_t ms) {
            // Checks the sleep limit in every test, since all waits pass through here.
            EXPECT_LE(ms, 250);
            advance(ms);
        };
        return e;
    }

    void run(std::chrono::milliseconds until) {
        end = until;
        // The default waits are used, so the first listing comes at 20 s and the times in the
        // tests count from there.
        classify_worker(env(), ClassifyWaits{}, quit);
    }
};

std::vector<SoundPathRow> sounds(int n) {
    std::vector<SoundPathRow> out;
    // Highest id first, as the worker expects: sounds(3) gives 3, 2, 1 with the paths "/s/3",
    // "/s/2", "/s/1".
    for (int i = n; i >= 1; --i) out.push_back({i, "/s/" + std::to_string(i)});
    return out;
}

ClassifyError model_failure() {
    return {ClassifyErrorClass::ClassifierModelError, base::Error("ses türü modeli çalışmıyor")};
}
ClassifyError decode_failure() { return {ClassifyErrorClass::Other, base::Error("çözülemedi")}; }

TEST(ClassifyWorker, BatchesOf25NewestFirstStoredOncePerBatch) {
    World w;
    w.library = sounds(30);
    w.answers["/s/30"] = std::optional<SoundKindResult>{};  // silence
    // 20 s of start wait plus 30 sounds at 10 ms end at 20.3 s, well before the limit.
    w.run(25s);
    ASSERT_GE(w.stores.size(), 2u);
    ASSERT_EQ(w.stores[0].size(), 25u);
    EXPECT_EQ(w.stores[0][0], (KindResult{30, "none", false}));
    EXPECT_EQ(w.stores[0][1], (KindResult{29, "effect", true}));
    EXPECT_EQ(w.stores[1].size(), 5u);
    EXPECT_EQ(w.classified.size(), 30u);
    // The start wait comes first.
    EXPECT_TRUE(w.downloads.empty());
}

TEST(ClassifyWorker, SettingOffTakesNothingAndIdles) {
    World w;
    w.library = sounds(3);
    w.setting = false;
    w.run(100s);
    EXPECT_TRUE(w.classified.empty());
    EXPECT_TRUE(w.downloads.empty());
}

TEST(ClassifyWorker, ModelFailurePausesAnHourThenSkipsTheSoundOnASecondFailure) {
    World w;
    w.library = sounds(3);
    w.answers["/s/2"] = std::unexpected(model_failure());
    // The start wait, the pause of an hour, and 10 s for the second batch.
    w.run(20s + 1h + 10s);
    // 3 classified, 2 failed (batch ended), after the hour 2 fails again and
    // is skipped, 1 goes on.
    EXPECT_EQ(w.classified, (std::vector<std::string>{"/s/3", "/s/2", "/s/2", "/s/1"}));
    ASSERT_EQ(w.stores.size(), 2u);
    // The answer gathered before the model failure is stored at once and does not wait for the
    // hour to pass.
    EXPECT_EQ(w.stores[0], (std::vector<KindResult>{{3, "effect", true}}));
    EXPECT_EQ(w.stores[1], (std::vector<KindResult>{{1, "effect", true}}));
}

TEST(ClassifyWorker, UndecodableGetsNoneAndVanishedIsSkipped) {
    World w;
    w.library = sounds(2);
    w.answers["/s/2"] = std::unexpected(decode_failure());
    w.answers["/s/1"] = std::unexpected(decode_failure());
    // Both sounds fail in the same way; only the missing file separates "none" from skipped.
    w.missing_files.insert("/s/1");
    w.run(25s);
    ASSERT_EQ(w.stores.size(), 1u);
    EXPECT_EQ(w.stores[0], (std::vector<KindResult>{{2, "none", false}}));
    EXPECT_EQ(w.classified.size(), 2u);  // the skipped sound is not tried again
}

TEST(ClassifyWorker, FailedDownloadBacksOffAnHourAndAClockThatWentBackWaits) {
    World w;
    w.library = sounds(1);
    w.installed = false;
    int attempts = 0;
    w.download_result = [&]() -> base::Status {
        if (++attempts == 1) return base::fail("indirme başarısız (HTTP 404)");
        return {};
    };
    w.run(20s + 1h + 2min);
    ASSERT_EQ(w.downloads.size(), 2u);
    EXPECT_EQ(w.downloads[0], 20s);
    EXPECT_GE(w.downloads[1], 20s + 1h);
    // The backoff is looked at once a minute, so the second attempt may come up to one check late;
    // the extra second is slack.
    EXPECT_LE(w.downloads[1], 20s + 1h + 61s);
    ASSERT_EQ(w.stores.size(), 1u);

    World back;
    back.library = sounds(1);
    back.installed = false;
    back.set_back = true;  // after the failure is noted
    back.download_result = [] { return base::Status(base::fail("x")); };
    // The failure is noted at 20 s and the clock goes back 2 h at 21 s. It needs 2 h to reach the
    // noted time again and then the hour of backoff, so a retry would come 3 h after the failure;
    // the run ends 10 minutes before that.
    back.run(20s + 2h + 50min);
    EXPECT_EQ(back.downloads.size(), 1u);
}

TEST(ClassifyWorker, PlayingSoundsDelayEachSoundUpTo120Polls) {
    World w;
    w.library = sounds(2);
    // More than the 240 polls that two sounds can use, so playing never stops during this run.
    w.playing_polls = 1000;
    w.run(20s + 120s + 120s + 5s);
    ASSERT_EQ(w.stores.size(), 1u);
    EXPECT_EQ(w.stores[0].size(), 2u);
    // 120 asks for each of the two sounds; after the last poll the worker goes ahead without
    // asking again.
    EXPECT_EQ(w.play_asks, 240);

    World some;
    some.library = sounds(2);
    some.playing_polls = 3;
    some.run(30s);
    EXPECT_EQ(some.play_asks, 5);  // 3 playing + 1 quiet, then 1 quiet for the second
}

TEST(ClassifyWorker, QuitDuringABatchStoresNothing) {
    World w;
    w.library = sounds(5);
    w.answers["/s/4"] = std::optional<SoundKindResult>{};
    // The first sound ends at 20.010 s and the second at 20.020 s, past the limit of 20.015 s.
    w.run(20s + 15ms);  // set while the second sound is classified
    EXPECT_EQ(w.classified.size(), 2u);
    // Quit is seen before the third sound, and the two answers already gathered are dropped with
    // the batch.
    EXPECT_TRUE(w.stores.empty());
}

}  // namespace
}  // namespace tulmo::core
