#include "platform/clipboard/clipboard.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/input/testing/desktop_session.h"
#include "platform/input/x11_connection.h"
#include "platform/testing/test_support.h"

namespace tulmo::platform {
namespace {

using namespace std::chrono_literals;
using testing::DesktopSession;
using testing::LineChild;

#define START_DESKTOP(var)                                       \
    std::string why_##var;                                       \
    auto var = DesktopSession::start({false, false}, why_##var); \
    if (!var) GTEST_SKIP() << why_##var;

// What xclip prints of the clipboard, and its exit status.
CapturedRun xclip_out(DesktopSession& desktop) {
    return desktop.run({"xclip", "-o", "-selection", "clipboard"});
}

// xclip takes the clipboard with `bytes` (of type `type`) and serves it in the
// background until another program takes it.
void xclip_in(DesktopSession& desktop, const testing::TempDir& dir, const std::string& bytes,
              const std::string& type = "UTF8_STRING") {
    const auto file = dir / "in";
    std::ofstream(file, std::ios::binary) << bytes;
    const auto r = desktop.run({"/bin/sh", "-c",
                                "xclip -i -selection clipboard -t '" + type + "' '" +
                                    file.string() + "' >/dev/null 2>&1"});
    ASSERT_EQ(r.status, 0);
    // xclip owns the clipboard once the sequence number says so.
    for (int i = 0; i < 100; ++i) {
        if (desktop.run({"/bin/sh", "-c", "xclip -o -selection clipboard -t TARGETS"}).status == 0)
            return;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(Clipboard, WrittenTextIsServedAndReadBack) {
    START_DESKTOP(desktop);
    const std::string text = "Merhaba 🌍 dünya — ğüşiöç";
    ASSERT_TRUE(clipboard_write_text(text));
    for (int i = 0; i < 2; ++i) {
        const auto out = xclip_out(*desktop);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.output, text);
    }
    EXPECT_EQ(clipboard_read_text(), text);
    // A text larger than one request goes in chunks.
    std::string big;
    for (int i = 0; big.size() < 700 * 1024; ++i) big += "satır " + std::to_string(i) + " ğ\n";
    ASSERT_TRUE(clipboard_write_text(big));
    EXPECT_EQ(xclip_out(*desktop).output, big);
    // The empty text is owned, and empty.
    ASSERT_TRUE(clipboard_write_text(""));
    const auto empty = xclip_out(*desktop);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, "");
}

TEST(Clipboard, AnotherProgramsTextIsReadAsUtf8WithinTheCap) {
    START_DESKTOP(desktop);
    testing::TempDir dir;
    EXPECT_EQ(clipboard_read_text(), "");  // no owner
    xclip_in(*desktop, dir, std::string("metin\0sonrası", 14));
    EXPECT_EQ(clipboard_read_text(), "metin");
    xclip_in(*desktop, dir,
             "\xFF"
             "A");
    EXPECT_EQ(clipboard_read_text(),
              "\xEF\xBF\xBD"
              "A");
    std::string mib(1 << 20, 'x');
    for (std::size_t i = 0; i < mib.size(); i += 1000) mib[i] = 'y';
    xclip_in(*desktop, dir, mib);
    EXPECT_EQ(clipboard_read_text(), mib);
    // 16 MiB of "ğ": the first 4 MiB, cut back to a whole character.
    std::string huge = "a";  // an odd start, so that the cap falls inside a "ğ"
    while (huge.size() < 16u << 20) huge += "ğ";
    xclip_in(*desktop, dir, huge);
    auto read = clipboard_read_text();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), kClipboardReadCap - 1);
    EXPECT_EQ(*read, huge.substr(0, kClipboardReadCap - 1));
    // An owner of Latin-1 text alone, and one of an image alone.
    for (const auto& [mode, want] :
         {std::pair<std::string, std::string>{"latin1", "café"}, {"image", ""}}) {
        auto peer = LineChild::start({TULMO_CLIPBOARD_PEER, mode});
        ASSERT_TRUE(peer);
        ASSERT_EQ(peer->next_line(5000), "ready");
        EXPECT_EQ(clipboard_read_text(), want) << mode;
    }
}

TEST(Clipboard, AnOwnerThatNeverAnswersIsReportedBusy) {
    START_DESKTOP(desktop);
    auto peer = LineChild::start({TULMO_CLIPBOARD_PEER, "silent"});
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->next_line(5000), "ready");
    const auto start = std::chrono::steady_clock::now();
    auto read = clipboard_read_text();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "pano başka bir programda açık");
    EXPECT_GE(took, 250ms);
    EXPECT_LE(took, 5s);  // gives up rather than hanging (loose: CI is loaded)
}

