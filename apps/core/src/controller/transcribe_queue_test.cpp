#include "controller/transcribe_queue.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log.h"

#include "controller/testing/controller_testing.h"
#include "controller/transcribe_now.h"
#include "speech/stt_engine.h"
#include "speech/whisper_run.h"
#include "store/db.h"
#include "store/sounds.h"
#include "store/transcripts.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Polls every 10 ms and tries the condition before looking at the time, so one that already holds
// passes without sleeping. The condition is called many times: one that drains events must add up
// what it has seen.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A Controller over an in-memory library, the stand-in engine installed as
// the CPU build, the fast model in place and transcription on.
class TranscribeQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before any engine or model path is asked for, so the files below land in this test's
        // own folder.
        m_tools.emplace("TULMO_TOOLS_DIR", (m_core.dirs.data() / "tools").string());
        m_tmp.emplace("TMPDIR", (m_core.dirs.data() / "tmp").string());
        fs::create_directories(m_core.dirs.data() / "tmp");
        // Makes the log open anew, as the log helpers read core.log in this test's data folder.
        base::reset_log_handle();
        reset_stt_gpu_memory_for_tests();
        set_whisper_timeout_for_tests(20s);
        install_engine(whisper_cpu_dir(), whisper_cpu_archive());
        const auto& fast = stt_model(SttQuality::Fast);
        fs::create_directories(stt_models_dir());
        // Writes one byte so the file exists, then stretches it to the size listed for the model.
        // This stands for an installed model without its real content.
        std::ofstream(whisper_model_path(SttQuality::Fast)).put('m');
        fs::resize_file(whisper_model_path(SttQuality::Fast), fast.size);
        control(whisper_cpu_dir(), ok_control());
        with_controller([](ControllerGuard& c) {
            c->settings.transcribe.enabled = true;
            c->settings.transcribe.quality = SttQuality::Fast;
        });
        // Subscribed last, so the first drain holds nothing from the setup.
        m_rx.emplace(m_core.state->event_sender().subscribe());
    }
    void TearDown() override {
        // First, because the worker uses the engine settings and the members that are taken down
        // after it.
        stop_worker();
        set_whisper_timeout_for_tests(0ms);
        reset_stt_gpu_memory_for_tests();
        base::reset_log_handle();
    }

    // Runs f with the Controller lock held, so the worker sees all of a change or none of it.
    void with_controller(const std::function<void(ControllerGuard&)>& f) {
        ControllerGuard c = lock_controller(m_core.state);
        f(c);
    }
    // Gives each name in the archive's list a file, so the build counts as installed; whisper-cli
    // alone is a program that runs.
    static void install_engine(const fs::path& dir, const EngineArchive& archive) {
        fs::create_directories(dir);
        for (auto name : archive.files) {
            if (name == "whisper-cli")
                fs::copy_file(TULMO_FAKE_WHISPER_CLI, dir / name);
            else
                std::ofstream(dir / name) << "placeholder";
        }
    }
    // A successful run with one segment of two words. The stored text is counted as 13 characters:
    // the leading space is dropped, and the two-byte ü counts once.
    static json ok_control(int delay_ms = 0) {
        return {{"mode", "ok"},
                {"language", "tr"},
                {"delay_ms", delay_ms},
                {"segments",
                 {{{"from", 0},
                   {"to", 900},
                   {"text", " Merhaba dünya"},
                   {"tokens",
                    {{{"text", " Merhaba"}, {"from", 0}, {"to", 400}},
                     {{"text", " dünya"}, {"from", 500}, {"to", 900}}}}}}}};
    }
    // Opening truncates the file, so nothing of an earlier control remains.
    static void control(const fs::path& dir, const json& c) {
        std::ofstream(dir / "control.json") << c.dump();
    }
    // Reads one JSON object per line and keeps those of the wanted kind, "start" or "end". With no
    // log file the list is empty, which is how a test shows that the engine never ran.
    static std::vector<json> runs(const fs::path& dir, const char* event = "start") {
        std::vector<json> out;
        std::ifstream in(dir / "runs.log");
        std::string line;
        while (std::getline(in, line)) {
            auto j = json::parse(line);
            if (j["event"] == event) out.push_back(j);
        }
        return out;
    }

    void add_sound(std::int64_t id, double seconds = 0.5) {
        with_controller([&](ControllerGuard& c) {
            testing::add_sine_sound(c->library, m_core.dirs.data(), id, seconds);
        });
        // Higher ids are newer, and newest go first.
        sql(fmt::format("UPDATE sounds SET added_ms = {0} WHERE id = {0}", id));
    }
    // Gives nullopt for a row without a state, and also for a missing or unreadable row.
    std::optional<std::string> state_of(std::int64_t id) {
        std::optional<std::string> out;
        with_controller([&](ControllerGuard& c) {
            auto s = get_sound(c->library, id);
            if (s && *s) out = (*s)->transcript_state;
        });
        return out;
    }
    void sql(const std::string& statement) {
        with_controller(
            [&](ControllerGuard& c) { ASSERT_TRUE(execute(c->library.db(), statement)); });
    }

    // Cuts the first nine characters of each line, so tests compare the message alone. A line of
    // nine characters or fewer is kept whole.
    std::vector<std::string> log_texts() const {
        std::vector<std::string> out;
        std::ifstream in(m_core.dirs.data() / "core.log");
        std::string line;
        while (std::getline(in, line)) out.push_back(line.size() > 9 ? line.substr(9) : line);
        return out;
    }
    bool logged(const std::string& text) const {
        auto lines = log_texts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // For messages whose tail varies, such as a path or a time in milliseconds.
    bool logged_prefix(const std::string& prefix) const {
        auto lines = log_texts();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    // Takes the events out of the receiver, so each one is returned once.
    std::vector<base::Json> events() { return testing::drain_events(*m_rx); }
    static std::vector<base::Json> of_type(const std::vector<base::Json>& all,
                                           std::string_view type) {
        std::vector<base::Json> out;
        for (const auto& e : all)
            if (e["type"] == type) out.push_back(e);
        return out;
    }

    // Runs on the test's thread without the worker loop, so run_requested is neither needed nor
    // cleared.
    void batch() { transcribe_queue_batch(m_queue, m_core.state, events_sender(), m_quit); }
    EventSender events_sender() const { return m_core.state->event_sender(); }
    void start_worker() {
        m_worker = std::thread(
            [this] { transcribe_worker_loop(m_queue, m_core.state, events_sender(), m_quit); });
    }
    void stop_worker() {
        if (!m_worker.joinable()) return;
        // The flag must be set before the wake, or the worker could sleep on for the rest of its
        // slice. A second call returns above, so TearDown may follow a test that already stopped
        // the worker.
        m_quit.set();
        wake_transcribe_worker(m_queue);
        m_worker.join();
    }
    // Waits for the n-th "idle" from now on; every event drained meanwhile
    // is kept in m_seen.
    bool idle_events_reach(std::size_t n) {
        // Starts from zero at each call, so idle events counted by an earlier wait do not count
        // again.
        std::size_t seen = 0;
        return eventually([&] {
            for (auto& e : events()) {
                if (e["type"] == "transcribe" && e["transcribe"]["state"] == "idle") ++seen;
                m_seen.push_back(std::move(e));
            }
            return seen >= n;
        });
    }

    // Declared first, so it is built before the members that use it and destroyed after them.
    testing::TestCore m_core;
    std::optional<testing::ScopedEnv> m_tools;
    std::optional<testing::ScopedEnv> m_tmp;
    std::optional<EventReceiver> m_rx;
    std::vector<base::Json> m_seen;
    TranscribeQueue m_queue;
    base::QuitFlag m_quit;
    std::thread m_worker;
};

TEST_F(TranscribeQueueTest, RunTranscribesEachSoundAndEndsIdle) {
    add_sound(1);
    add_sound(2);
    batch();
    EXPECT_EQ(state_of(1), "done");
    EXPECT_EQ(state_of(2), "done");
    auto all = events();
    auto status = of_type(all, "transcribe");
    // One status event per sound and the closing idle one; no download event, as both parts are
    // installed.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0]["transcribe"]["state"], "running");
    EXPECT_EQ(status[0]["transcribe"]["pending"], 2);
    EXPECT_EQ(status[1]["transcribe"]["pending"], 1);
    EXPECT_EQ(status[0]["transcribe"]["ready"], true);
    EXPECT_EQ(status[2]["transcribe"]["state"], "idle");
    EXPECT_EQ(status[2]["transcribe"]["done"], 2);
    EXPECT_EQ(status[2]["transcribe"]["sounds"], 2);
    EXPECT_TRUE(status[2]["transcribe"]["current"].is_null());
    // One for each stored transcript; the end of the run adds none.
    EXPECT_EQ(of_type(all, "library_changed").size(), 2u);
    EXPECT_TRUE(logged("transkript: 2 ses kuyruğa alındı (model Fast)"));
    EXPECT_TRUE(logged("transkript: ses 1 → 13 karakter, dil tr"));

    // The engine ran in its private run folder, on an absolute input, with
    // the whole command line; nothing of the folder is left.
    auto started = runs(whisper_cpu_dir());
    ASSERT_EQ(started.size(), 2u);
    fs::path cwd = started[0]["cwd"].get<std::string>();
    EXPECT_EQ(cwd.filename().string().substr(0, 10), "tulmo-stt-");
    // The ten characters of the prefix and sixteen more.
    EXPECT_EQ(cwd.filename().string().size(), 26u);
    const auto& argv = started[0]["argv"];
    ASSERT_EQ(argv.size(), 15u);
    EXPECT_EQ(argv[2], whisper_model_path(SttQuality::Fast).string());
    EXPECT_EQ(argv[4], (cwd / "in.wav").string());
    EXPECT_EQ(argv[6], "auto");
    EXPECT_EQ(argv[14], (cwd / "out").string());
    // The run folder is gone once the batch has returned.
    EXPECT_FALSE(fs::exists(cwd));
    // Standard input, output and error all go to the null device, and no other descriptor reaches
    // the engine.
    EXPECT_EQ(started[0]["fds"], json({"/dev/null", "/dev/null", "/dev/null"}));
}

TEST_F(TranscribeQueueTest, DisabledRunChangesNothingAndConsumesRetry) {
    add_sound(1);
    with_controller([](ControllerGuard& c) { c->settings.transcribe.enabled = false; });
    request_transcribe_run(m_queue, true);
    batch();
    EXPECT_TRUE(events().empty());
    // Consumed although the run was disabled, so enabling transcription later does not bring the
    // old retry back.
    EXPECT_FALSE(m_queue.retry_failed);
    EXPECT_EQ(transcribe_status_snapshot(m_queue).state, TranscribeState::Idle);
    EXPECT_EQ(state_of(1), std::nullopt);
}

// Pins the whole JSON of the status, including the null fields. "ready" is true because the run
// got past the install check before finding no sounds.
TEST_F(TranscribeQueueTest, EmptyLibraryGivesOneIdleEvent) {
    batch();
    auto all = events();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(base::Json(all[0]["transcribe"]).dump(),
              R"({"current":null,"done":0,"error":null,"pending":0,"ready":true,"received":0,)"
              R"("sounds":0,"stage":null,"state":"idle","total":null})");
    EXPECT_FALSE(logged_prefix("transkript: 0 ses"));
}

// Each engine failure is stored as "error" with its line and one
// "library_changed"; the run goes on with the next sound.
TEST_F(TranscribeQueueTest, EngineFailuresAreStoredAndTheRunGoesOn) {
    struct Case {
        json control;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"mode", "exit"}, {"code", 1}}, "transkript motoru hata verdi (kod 1)"},
        {{{"mode", "crash"}}, "transkript motoru hata verdi (kod -11)"},
        {{{"mode", "no_output"}}, "transkript çıktısı bulunamadı: "},
        {{{"mode", "bad_json"}}, "transkript çıktısı çözülemedi: "},
    };
    add_sound(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        control(whisper_cpu_dir(), c.control);
        // A plain run does not take sounds in the "error" state, so the one left by the previous
        // case is cleared.
        sql("UPDATE sounds SET transcript_state = NULL");
        // Drops what earlier rounds left, so the single "library_changed" below belongs to this
        // one.
        events();
        batch();
        EXPECT_EQ(state_of(1), "error");
        EXPECT_TRUE(logged_prefix("transkript: ses 1 dökülemedi: " + c.text));
        EXPECT_EQ(of_type(events(), "library_changed").size(), 1u);
    }
    // An undecodable file never reaches the engine.
    fs::path bad = m_core.dirs.data() / "bozuk.wav";
    std::ofstream(bad) << "not audio";
    // Needs no WHERE, since sound 1 is still the only row; sound 2 is added afterwards.
    sql("UPDATE sounds SET transcript_state = NULL, path = '" + bad.string() + "'");
    control(whisper_cpu_dir(), ok_control());
    const auto before = runs(whisper_cpu_dir()).size();
    add_sound(2);
    batch();
    EXPECT_TRUE(logged_prefix(
        "transkript: ses 1 dökülemedi: ses hazırlanamadı: ses çözülemedi: " + bad.string() + ": "));
    EXPECT_EQ(state_of(2), "done");
    // Two sounds were listed but the engine started once, for sound 2.
    EXPECT_EQ(runs(whisper_cpu_dir()).size(), before + 1);
}

