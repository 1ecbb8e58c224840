// The AI voice thread's passes: a missing model, a model that appears, a
// corrupt one, a rate change built from the kept bytes, a new model
// generation, retired streams, and the real thread freeing what the
// microphone thread handed over.

#include "audio/ai_voice_loader.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "vc/testing/shared_model.h"

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "voice/ai_generation.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Counts the places where `line` occurs in `log`, moving on by one byte after each hit.
int count(const std::string& log, const std::string& line) {
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

AiModelState state(const AiVoiceShared& ai) { return AiModelState(ai.model_state.load()); }

// Points TULMO_VC_MODEL at a file inside a folder of the test's own, and does not create that
// file: a test starts without a model until it calls `write_model`.
class AiVoiceLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side out of each
        // other's folders.
        m_dir = fs::temp_directory_path() /
                ("tulmo-ai-loader-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_model = m_dir / "model.safetensors";
        ::setenv("TULMO_VC_MODEL", m_model.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TULMO_VC_MODEL");
        fs::remove_all(m_dir);
    }
    void write_model(const std::string& bytes) const {
        // The temporary stream is flushed and closed at the end of this statement, so a pass that
        // follows reads the whole file.
        std::ofstream(m_model, std::ios::binary) << bytes;
    }

    fs::path m_dir, m_model;
    AiVoiceShared ai;
};

// Walks one loader through its states in order: Idle with no rate requested, Missing without a
// file, Ready once the file exists. The generation never changes here, so the file is found by
// retrying alone.
TEST_F(AiVoiceLoaderTest, MissingThenInstalledThenWaitingToBeTaken) {
    AiVoiceLoader l = new_ai_voice_loader();
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));  // nothing wanted
    EXPECT_EQ(state(ai), AiModelState::Idle);

    ai.requested_rate = 48000;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ai_voice_pass(l, ai), kAiVoiceMissingPause);
    EXPECT_EQ(state(ai), AiModelState::Missing);
    EXPECT_EQ(ai_voice_pass(l, ai), kAiVoiceMissingPause);
    // A missing file is retried without a log line, so waiting for an installation does not fill
    // the log.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    write_model(vc::testing::shared_model_bytes());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The expected text stops before the build time, which differs from run to run.
    EXPECT_EQ(count(log, "ses değiştirici: yapay zekâ modeli hazır (2 ses, 48000 Hz, "), 1) << log;
    EXPECT_EQ(state(ai), AiModelState::Ready);
    ASSERT_TRUE(ai.posted);
    EXPECT_EQ(ai.posted->engine_rate, 48000u);
    ASSERT_EQ(ai.voices.size(), 2u);
    EXPECT_EQ(ai.voices[1].name, "Ses B");
    EXPECT_FLOAT_EQ(ai.voices[1].f0, 220.0f);
    EXPECT_EQ(l.built_rate, 48000u);

    // Posted and not yet taken: the next pass builds nothing.
    const vc::VcStream* posted = ai.posted.get();
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    // The same address proves the stream was left alone; a rebuild for 48000 would have put
    // another object in its place while this one was still alive.
    EXPECT_EQ(ai.posted.get(), posted);
}

// The untaken stream has rate 48000 and the request becomes 44100, so the check for a waiting
// stream does not end the pass and a second build follows.
TEST_F(AiVoiceLoaderTest, RateChangeBuildsFromTheKeptBytesAndReplacesTheUntakenStream) {
    write_model(vc::testing::shared_model_bytes());
    AiVoiceLoader l = new_ai_voice_loader();
    ai.requested_rate = 48000;
    ASSERT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    ASSERT_TRUE(ai.posted);
    // With the file gone, a pass that tried to read it would end in Missing, so reaching Ready
    // proves the kept bytes were used.
    fs::remove(m_model);  // no second read
    ai.requested_rate = 44100;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("(2 ses, 44100 Hz, "),
              std::string::npos);
    ASSERT_TRUE(ai.posted);
    EXPECT_EQ(ai.posted->engine_rate, 44100u);
    EXPECT_EQ(state(ai), AiModelState::Ready);
}

// Unlike a missing file, a model that cannot be built is logged on each attempt, hence two lines
// after two passes.
TEST_F(AiVoiceLoaderTest, CorruptModelFailsEachAttemptAndIsReadAgain) {
    write_model("not a model at all");
    AiVoiceLoader l = new_ai_voice_loader();
    ai.requested_rate = 48000;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ai_voice_pass(l, ai), kAiVoiceFailedPause);
    EXPECT_EQ(state(ai), AiModelState::Failed);
    // The bytes must not survive the failure, or the repaired file written below would never be
    // read.
    EXPECT_FALSE(l.model_bytes);
    EXPECT_EQ(ai_voice_pass(l, ai), kAiVoiceFailedPause);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "ses değiştirici: yapay zekâ modeli açılamadı: "), 2) << log;
    EXPECT_FALSE(ai.posted);

    // Mended on disk: the next attempt reads the file again.
    write_model(vc::testing::shared_model_bytes());
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    EXPECT_EQ(state(ai), AiModelState::Ready);
}

