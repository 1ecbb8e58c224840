/*
 * Checks the panic line, the record file and the file's way back into the stored state. Tests that
 * touch the file create a ShellFolders first and read or write the record through it. The stored
 * state is process-wide and outlives a test, so the tests call take_last_panic before they look at
 * it.
 */
#include "diag/crash_record.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"

#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using testing::ShellFolders;

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(CrashRecord, HookWritesTheLineAndAtMost60StackLines) {
    ShellFolders dir;
    base::PanicInfo info;
    info.message = "boom";
    info.file = "src/audio/duck.cpp";
    info.line = 42;
    info.thread = "tulmo-duck";
    for (int i = 0; i < 100; ++i) info.stack.push_back("frame " + std::to_string(i));
    panic_hook(info);

    const std::string line = "PANİK [tulmo-duck] src/audio/duck.cpp:42: boom";
    EXPECT_EQ(dir.log_texts(), std::vector<std::string>{line});
    auto record = dir.read("last-panic.txt");
    ASSERT_TRUE(record);
    // Checked on the raw text, because split yields the same lines with or without a final line
    // feed.
    EXPECT_FALSE(record->ends_with('\n'));
    auto lines = split(*record);
    // 100 stack lines go in; the panic line and frames 0 to 59 come out.
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(lines[1], "frame 0");
    EXPECT_EQ(lines[60], "frame 59");
}

TEST(CrashRecord, UnknownPartsAreQuestionMarks) {
    base::PanicInfo info;
    info.file = "?";
    EXPECT_EQ(panic_line(info), "PANİK [?] ?: ?");
    info.thread = "main";
    info.file = "a.cpp";
    info.line = 7;
    info.message = "x";
    EXPECT_EQ(panic_line(info), "PANİK [main] a.cpp:7: x");
}

TEST(CrashRecord, APanicOnANamedThreadIsRecordedAndHandedOn) {
    ShellFolders dir;
    std::vector<std::string> handed_on;
    // Set before install_panic_hook, which captures the hook in place at that moment.
    base::set_panic_hook([&](const base::PanicInfo& i) { handed_on.push_back(i.message); });
    install_panic_hook();
    unsigned line = 0;
    auto t = base::Thread::spawn("tulmo-mic", [&] {
        // Must stay directly above the panic call, whose line the record names.
        line = __LINE__ + 1;
        base::panic("mikrofon gitti");
    });
    ASSERT_TRUE(t);
    t->join();
    // The first hook holds handed_on by reference and must not outlive this test.
    base::set_panic_hook({});

    EXPECT_EQ(handed_on, std::vector<std::string>{"mikrofon gitti"});
    auto record = dir.read("last-panic.txt");
    ASSERT_TRUE(record);
    auto lines = split(*record);
    ASSERT_GE(lines.size(), 2u);  // the line and a stack
    EXPECT_LE(lines.size(), 61u);
    EXPECT_EQ(lines[0], fmt::format("PANİK [tulmo-mic] {}:{}: mikrofon gitti", __FILE__, line));
}

TEST(CrashRecord, TakeKeepsThePanicOnlyWithAPreviousSession) {
    ShellFolders dir;
    dir.write("last-panic.txt", "PANİK [tulmo-mic] m.cpp:1: x\r\nframe");
    take_last_panic(std::string("kuyruk"));
    EXPECT_FALSE(dir.exists("last-panic.txt"));
    // The lock lasts only for this statement. A guard kept in a variable would block
    // last_panic_text, which takes the same mutex.
    EXPECT_EQ(lock_diag_state()->previous_session, "kuyruk");
    EXPECT_EQ(last_panic_text(), "PANİK [tulmo-mic] m.cpp:1: x");

    // A record left by a run that then ended cleanly is deleted and forgotten.
    dir.write("last-panic.txt", "PANİK [tulmo-mic] m.cpp:1: y");
    take_last_panic(std::nullopt);
    EXPECT_FALSE(dir.exists("last-panic.txt"));
    EXPECT_FALSE(lock_diag_state()->previous_session);
    EXPECT_FALSE(last_panic_text());
}

TEST(CrashRecord, EmptyMissingAndBrokenRecords) {
    ShellFolders dir;
    dir.write("last-panic.txt", "");
    take_last_panic(std::string("kuyruk"));
    // An empty file is stored as an empty text, which last_panic_text then treats as no panic.
    EXPECT_EQ(lock_diag_state()->panic, "");
    EXPECT_FALSE(last_panic_text());

    take_last_panic(std::string("kuyruk"));  // no file at all
    EXPECT_FALSE(lock_diag_state()->panic);

    dir.write("last-panic.txt", "PANİK \xFF\xFE");
    take_last_panic(std::string("kuyruk"));
    // The bytes FF and FE cannot occur in UTF-8, so the text is dropped although a previous
    // session is given.
    EXPECT_FALSE(lock_diag_state()->panic);
    EXPECT_FALSE(dir.exists("last-panic.txt"));

    dir.write("last-panic.txt", "tek satır");
    take_last_panic(std::string("kuyruk"));
    EXPECT_EQ(last_panic_text(), "tek satır");
}

}  // namespace
}  // namespace tulmo::core