TEST_F(TranscribeQueueTest, CancelStopsBeforeTheNextSoundAndStartRunsAgain) {
    for (int id = 1; id <= 3; ++id) add_sound(id);
    // Slow enough for the cancel to arrive while the first sound is still being transcribed.
    control(whisper_cpu_dir(), ok_control(1000));
    start_worker();
    request_transcribe_run(m_queue, false);
    // Waits for the engine's start, so the cancel cannot come before the run has begun.
    ASSERT_TRUE(eventually([&] { return runs(whisper_cpu_dir()).size() == 1; }));
    cancel_transcribe_queue(m_queue);
    ASSERT_TRUE(idle_events_reach(1));
    EXPECT_TRUE(logged("transkript: kuyruk durduruldu (1/3)"));
    EXPECT_EQ(runs(whisper_cpu_dir()).size(), 1u);
    // The sound already under way is finished and stored; the cancel keeps the later ones from
    // starting.
    EXPECT_EQ(state_of(3), "done");  // newest first
    EXPECT_EQ(state_of(1), std::nullopt);

    control(whisper_cpu_dir(), ok_control());
    request_transcribe_run(m_queue, false);
    ASSERT_TRUE(idle_events_reach(1));
    EXPECT_EQ(state_of(1), "done");
    // One run before the cancel and two after it: the new request cleared the cancel and took just
    // the sounds still without a transcript.
    EXPECT_EQ(runs(whisper_cpu_dir()).size(), 3u);
}