TEST(Clipboard, TheSequenceNumberRisesWithEachNewOwner) {
    START_DESKTOP(desktop);
    testing::TempDir dir;
    const auto s0 = clipboard_sequence_number();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clipboard_sequence_number(), s0);
    xclip_in(*desktop, dir, "başkası");
    std::uint64_t s1 = s0;
    for (int i = 0; i < 100 && s1 == s0; ++i) {
        std::this_thread::sleep_for(10ms);
        s1 = clipboard_sequence_number();
    }
    EXPECT_GT(s1, s0);
    ASSERT_TRUE(clipboard_write_text("biz"));
    const auto s2 = clipboard_sequence_number();
    EXPECT_GT(s2, s1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clipboard_sequence_number(), s2);
}

TEST(Clipboard, TheTextIsHandedToAClipboardManager) {
    START_DESKTOP(desktop);
    // Without a manager nothing waits.
    ASSERT_TRUE(clipboard_write_text("önce"));
    const auto start = std::chrono::steady_clock::now();
    clipboard_hand_off();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

    auto manager = LineChild::start({TULMO_CLIPBOARD_PEER, "manager"});
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->next_line(5000), "ready");
    ASSERT_TRUE(clipboard_write_text("kalıcı çeviri"));
    clipboard_hand_off();
    EXPECT_EQ(manager->next_line(10000), "saved");
    // The manager owns it now: the text no longer depends on this process.
    EXPECT_EQ(xclip_out(*desktop).output, "kalıcı çeviri");
    EXPECT_EQ(clipboard_read_text(), "kalıcı çeviri");
}

TEST(Clipboard, WithoutADisplayBothFailAtOnceAndALaterDisplayWorks) {
    {
        START_DESKTOP(first);
        ASSERT_TRUE(clipboard_write_text("ilk"));
    }
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    ::unsetenv("DISPLAY");
    auto read = clipboard_read_text();
    auto write = clipboard_write_text("x");
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(read);
    ASSERT_FALSE(write);
    EXPECT_EQ(read.error().text(), "pano kullanılamıyor: ekran yok (DISPLAY boş)");
    EXPECT_EQ(write.error().text(), "pano kullanılamıyor: ekran yok (DISPLAY boş)");
    // The first desktop's server is gone; the next one is found.
    START_DESKTOP(second);
    ASSERT_TRUE(clipboard_write_text("sonraki"));
    EXPECT_EQ(xclip_out(*second).output, "sonraki");
}

// An Xvfb of our own, so that the same display can come back.
// Without a display the server picks a free number and reports it. It
// never resets: a server resets when its last client leaves, and the
// check that it is up is such a client; a connection made during the
// reset is refused.
Process start_xvfb(const std::string& display, bool report_number) {
    SpawnOptions o;
    o.argv = {"Xvfb", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"};
    if (report_number) {
        o.argv.insert(o.argv.end(), {"-displayfd", "1"});
    } else {
        o.argv.insert(o.argv.begin() + 1, display);
    }
    o.stdout_mode = report_number ? StdioMode::capture : StdioMode::null;
    o.stderr_mode = StdioMode::null;
    auto p = spawn_process(o);
    return p ? std::move(*p) : Process();
}

bool display_comes_up() {
    for (int i = 0; i < 500; ++i) {
        if (!x11::display_unreachable()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Clipboard, AfterTheServerRestartsOnTheSameDisplayTheNextCallWorks) {
    if (!find_program("Xvfb", nullptr)) GTEST_SKIP() << "Xvfb is not installed";
    Process first = start_xvfb("", true);
    ASSERT_TRUE(first.valid());
    UniqueFd out = first.take_stdout();
    const std::string number = testing::read_line(out.get(), 10000);
    ASSERT_FALSE(number.empty());
    const std::string display = ":" + number;
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(display_comes_up());
    {
        const auto st = clipboard_write_text("önce");
        EXPECT_TRUE(st) << st.error().text();
    }
    (void)first.kill(15);  // SIGTERM: it removes its lock file
    (void)first.wait();
    Process second = start_xvfb(display, false);
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(display_comes_up());
    EXPECT_TRUE(clipboard_write_text("sonra"));
    EXPECT_EQ(clipboard_read_text(), "sonra");
    (void)second.kill(15);
    (void)second.wait();
    if (previous.empty()) {
        ::unsetenv("DISPLAY");
    } else {
        ::setenv("DISPLAY", previous.c_str(), 1);
    }
}

}  // namespace
}  // namespace tulmo::platform
