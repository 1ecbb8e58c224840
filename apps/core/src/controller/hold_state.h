#pragma once

// The records of the push-to-talk hold the Controller keeps
// (translator_hold.h has the operations).

#include <cstdint>
#include <string>

#include "settings/enums.h"
#include "settings/hotkey.h"

namespace tulmo::core {

// What started a hold: a keyboard key, a mouse button or the user interface.
// Two UI keys are always equal; otherwise the kind and the key code (or the
// button) must match.
struct HoldKey {
    enum class Kind : std::uint8_t { Key = 0, Mouse = 1, Ui = 2 };
    Kind kind = Kind::Ui;
    std::uint16_t code = 0;  // the key code, or the mouse button

    static HoldKey ui() { return {}; }
    static HoldKey of(const HotkeyTrigger& t) {
        return {t.kind == HotkeyTrigger::Kind::Key ? Kind::Key : Kind::Mouse, t.code};
    }
    bool operator==(const HoldKey& o) const {
        return kind == o.kind && (kind == Kind::Ui || code == o.code);
    }
};

// The language pair a hold warms the engine up for; `to` "fix" is the
// proofreading of a dictation.
struct HoldPlan {
    std::string from;
    TranslatorTier tier = TranslatorTier::Cpu;
    std::string to;
    bool operator==(const HoldPlan&) const = default;
};

// What an ended hold leaves for its turn besides the audio.
struct HoldResult {
    std::uint64_t generation = 0;
    bool dictation = false;
    bool from_hotkey = false;  // a hotkey's turn may type
};

}  // namespace tulmo::core