TEST_F(TranscribeQueueTest, CancelBeforeTheWorkerWakesForgetsTheRequest) {
    add_sound(1);
    request_transcribe_run(m_queue, true);
    cancel_transcribe_queue(m_queue);
    start_worker();
    // Gives the worker time to start a run, had the request survived.
    std::this_thread::sleep_for(300ms);
    stop_worker();
    EXPECT_FALSE(m_queue.retry_failed);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(runs(whisper_cpu_dir()).empty());
}

TEST_F(TranscribeQueueTest, RequestDuringARunGivesASecondRun) {
    add_sound(1);
    control(whisper_cpu_dir(), ok_control(500));
    start_worker();
    request_transcribe_run(m_queue, false);
    ASSERT_TRUE(eventually([&] { return runs(whisper_cpu_dir()).size() == 1; }));
    // Added after the first run made its list, so the second run has to pick it up.
    add_sound(2);
    request_transcribe_run(m_queue, false);
    // Two idle events mean two complete runs; the second request was not swallowed by the first.
    ASSERT_TRUE(idle_events_reach(2));
    EXPECT_EQ(state_of(2), "done");
}

// The engine reads the sound's file as it is at its turn, and a sound that
// changes during its run keeps its state with no event.
TEST_F(TranscribeQueueTest, RunsOnTheCurrentFileAndDropsAChangedResult) {
    add_sound(1, 1.0);
    add_sound(2, 1.0);
    control(whisper_cpu_dir(), ok_control(700));
    start_worker();
    request_transcribe_run(m_queue, false);
    // Sound 2 (newer) runs first; meanwhile sound 1 moves to a 2 s file.
    ASSERT_TRUE(eventually([&] { return runs(whisper_cpu_dir()).size() == 1; }));
    fs::path longer = m_core.dirs.data() / "long.wav";
    testing::write_sine_wav(longer, 2.0);
    // Path and duration change in one statement, so sound 1's turn starts from a matching pair.
    sql("UPDATE sounds SET path = '" + longer.string() + "', duration_ms = 2000 WHERE id = 1");
    // ... and sound 1's own run sees the sound trimmed under it.
    ASSERT_TRUE(eventually([&] { return runs(whisper_cpu_dir()).size() == 2; }));
    // The path stays the same here, so the duration alone must give the change away.
    sql("UPDATE sounds SET duration_ms = 1500 WHERE id = 1");
    ASSERT_TRUE(idle_events_reach(1));
    auto started = runs(whisper_cpu_dir());
    // 32000 samples over two seconds are 16000 per second; the old one-second file would have
    // given 16000 samples.
    EXPECT_EQ(started[1]["wav"]["samples"], 32000);
    EXPECT_EQ(state_of(1), std::nullopt);
    EXPECT_EQ(state_of(2), "done");
    // Looked up in m_seen because the wait above has already drained the receiver.
    EXPECT_EQ(of_type(m_seen, "library_changed").size(), 1u);  // sound 2's alone
}

