#pragma once

// TranslatorSettings: the push-to-talk voice translator, voice typing and the
// translator card (the key `translator` of the settings). Reading checks JSON
// kinds only; languages and hotkeys are checked when settings are applied.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

#include "settings/enums.h"

namespace tulmo::core {

struct TranslatorSettings {
    bool enabled = false;
    std::optional<std::string> hotkey;
    std::string source = "tr";
    std::string target = "en";
    TranslatorOutput output = TranslatorOutput::Clipboard;
    std::optional<std::string> voice;
    std::optional<TranslatorTier> tier;
    SttQuality stt = SttQuality::Balanced;
    bool overlay = true;
    bool dictate = false;
    std::optional<std::string> dictate_hotkey;
    std::string dictate_lang = "tr";
    std::optional<std::string> dictate_target;
    bool dictate_fix = true;
    bool smart = false;
    std::optional<std::string> model;
    HoldMode hold_mode = HoldMode::Hold;
    std::vector<std::string> favorites = {"en", "ru", "de"};
    std::optional<std::string> lang_hotkey;
    std::optional<std::string> read_hotkey;
    CardPos card_pos = CardPos::Top;

    bool operator==(const TranslatorSettings&) const = default;
};

TranslatorSettings default_translator_settings();

// An object by key or an array of up to 21 positions; errors name
// "struct TranslatorSettings".
base::Result<TranslatorSettings> translator_settings_from_json(base::Json v);
void write_translator_settings(base::JsonWriter& w, const TranslatorSettings& s);
base::Json translator_settings_to_json(const TranslatorSettings& s);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::TranslatorSettings, tulmo::core::translator_settings_from_json,
                        tulmo::core::write_translator_settings,
                        tulmo::core::translator_settings_to_json);
