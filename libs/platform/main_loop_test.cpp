/*
 * Checks the message loop with real threads, pipes and signals. Each test builds a loop on a
 * private context, gives it callbacks that append to local vectors, and lets a posted quit end run
 * on the test's own thread. Since these callbacks run on that thread, the vectors need no lock.
 * The registered main thread id is process-wide and stays set, so one test can affect another
 * through it.
 */
#include "platform/main_loop.h"

#include <thread>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace tulmo::platform {
namespace {

// A loop on a context of its own, so tests never share GLib state.
struct PrivateLoop {
    GMainContext* context = g_main_context_new();
    std::unique_ptr<MainLoop> loop = MainLoop::create(context).value();
    ~PrivateLoop() {
        // Resetting here lets the loop detach its sources before the test's context reference
        // goes.
        loop.reset();
        g_main_context_unref(context);
    }
};

TEST(MainLoop, NothingIsPostedBeforeAMainLoopIsRegistered) {
    if (main_thread_id() != 0) GTEST_SKIP() << "another test of this process registered first";
    EXPECT_FALSE(post_quit_to_main_loop());
    EXPECT_FALSE(post_message_to_main_loop(kMessageApp + 0x31, 0));

    PrivateLoop p;
    EXPECT_EQ(p.loop->register_as_main(), static_cast<std::uint32_t>(::gettid()));
    EXPECT_EQ(main_thread_id(), static_cast<std::uint32_t>(::gettid()));
    // Both posts come before run and before a handler exists; they wait in the queue, and 0x8000 +
    // 0x31 arrives as 0x8031.
    EXPECT_TRUE(post_message_to_main_loop(kMessageApp + 0x31, 0));
    EXPECT_TRUE(post_quit_to_main_loop());
    std::vector<std::uint32_t> seen;
    p.loop->set_message_handler([&](const LoopMessage& m) { seen.push_back(m.id); });
    p.loop->run();
    EXPECT_EQ(seen, std::vector<std::uint32_t>{0x8031});
}

TEST(MainLoop, MessagesAndQuitArriveInPostingOrderFromOtherThreads) {
    PrivateLoop p;
    p.loop->register_as_main();
    constexpr int kThreads = 4, kEach = 200;
    // got[t] collects thread t's values, picked by id minus kMessageApp. Order is promised per
    // poster, not between posters, so each list is compared by itself.
    std::vector<std::vector<std::uint64_t>> got(kThreads);
    p.loop->set_message_handler(
        [&](const LoopMessage& m) { got[m.id - kMessageApp].push_back(m.value); });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Odd threads go through the global function and even ones through the loop
                // itself, so both paths feed the same queue.
                bool ok =
                    t % 2
                        ? post_message_to_main_loop(kMessageApp + t, i)
                        : p.loop->post_message({kMessageApp + std::uint32_t(t), std::uint64_t(i)});
                EXPECT_TRUE(ok);
            }
        });
    }
    for (auto& t : posters) t.join();
    // One thread: a last message, the quit, and one after the quit.
    std::thread([&] {
        p.loop->post_message({kMessageApp, 1000});
        p.loop->post_quit();
        p.loop->post_message({kMessageApp + 1, 2000});
    }).join();
    // This run sees 800 messages, then 1000, then the quit; 2000 stays queued, which is why the
    // list wanted for thread 1 lacks it.
    p.loop->run();
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::uint64_t> want;
        for (int i = 0; i < kEach; ++i) want.push_back(i);
        if (t == 0) want.push_back(1000);
        EXPECT_EQ(got[t], want) << "thread " << t;
    }
    // The message behind the quit waits for the next run.
    p.loop->post_quit();
    p.loop->run();
    EXPECT_EQ(got[1].back(), 2000u);
}

TEST(MainLoop, GlibSourcesAndWatchedDescriptorsRunOnTheSameLoop) {
    PrivateLoop p;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd rd(fds[0]), wr(fds[1]);
    std::vector<std::string> order;

    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            static_cast<std::vector<std::string>*>(data)->push_back("idle");
            return G_SOURCE_REMOVE;
        },
        &order, nullptr);
    g_source_attach(idle, p.context);
    // The context keeps its own reference from the attach.
    g_source_unref(idle);

    FdWatch watch = p.loop->watch_fd(rd.get(), G_IO_IN, [&](short revents) {
        char c = 0;
        EXPECT_EQ(::read(rd.get(), &c, 1), 1);
        order.push_back(std::string("fd:") + c + (revents & G_IO_IN ? "" : "?"));
        p.loop->post_quit();
        return false;
    });
    // The 10 ms delay lets the idle source, ready at once, run before the pipe has data.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(::write(wr.get(), "x", 1), 1);
    });
    p.loop->run();
    writer.join();
    EXPECT_EQ(order, (std::vector<std::string>{"idle", "fd:x"}));
}

TEST(MainLoop, SignalsArriveAsLoopEvents) {
    prepare_process_signals();
    struct sigaction pipe_action {};
    ::sigaction(SIGPIPE, nullptr, &pipe_action);
    EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);

    PrivateLoop p;
    std::vector<SignalEvent> seen;
    ASSERT_TRUE(p.loop->watch_signals([&](SignalEvent e) {
        seen.push_back(e);
        // Only the fourth event posts the quit, so run returns once four events have been
        // reported; a missing signal would keep it waiting.
        if (seen.size() == 4) p.loop->post_quit();
    }));
    const SignalEvent all[] = {SignalEvent::console_interrupt, SignalEvent::console_break,
                               SignalEvent::console_close, SignalEvent::session_end};
    std::thread sender([&] {
        for (SignalEvent e : all) {
            ::kill(::getpid(), signal_number(e));
            // Apart, so each is a wake-up of its own (one wake-up merges
            // repeats of a kind and reports kinds in a fixed order).
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    p.loop->run();
    sender.join();
    EXPECT_EQ(seen, std::vector<SignalEvent>(std::begin(all), std::end(all)));
    EXPECT_EQ(signal_number(SignalEvent::session_end), SIGTERM);
}

}  // namespace
}  // namespace tulmo::platform