TEST_F(TranscribeQueueTest, WaitsUntilNothingIsAudible) {
    m_core.use_fake_clock();
    add_sound(1);
    // A voice that ends ten seconds from now on the fake clock, which stands still until the test
    // moves it.
    with_controller([](ControllerGuard& c) { c->voice_deadlines[77] = c->now() + 10s; });
    start_worker();
    request_transcribe_run(m_queue, false);
    // Long enough for more than one of the 250 ms polls to find the voice still audible.
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(runs(whisper_cpu_dir()).empty());
    // Moved under the Controller lock, because the worker reads this clock while holding it.
    // Eleven seconds pass the ten-second deadline.
    with_controller([&](ControllerGuard&) { m_core.advance(11s); });
    ASSERT_TRUE(idle_events_reach(1));
    EXPECT_EQ(state_of(1), "done");
}

TEST_F(TranscribeQueueTest, ProgressIsThrottledOnItsClock) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    DownloadProgressContext progress{&m_queue, events_sender()};
    progress.clock = [now] { return *now; };
    // The phase begins at the fake clock's start, so the reports below come at 400, 401 and 601
    // ms.
    progress.last_publish = *now;
    *now += 400ms;
    publish_download_progress(progress, "tool", 10, 100);  // not past 0.4 s
    EXPECT_TRUE(events().empty());
    *now += 1ms;
    publish_download_progress(progress, "tool", 20, 100);
    *now += 200ms;
    publish_download_progress(progress, "model", 30, std::nullopt);
    auto all = events();
    // Just the report at 401 ms passes: the first is not yet past 400 ms, and the last comes 200
    // ms after the published one.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["transcribe"]["stage"], "tool");
    EXPECT_EQ(all[0]["transcribe"]["received"], 20);
    EXPECT_EQ(all[0]["transcribe"]["total"], 100);
    *now -= 5s;  // a clock reading earlier than the last publication
    publish_download_progress(progress, "model", 40, std::nullopt);
    EXPECT_TRUE(events().empty());
}

