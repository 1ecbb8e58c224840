/*
 * Tests the remote commands in two layers. The RemoteControlText tests call the parsing and
 * escaping functions directly, with no controller. The RemoteCommands tests send request texts
 * through handle_remote_command to a test core with three sounds, then look at the reply, the
 * rendered audio, the settings or the last played id. Time in that core is moved by hand, so the
 * limit on repeated plays can be tested without waiting.
 */
#include "ipc/remote_control.h"

#include <chrono>

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "controller/voices.h"
#include "store/db.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;

// The cases go through cleaning and splitting together, as a request does. They pin the lenient
// parts: empty arguments vanish, inner parentheses stay in the argument, and an unclosed call is
// all name.
TEST(RemoteControlText, RequestsSplitIntoNameAndArguments) {
    struct Case {
        std::string_view bytes;
        std::string name;
        std::vector<std::string> args;
    } cases[] = {
        {"IsAlive", "IsAlive", {}},
        {"  DoPlaySound( 2 , true , false )  ", "DoPlaySound", {"2", "true", "false"}},
        {"\u3000IsAlive\n", "IsAlive", {}},  // ideographic space is white space too
        {"DoPlaySound(3", "DoPlaySound(3", {}},
        {"DoPlaySound(,2)", "DoPlaySound", {"2"}},
        {"DoPlaySound()", "DoPlaySound", {}},
        {"a(b(c))", "a", {"b(c)"}},
        {"Is\xff"
         "Alive",
         "Is\uFFFDAlive",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        auto cmd = parse_remote_command(remote_request_text(c.bytes));
        EXPECT_EQ(cmd.name, c.name);
        EXPECT_EQ(cmd.args, c.args);
    }
    EXPECT_EQ(remote_request_text(" \t\r\n "), "");
    // The "&amp;" at the end of the input is plain text to the function, so its '&' is escaped
    // once more. The apostrophe stays.
    EXPECT_EQ(xml_escape(R"(a&b<c>"d"'&amp;)"), "a&amp;b&lt;c&gt;&quot;d&quot;'&amp;amp;");
}

// Pins what counts as a whole number text: a missing digit on one side of the point is fine, but
// trailing space, a bare exponent, hexadecimal and a doubled sign are not.
TEST(RemoteControlText, DecimalsAreWholeNumbersOnly) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    } cases[] = {
        {"55.5", 55.5},       {"+1", 1.0},           {"-1", -1.0},           {".5", 0.5},
        {"5.", 5.0},          {"1e2", 100.0},        {"1E-1", 0.1},          {"abc", std::nullopt},
        {"", std::nullopt},   {"inf", std::nullopt}, {"nan", std::nullopt},  {"1e", std::nullopt},
        {"1 ", std::nullopt}, {".", std::nullopt},   {"0x10", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parse_decimal(c.text), c.value);
    }
}

// A core with sounds 1 to 3, whose places in the list match their ids. Sound 2 is set to the
// microphone, so a play without flags can be told from one that names its outputs.
class RemoteCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        core.use_fake_clock();
        ControllerGuard c = lock_controller(core.state);
        for (int id = 1; id <= 3; ++id) {
            auto s = testing::add_sine_sound(c->library, core.dirs.data(), id, 0.5);
            (void)s;
        }
        // Sound 2 goes to the microphone by its own choice.
        ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET target = 'mic' WHERE id = 2"));
    }
    // Cleans the request first, because handle_remote_command expects it already trimmed.
    std::string run(std::string_view request) {
        return handle_remote_command(core.state, remote_request_text(request));
    }
    // Which mixers sound after a command, then every voice stopped.
    std::pair<bool, bool> heard() {
        // Rendered before the stop, so the block holds what the command started. A mixer counts as
        // heard when its peak is above 0.01.
        auto block = core.render(4800);
        const bool mic = testing::peak(block.mic) > 0.01f;
        const bool speaker = testing::peak(block.speaker) > 0.01f;
        {
            // The lock is held only for the stop and is free again before the next render.
            ControllerGuard c = lock_controller(core.state);
            stop_all_voices(c);
        }
        core.render(4800);  // the stop's fade-out, so the next case starts silent
        core.advance(60s);  // past the play-rate guard's window
        return {mic, speaker};
    }
    std::optional<std::int64_t> last_played() {
        // The id is copied while the temporary guard still lives, which is until the end of the
        // statement.
        return lock_controller(core.state)->last_played_id;
    }
    void set(auto&& change) {
        ControllerGuard c = lock_controller(core.state);
        // Edits a copy of the current settings, so each test changes just the fields it names.
        Settings next = c->settings;
        change(next);
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }

    testing::TestCore core;
};

