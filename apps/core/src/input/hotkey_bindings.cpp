#include "input/hotkey_bindings.h"

namespace tulmo::core {
namespace {

constexpr std::string_view kVoiceToggleLabel = "ses değiştiriciyi aç/kapa";
constexpr std::string_view kVoiceHotkeyLabel = "ses değiştirici sesi";

const std::string* text_of(const std::optional<std::string>& v, bool condition = true) {
    return condition && v ? &*v : nullptr;
}

}  // namespace

std::array<HotkeyEntry, 14> fixed_hotkey_table(const Settings& s) {
    using K = HotkeyActionKind;
    const bool tr = s.translator.enabled;
    const bool dictation = tr && s.translator.dictate;
    return {{
        {text_of(s.stop_all_hotkey), "tümünü durdur", {K::StopAll}},
        {text_of(s.grab_hotkey), "son saniyeleri yakala", {K::Grab}},
        {text_of(s.random_hotkey), "rastgele ses", {K::RandomSound}},
        {text_of(s.replay_hotkey), "son sesi tekrar çal", {K::ReplayLast}},
        {text_of(s.target_hotkey), "çıkışı değiştir", {K::SwitchTarget}},
        {text_of(s.pause_hotkeys_hotkey), "kısayolları duraklat", {K::PauseHotkeys}},
        {text_of(s.volume_up_hotkey), "sesi aç", {K::VolumeUp}},
        {text_of(s.volume_down_hotkey), "sesi kıs", {K::VolumeDown}},
        {text_of(s.translator.hotkey, tr), "sesli çevirmen", {K::TranslatorHold}},
        {text_of(s.menu_hotkey), "oyun içi menü", {K::GameMenu}},
        {text_of(s.translator.dictate_hotkey, dictation), "sesle yaz", {K::DictationHold}},
        {text_of(s.translator.lang_hotkey, tr), "çeviri dilini değiştir", {K::NextLanguage}},
        {text_of(s.translator.read_hotkey, tr), "panodakini çevir", {K::TranslateClipboard}},
        {text_of(s.pause_play_hotkey), "duraklat / devam", {K::PausePlayback}},
    }};
}

std::vector<HotkeyEntry> voice_hotkey_table(const Settings& s) {
    std::vector<HotkeyEntry> out;
    out.push_back(
        {text_of(s.voice.toggle_hotkey), kVoiceToggleLabel, {HotkeyActionKind::VoiceToggle}});
    std::size_t i = 0;
    for (const auto& [id, text] : s.voice.hotkeys)
        out.push_back({&text, kVoiceHotkeyLabel, HotkeyAction::voice_hotkey(i++)});
    return out;
}

HotkeyBindingWalk::HotkeyBindingWalk(const Settings& s)
    : m_fixed(fixed_hotkey_table(s)),
      m_voice(s.voice.hotkeys.begin()),
      m_voice_end(s.voice.hotkeys.end()) {
    if (s.voice.toggle_hotkey)
        if (auto hk = parse_hotkey(*s.voice.toggle_hotkey))
            m_toggle = HotkeyBinding{{HotkeyActionKind::VoiceToggle}, *hk, kVoiceToggleLabel};
}

std::optional<HotkeyBinding> next_hotkey_binding(HotkeyBindingWalk& walk) {
    while (walk.m_fixed_pos < walk.m_fixed.size()) {
        const HotkeyEntry& e = walk.m_fixed[walk.m_fixed_pos++];
        if (!e.text) continue;
        if (auto hk = parse_hotkey(*e.text)) return HotkeyBinding{e.action, *hk, e.label};
    }
    if (!walk.m_toggle_done) {
        walk.m_toggle_done = true;
        if (walk.m_toggle) return walk.m_toggle;
    }
    while (walk.m_voice != walk.m_voice_end) {
        const std::string& text = walk.m_voice->second;
        std::size_t index = walk.m_voice_index++;
        ++walk.m_voice;
        if (auto hk = parse_hotkey(text))
            return HotkeyBinding{HotkeyAction::voice_hotkey(index), *hk, kVoiceHotkeyLabel};
    }
    return std::nullopt;
}

std::vector<HotkeyBinding> settings_hotkey_bindings(const Settings& s) {
    std::vector<HotkeyBinding> out;
    HotkeyBindingWalk walk(s);
    while (auto b = next_hotkey_binding(walk)) out.push_back(*b);
    return out;
}

}  // namespace tulmo::core