TEST_F(TranscribeQueueTest, StatusReadsTheToolsFolderAndTheLibrary) {
    add_sound(1);
    sql("UPDATE sounds SET transcript_state = 'empty'");
    auto s = transcribe_status(m_queue, m_core.state);
    EXPECT_EQ(s.state, TranscribeState::Idle);
    EXPECT_TRUE(s.ready);
    // A sound in the "empty" state counts as done: its transcription ended, though without text.
    EXPECT_EQ(s.done, 1);
    EXPECT_EQ(s.sounds, 1);
    with_controller(
        [](ControllerGuard& c) { c->settings.transcribe.quality = SttQuality::Balanced; });
    // SetUp put the Fast model alone in place, so choosing another quality makes the same folder
    // not ready.
    EXPECT_FALSE(transcribe_status(m_queue, m_core.state).ready);
    EXPECT_EQ(transcribe_status_snapshot(m_queue).sounds, 0);  // the queue's own is untouched
}

TEST_F(TranscribeQueueTest, WorkerEndsAtOnceWhenWokenForQuit) {
    // A queue of its own, because the worker takes a shared handle and m_queue is a plain member.
    auto queue = std::make_shared<TranscribeQueue>();
    auto thread = spawn_transcribe_worker(queue, m_core.state, events_sender(), m_quit);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->name(), "tulmo-transcribe");
    // Lets the worker reach its wait, so that the wake is what ends it.
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    // The thread was given the flag by value, so this test depends on its copies sharing one
    // state.
    m_quit.set();
    // Without the wake the worker would sleep out its 5 s slice.
    wake_transcribe_worker(*queue);
    thread->join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