TEST_F(RemoteCommands, PlaysReachTheMixersTheArgumentsName) {
    set([](Settings& s) { s.spam_guard = false; });
    // Without flags the sound's own target decides: microphone for sound 2, both for sound 1.
    // "(2,false)" turns the speakers off and leaves the microphone at its default of true.
    struct Case {
        std::string_view request;
        bool mic;
        bool speaker;
    } cases[] = {
        {"  DoPlaySound( 2 , true , false )  ", false, true},
        {"DoPlaySound(2)", true, false},
        {"DoPlaySound(2,false)", true, false},
        {"DoPlaySound(2,TRUE,1)", true, true},
        {"DoPlaySound(,2)", true, false},
        {"DoPlaySound(+1)", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        ASSERT_EQ(run(c.request), kRemoteOk);
        EXPECT_EQ(heard(), std::make_pair(c.mic, c.speaker));
    }
    // Numbers that parse but lie outside 1 to 3 are not found, while text that is no unsigned
    // 64-bit number is a bad request. Both flags off is a bad request too, as no output is left.
    struct Refusal {
        std::string_view request;
        std::string_view reply;
    } refusals[] = {
        {"DoPlaySound(2,0,0)", kRemoteBadRequest},
        {"DoPlaySound(0)", kRemoteNotFound},
        {"DoPlaySound(4)", kRemoteNotFound},
        {"DoPlaySound(-1)", kRemoteBadRequest},
        {"DoPlaySound(+)", kRemoteBadRequest},
        {"DoPlaySound(x)", kRemoteBadRequest},
        {"DoPlaySound()", kRemoteBadRequest},
        {"DoPlaySound(18446744073709551616)", kRemoteBadRequest},
        {"DoPlaySound(3", "R-501. DoPlaySound(3 not supported."},
        {"isalive", "R-501. isalive not supported."},
        {"IsAlive", kRemoteOk},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(std::string(r.request));
        EXPECT_EQ(run(r.request), r.reply);
    }
    // None of the refused requests may have started a sound.
    EXPECT_EQ(heard(), std::make_pair(false, false));
}

TEST_F(RemoteCommands, NextAndPreviousWrapAndPauseStops) {
    set([](Settings& s) { s.spam_guard = false; });
    // Nothing has been played yet, so next begins at the first sound.
    ASSERT_EQ(run("DoPlayNextSound"), kRemoteOk);
    EXPECT_EQ(last_played(), 1);
    EXPECT_EQ(run("GetPlayStatus"), "PLAYING");
    EXPECT_EQ(run("DoTogglePause"), kRemoteOk);
    EXPECT_EQ(run("GetPlayStatus"), "STOPPED");
    // Going back from sound 1 wraps to sound 3, and the next step wraps forward to 1. The stop in
    // between does not clear the last played id.
    ASSERT_EQ(run("DoPlayPreviousSound"), kRemoteOk);
    EXPECT_EQ(last_played(), 3);
    ASSERT_EQ(run("DoPlayNextSound"), kRemoteOk);
    EXPECT_EQ(last_played(), 1);
    EXPECT_EQ(run("GetSoundFileCount"), "3");
}

// Leaves spam_guard at its default and repeats the play after 100 ms of the fake clock. The reply
// must have the R-400 code with the guard's own message, not the fixed bad request text.
TEST_F(RemoteCommands, TheGuardsRefusalIsPassedOn) {
    ASSERT_EQ(run("DoPlaySound(1)"), kRemoteOk);
    core.advance(100ms);
    const std::string again = run("DoPlaySound(1)");
    EXPECT_TRUE(again.starts_with("R-400. ")) << again;
    EXPECT_NE(again, kRemoteBadRequest);
}

TEST_F(RemoteCommands, VolumeIsSetAndReadInPercent) {
    EXPECT_EQ(run("GetVolume"), "70");
    EXPECT_EQ(run("SetVolume(55.5)"), kRemoteOk);
    EXPECT_DOUBLE_EQ(lock_controller(core.state)->settings.speaker_volume, 0.555);
    // The stored 0.555 stays exact to the setting, and only the reply is rounded, from 55.5 to 56.
    EXPECT_EQ(run("GetVolume"), "56");
    for (auto bad :
         {"SetVolume(101)", "SetVolume(-1)", "SetVolume(abc)", "SetVolume", "SetVolume(nan)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run(bad), kRemoteBadRequest);
    }
    // Still the earlier value, so the refused requests left the volume alone.
    EXPECT_EQ(run("GetVolume"), "56");
}

TEST_F(RemoteCommands, SwitchedOffEverythingAnswersTheSameRefusal) {
    set([](Settings& s) { s.remote_api = false; });
    // A known command, an unknown one and a play all get the same text, so the reply does not tell
    // which names exist.
    for (auto req : {"IsAlive", "GetVolume", "Foo", "DoPlaySound(1)"}) {
        SCOPED_TRACE(req);
        EXPECT_EQ(run(req), kRemoteOff);
    }
    EXPECT_EQ(kRemoteOff.size(), 45u);
    // The refused play did not reach the player either.
    EXPECT_FALSE(last_played());
}

TEST_F(RemoteCommands, TheSoundListIsEscapedXml) {
    {
        // Sound 1 gets characters that need escaping and a length over an hour, 3725000 ms, to
        // show that minutes run past 59. Sound 2 gets a length of zero.
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(execute(c->library.db(),
                            "UPDATE sounds SET name = 'a & \"b\"', duration_ms = 3725000, "
                            "play_count = 4 WHERE id = 1"));
        ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET duration_ms = 0 WHERE id = 2"));
        ASSERT_TRUE(execute(c->library.db(), "DELETE FROM sounds WHERE id = 3"));
    }
    const std::string list = run("GetSoundlist");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Soundlist>\n";
    EXPECT_EQ(head.size(), 51u);
    const std::string dir = core.dirs.data().string();
    EXPECT_EQ(list,
              head + "  <Sound index=\"1\" url=\"" + dir +
                  "/s1.wav\" artist=\"\" title=\"a &amp; &quot;b&quot;\" duration=\"62:05\" "
                  "playCount=\"4\"/>\n"
                  "  <Sound index=\"2\" url=\"" +
                  dir +
                  "/s2.wav\" artist=\"\" title=\"ses 2\" duration=\"00:00\" playCount=\"0\"/>\n"
                  "</Soundlist>");
    {
        // With no sounds left the list keeps its header and closing tag, and a step to the next
        // sound is not found instead of dividing by a count of zero.
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(execute(c->library.db(), "DELETE FROM sounds"));
    }
    EXPECT_EQ(run("GetSoundlist"), head + "</Soundlist>");
    EXPECT_EQ(run("DoPlayNextSound"), kRemoteNotFound);
}

}  // namespace
}  // namespace tulmo::core