// Covers both ways a pass handles a changed generation: rebuilding at the last built rate, and
// just noting the change when there is no such rate.
TEST_F(AiVoiceLoaderTest, NewModelGenerationRebuildsTheVoiceInUse) {
    write_model(vc::testing::shared_model_bytes());
    AiVoiceLoader l = new_ai_voice_loader();
    ai.requested_rate = 48000;
    ASSERT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    // The test plays the microphone thread by emptying `posted` and clearing the request. No lock
    // is needed, since the passes run on this same thread.
    ai.posted.reset();      // taken by the microphone thread…
    ai.requested_rate = 0;  // …which wants nothing more
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    EXPECT_FALSE(ai.posted);

    // The request is still 0, so the 48000 in the log and in the new stream can only come from
    // `built_rate`.
    ai_model_generation().fetch_add(1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("hazır (2 ses, 48000 Hz"),
              std::string::npos);
    ASSERT_TRUE(ai.posted);
    EXPECT_EQ(ai.posted->engine_rate, 48000u);
    EXPECT_EQ(l.seen_generation, ai_model_generation().load());

    // A new generation before any stream was built only moves the mark.
    AiVoiceLoader fresh = new_ai_voice_loader();
    AiVoiceShared idle;
    // The counter is shared by the whole process. `fresh` was created after the first increase, so
    // this second one is the change it sees.
    ai_model_generation().fetch_add(1);
    EXPECT_EQ(ai_voice_pass(fresh, idle), milliseconds(0));
    EXPECT_EQ(fresh.seen_generation, ai_model_generation().load());
    EXPECT_EQ(state(idle), AiModelState::Idle);
}

// No rate is requested, so the pass returns early; the list is emptied all the same because
// freeing comes before that decision.
TEST_F(AiVoiceLoaderTest, RetiredStreamsAreFreedEveryPass) {
    AiVoiceLoader l = new_ai_voice_loader();
    ai.retired.push_back(
        std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), 48000)));
    ai.retired.push_back(
        std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), 44100)));
    EXPECT_EQ(ai_voice_pass(l, ai), milliseconds(0));
    EXPECT_TRUE(ai.retired.empty());
}

// Runs the real loader thread against a `VoiceRunner` driven by the test, which plays both the
// microphone thread and the chain thread.
TEST_F(AiVoiceLoaderTest, ThreadStartsOnceAndFreesWhatARateChangeRetired) {
    // No model here: the thread only frees and reports "missing".
    auto sh = mic_shared_new();
    VoiceSettings v = default_voice_settings();
    v.enabled = true;
    v.effect = "ai:0";
    apply_ai_voice_settings(*sh, v);
    EXPECT_TRUE(sh->voice.ai->loader_started.load());
    // Applying the settings already set `loader_started`, so a second start is refused.
    EXPECT_FALSE(start_ai_voice_loader(sh->voice.ai));

    VoiceRunner r;
    sync_voice_chain(r, *sh);
    std::vector<float> x(480, 0.0f);
    {
        // The real thread is running by now, so the test has to take the same lock as the loader
        // to post its stream.
        std::lock_guard lock(sh->voice.ai->posted_lock);
        sh->voice.ai->posted =
            std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), 48000));
    }
    // One round may not be enough, since the block may find a lock taken and the chain is prepared
    // by a separate call. The loop ends as soon as the chain holds a stream.
    for (int i = 0; i < 100 && !(r.chain && r.chain->vc); ++i) {
        process_voice_block(r, *sh, 48000, x);
        prepare_voice_chain(*sh);  // the chain thread's part
    }
    ASSERT_TRUE(r.chain && r.chain->vc);
    // 441 samples at 44100 Hz last 10 ms, the same as the 480 samples at 48000 Hz above.
    std::vector<float> y(441, 0.0f);
    process_voice_block(r, *sh, 44100, y);  // the old chain's stream is retired
    bool freed = false;
    for (int i = 0; i < 100 && !freed; ++i) {
        process_voice_block(r, *sh, 44100, y);  // hands it over when the lock is free
        std::this_thread::sleep_for(milliseconds(20));
        // Taken after the sleep and released at the end of the round, so the loader can get the
        // lock while the test sleeps. Both lists must be empty: the runner's own and the one
        // shared with the loader.
        std::lock_guard lock(sh->voice.ai->retired_lock);
        freed = r.retired.empty() && sh->voice.ai->retired.empty();
    }
    EXPECT_TRUE(freed);
    // Polls for at most 500 × 20 ms = 10 s, longer than the 2150 ms between two attempts at a
    // missing file. An attempt shows Loading for a moment, so a single look could miss the state.
    for (int i = 0; i < 500 && state(*sh->voice.ai) != AiModelState::Missing; ++i)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(state(*sh->voice.ai), AiModelState::Missing);
}

}  // namespace
}  // namespace tulmo::core