// ---- transcribe.redo -------------------------------------------------------

TEST_F(TranscribeQueueTest, RedoOfAnUnknownSoundStartsNothing) {
    auto started = transcribe_now(m_core.state, 42);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "ses bulunamadı");
    // Can be checked at once: the call fails before it starts a thread.
    EXPECT_TRUE(runs(whisper_cpu_dir()).empty());
}

TEST_F(TranscribeQueueTest, RedoStoresAndTwoRedosNeverOverlap) {
    add_sound(1);
    control(whisper_cpu_dir(), ok_control(300));
    ASSERT_TRUE(transcribe_now(m_core.state, 1));
    // The mark is set before transcribe_now returns, and the engine's 300 ms delay keeps the
    // result from replacing it yet.
    EXPECT_EQ(state_of(1), "running");
    ASSERT_TRUE(transcribe_now(m_core.state, 1));
    ASSERT_TRUE(eventually([&] { return runs(whisper_cpu_dir(), "end").size() == 2; }));
    // One drain may hold one or both events, so the test asks for at least one.
    ASSERT_TRUE(eventually([&] { return of_type(events(), "library_changed").size() >= 1; }));
    // The engine logs its end before the worker stores the result, so the two log lines are waited
    // for separately.
    ASSERT_TRUE(eventually([&] {
        auto lines = log_texts();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                   return l.rfind("transkript (şimdi): ses 1 → 13 karakter, 2 sözcük, ", 0) == 0;
               }) == 2;
    }));
    EXPECT_EQ(state_of(1), "done");
    auto starts = runs(whisper_cpu_dir());
    auto ends = runs(whisper_cpu_dir(), "end");
    // The second engine run starts no earlier than the first one ends, which is the work of the
    // shared run lock.
    EXPECT_GE(starts[1]["time_ms"].get<std::int64_t>(), ends[0]["time_ms"].get<std::int64_t>());
}

TEST_F(TranscribeQueueTest, RedoOfASoundChangedMeanwhileClearsItsState) {
    add_sound(1);
    control(whisper_cpu_dir(), ok_control(500));
    ASSERT_TRUE(transcribe_now(m_core.state, 1));
    ASSERT_TRUE(eventually([&] { return runs(whisper_cpu_dir()).size() == 1; }));
    // Changes the row while the engine is running, so the worker finds another duration when it
    // comes to store.
    sql("UPDATE sounds SET duration_ms = 9999 WHERE id = 1");
    ASSERT_TRUE(eventually([&] { return of_type(events(), "library_changed").size() == 1; }));
    // The "running" mark is cleared, not left standing, which puts the sound back among those
    // without a transcript.
    EXPECT_EQ(state_of(1), std::nullopt);
    EXPECT_FALSE(logged_prefix("transkript (şimdi)"));
}

// The graphics-card copy goes first; when it fails and the CPU copy works,
// the rest of the process uses the CPU copy alone.
TEST_F(TranscribeQueueTest, RedoFallsBackToTheCpuBuildAndRemembers) {
    add_sound(1);
    install_engine(whisper_vk_dir(), whisper_vk_archive());
    control(whisper_vk_dir(), {{"mode", "exit"}, {"code", 1}});
    auto redo_and_wait = [&](std::size_t changes) {
        ASSERT_TRUE(transcribe_now(m_core.state, 1));
        // Adds up over the polls, as each drain removes the events it returns.
        std::size_t seen = 0;
        ASSERT_TRUE(eventually([&] {
            seen += of_type(events(), "library_changed").size();
            return seen >= changes;
        }));
    };
    redo_and_wait(1);
    EXPECT_EQ(state_of(1), "done");
    EXPECT_TRUE(
        logged("transkript: ekran kartı motoru çalışmadı (transkript motoru hata verdi "
               "(kod 1)); bu oturum işlemciyle"));
    redo_and_wait(1);
    // The first redo tries this copy and then the CPU one; the second goes straight to the CPU
    // copy, giving one run here and two there.
    EXPECT_EQ(runs(whisper_vk_dir()).size(), 1u);
    EXPECT_EQ(runs(whisper_cpu_dir()).size(), 2u);
}

}  // namespace
}  // namespace tulmo::core
