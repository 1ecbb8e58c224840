/*
 * Checks the handler for process signals, the quit it posts to a real main loop, and the two ways
 * of reaching tulmo-ui. No real UI runs: holding the UI's named lock and creating its named events
 * in the test process plays a running one, and a small shell script plays the program to start.
 * ShellFolders gives each test its own folders, whose files and log texts are then inspected, so
 * it has to be built before the code under test runs.
 */
#include "shell/session.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/folders.h"
#include "platform/main_loop.h"
#include "platform/named_event.h"
#include "platform/named_lock.h"

#include "testing/shell_fixture.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using platform::SignalEvent;
using testing::ShellFolders;

// Polls every 10 ms; the last look after the loop catches a file that came during the final sleep.
bool wait_for_file(const fs::path& path, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(path);
}

void write_program(const fs::path& path, const std::string& text, fs::perms perms) {
    ShellFolders::write_file(path, text);
    fs::permissions(path, perms);
}

TEST(Session, EverySignalQuitsTheMainLoopAndOnlySessionEndMarks) {
    ShellFolders dir;
    // The registration is process-wide, so this can be checked only if no earlier test has
    // registered a loop.
    if (platform::main_thread_id() == 0) {
        EXPECT_FALSE(post_quit_to_main()) << "nothing is posted before the main loop registers";
    }

    GMainContext* context = g_main_context_new();
    auto loop = platform::MainLoop::create(context).value();
    // Must come before the first event: without a registered loop no quit is posted and run()
    // would not return.
    loop->register_as_main();
    // session_end goes last because the mark stays on disk; before it, the three console events
    // must leave none.
    for (SignalEvent event : {SignalEvent::console_interrupt, SignalEvent::console_break,
                              SignalEvent::console_close, SignalEvent::session_end}) {
        const bool session_end = event == SignalEvent::session_end;
        SCOPED_TRACE(platform::signal_number(event));
        console_ctrl_handler(event);
        loop->run();  // returns only at the posted quit
        EXPECT_EQ(dir.exists("shutdown-mark"), session_end);
    }
    auto mark = dir.read("shutdown-mark");
    ASSERT_TRUE(mark);
    EXPECT_NEAR(std::stoll(*mark), base::now_ms() / 1000, 5);

    EXPECT_TRUE(post_quit_to_main());
    loop->run();
    loop.reset();
    g_main_context_unref(context);
}

TEST(Session, QuitSignalReachesARunningUi) {
    ShellFolders dir;
    auto ui_quit =
        platform::NamedEvent::create(base::quit_event_name(), platform::EventReset::manual, false);
    ASSERT_TRUE(ui_quit);
    signal_ui_quit();
    EXPECT_TRUE(ui_quit->is_set());
    EXPECT_TRUE(ui_quit->wait(0));
}

TEST(Session, QuitSignalWithoutAUiLeavesNothing) {
    ShellFolders dir;
    signal_ui_quit();
    EXPECT_FALSE(platform::NamedEvent::open(base::quit_event_name()).value());
    // A quit for an absent UI must not leave a file in the run folder.
    EXPECT_TRUE(fs::is_empty(dir.root() / "run" / "tulmo"));
    EXPECT_TRUE(dir.log_texts().empty());
}

TEST(Session, RunningUiIsBroughtForwardAndNothingStarted) {
    ShellFolders dir;
    auto lock = platform::NamedLock::try_acquire(base::ui_mutex_name()).value();
    ASSERT_TRUE(lock);
    auto show = platform::NamedEvent::create(base::show_event_name(),
                                             platform::EventReset::automatic, false);
    ASSERT_TRUE(show);
    show_or_start_ui_in(std::nullopt);  // would log "not found" if it tried to start one
    EXPECT_TRUE(show->wait(0));
    EXPECT_TRUE(dir.log_texts().empty());
}

TEST(Session, UiIsStartedFromTheCoreFolderWhenItsShowEventIsGone) {
    ShellFolders dir;
    // The UI's lock without its Show event counts as no UI, as for a UI that
    // is just going away.
    auto lock = platform::NamedLock::try_acquire(base::ui_mutex_name()).value();
    ASSERT_TRUE(lock);
    const fs::path folder = dir.root() / "bin";
    fs::create_directories(folder);
    // The script touches "ran" beside itself, so the file shows that this very program was
    // started.
    write_program(folder / "tulmo-ui", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n",
                  fs::perms::owner_all);
    show_or_start_ui_in(folder);
    // The start is detached, so the result is awaited.
    EXPECT_TRUE(wait_for_file(folder / "ran", 5000));
    EXPECT_TRUE(dir.log_texts().empty());
}

TEST(Session, MissingOrBrokenUiIsLogged) {
    ShellFolders dir;
    const fs::path folder = dir.root() / "bin";
    fs::create_directories(folder);
    show_or_start_ui_in(folder);
    show_or_start_ui_in(std::nullopt);
    // Readable but not executable: the program is found and the start itself fails, which gives
    // the other message.
    write_program(folder / "tulmo-ui", "not a program", fs::perms::owner_read);
    show_or_start_ui_in(folder);
    auto log = dir.log_texts();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "arayüz bulunamadı (tulmo-ui çekirdekle aynı klasörde olmalı)");
    EXPECT_EQ(log[1], log[0]);
    EXPECT_TRUE(log[2].starts_with("arayüz başlatılamadı: ")) << log[2];
    EXPECT_GT(log[2].size(), std::string("arayüz başlatılamadı: ").size());
}

}  // namespace
}  // namespace tulmo::core
