#include "input/hotkey_bindings.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

using K = HotkeyActionKind;

std::vector<HotkeyAction> actions(const Settings& s) {
    std::vector<HotkeyAction> out;
    for (const auto& b : settings_hotkey_bindings(s)) out.push_back(b.action);
    return out;
}

TEST(HotkeyBindings, WalkSkipsAbsentAndUnparsableTexts) {
    Settings s = default_settings();
    s.grab_hotkey = "Ctrl+G";
    s.voice.hotkeys = {{"builtin:a", "F8"}, {"builtin:b", "Nope+X"}, {"builtin:c", "F9"}};
    HotkeyBindingWalk walk(s);
    auto first = next_hotkey_binding(walk);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action.kind, K::Grab);
    EXPECT_EQ(first->label, "son saniyeleri yakala");
    EXPECT_EQ(first->hotkey, *parse_hotkey("ctrl+g"));
    auto second = next_hotkey_binding(walk);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->action, HotkeyAction::voice_hotkey(0));
    EXPECT_EQ(second->label, "ses değiştirici sesi");
    auto third = next_hotkey_binding(walk);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->action, HotkeyAction::voice_hotkey(2));
    EXPECT_FALSE(next_hotkey_binding(walk));
    EXPECT_FALSE(next_hotkey_binding(walk));
}

TEST(HotkeyBindings, FixedOrderAndTranslatorConditions) {
    Settings s = default_settings();
    s.stop_all_hotkey = "F1";
    s.grab_hotkey = "F2";
    s.random_hotkey = "F3";
    s.replay_hotkey = "F4";
    s.target_hotkey = "F5";
    s.pause_hotkeys_hotkey = "F6";
    s.volume_up_hotkey = "F7";
    s.volume_down_hotkey = "F8";
    s.translator.hotkey = "F9";
    s.menu_hotkey = "F10";
    s.translator.dictate_hotkey = "F11";
    s.translator.lang_hotkey = "F12";
    s.translator.read_hotkey = "F13";
    s.pause_play_hotkey = "F14";
    s.voice.toggle_hotkey = "F15";
    s.voice.hotkeys = {{"x", "F16"}};

    // With the translator off its four keys yield nothing.
    std::vector<HotkeyAction> expect = {
        {K::StopAll},      {K::Grab},          {K::RandomSound}, {K::ReplayLast},
        {K::SwitchTarget}, {K::PauseHotkeys},  {K::VolumeUp},    {K::VolumeDown},
        {K::GameMenu},     {K::PausePlayback}, {K::VoiceToggle}, HotkeyAction::voice_hotkey(0)};
    EXPECT_EQ(actions(s), expect);

    s.translator.enabled = true;
    expect = {{K::StopAll},       {K::Grab},         {K::RandomSound},
              {K::ReplayLast},    {K::SwitchTarget}, {K::PauseHotkeys},
              {K::VolumeUp},      {K::VolumeDown},   {K::TranslatorHold},
              {K::GameMenu},      {K::NextLanguage}, {K::TranslateClipboard},
              {K::PausePlayback}, {K::VoiceToggle},  HotkeyAction::voice_hotkey(0)};
    EXPECT_EQ(actions(s), expect);

    s.translator.dictate = true;
    auto all = settings_hotkey_bindings(s);
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[10].action.kind, K::DictationHold);
    EXPECT_EQ(all[10].label, "sesle yaz");
    EXPECT_EQ(all[13].label, "duraklat / devam");
    EXPECT_EQ(all[14].label, "ses değiştiriciyi aç/kapa");
    EXPECT_EQ(static_cast<int>(K::VoiceHotkey), 16);
}

}  // namespace
}  // namespace tulmo::core
