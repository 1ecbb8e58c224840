/*
 * Calls the transcription methods by name through dispatch_method, so the method table, the
 * decoding of params and the replies are tested together. Each test gets its own core and a tools
 * folder inside that core's data folder. The queue is process-wide and outlives a test, so the
 * fixture cancels it before and after each one. Tests look into the queue or the library directly,
 * under the matching lock, to check what a call left behind.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "controller/transcribe_queue.h"
#include "ipc/dispatch.h"
#include "store/transcripts.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using base::Json;

class TranscribeMethods : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is only named, not created, so nothing in it can count as already downloaded.
        m_tools.emplace("TULMO_TOOLS_DIR", (m_core.dirs.data() / "tools").string());
        cancel_transcribe_queue(*transcribe_queue());
    }
    void TearDown() override { cancel_transcribe_queue(*transcribe_queue()); }
    MethodOutcome run(std::string_view method, Json params = Json::object()) {
        return dispatch_method(m_core.state, method, std::move(params));
    }

    testing::TestCore m_core;
    // Optional because the path comes from m_core and is set in SetUp. Declared after m_core, it
    // is destroyed before it.
    std::optional<testing::ScopedEnv> m_tools;
};

TEST_F(TranscribeMethods, StartReadsUnreadableParamsAsNoRetryAndCancelForgets) {
    TranscribeQueue& queue = *transcribe_queue();
    for (Json params : {Json(nullptr), Json(5), Json{{"retry_failed", "yes"}}}) {
        ASSERT_EQ(run("transcribe.start", params), Json(nullptr)) << params.dump();
        // Taken after the call has returned and released at the end of each pass, so the next call
        // is free to lock the queue itself.
        std::lock_guard lock(queue.mutex);
        EXPECT_TRUE(queue.run_requested);
        EXPECT_FALSE(queue.retry_failed);
    }
    ASSERT_EQ(run("transcribe.start", Json{{"retry_failed", true}}), Json(nullptr));
    ASSERT_EQ(run("transcribe.cancel"), Json(nullptr));
    std::lock_guard lock(queue.mutex);
    EXPECT_FALSE(queue.run_requested);
    EXPECT_FALSE(queue.retry_failed);
    // A cancel clears both requests and leaves this flag raised.
    EXPECT_TRUE(queue.cancel);
}

TEST_F(TranscribeMethods, StatusAddsWhatIsStillToDownload) {
    auto status = run("transcribe.status");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["state"], "idle");
    EXPECT_EQ((*status)["ready"], false);
    // Nothing is on disk, so both parts count in full: 8573270 + 190085487 = 198658757 bytes.
    EXPECT_EQ((*status)["download_bytes"], 8'573'270 + 190'085'487);  // "balanced"
}

TEST_F(TranscribeMethods, GetReadsTheStoredTranscriptBack) {
    {
        ControllerGuard c = lock_controller(m_core.state);
        testing::add_sine_sound(c->library, m_core.dirs.data(), 1, 0.2);
        Transcript t{"Merhaba dünya",
                     "tr",
                     {{0, "Merhaba dünya"}},
                     {{0, 400, "Merhaba"}, {500, 900, "dünya"}}};
        ASSERT_TRUE(save_transcript(c->library, 1, t));
    }
    // Only sound 1 was added, so id 2 reaches the not-found branch rather than a decode error.
    auto missing = run("transcribe.get", Json{{"id", 2}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, kRpcNotFound);
    EXPECT_EQ(missing.error().message, "ses bulunamadı");
    auto got = run("transcribe.get", Json{{"id", 1}});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, Json::parse(R"({"lang": "tr", "segments": [[0, "Merhaba dünya"]],
        "state": "done", "text": "Merhaba dünya",
        "words": [[0, 400, "Merhaba"], [500, 900, "dünya"]]})"));

    // A string cannot be decoded as params, which reads as remove_models = false. The one saved
    // transcript is cleared and freed_bytes stays 0.
    auto cleared = run("transcribe.clear", Json("not an object"));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, Json::parse(R"({"cleared": 1, "freed_bytes": 0})"));
    // The sound itself survives the clearing, so the call still succeeds and only its state has
    // become null.
    EXPECT_EQ((*run("transcribe.get", Json{{"id", 1}}))["state"], nullptr);
}

// Before start-up has shared the Controller there is nobody to hand it to.
TEST_F(TranscribeMethods, RedoBeforeTheCoreIsReady) {
    // Checks the precondition: the test core leaves the slot empty, although m_core.state holds a
    // Controller.
    ASSERT_FALSE(controller_slot().get());
    auto redo = run("transcribe.redo", Json{{"id", 1}});
    ASSERT_FALSE(redo);
    EXPECT_EQ(redo.error().code, kRpcInternal);
    EXPECT_EQ(redo.error().message, "çekirdek hazır değil");
}

}  // namespace
}  // namespace tulmo::core
