/*
 * Applies optional edits to one library sound, one store call per field, and returns the row read
 * back afterwards. The row is also read before the first write, so an unknown id fails with
 * nothing changed; after that the first failing step ends the run. The hotkey step looks through
 * the settings' bindings, then stores, then has the live hotkeys reloaded.
 */
#include "controller/busy_edit.h"

#include <fmt/format.h>

#include "controller/settings_apply.h"
#include "input/hotkey_bindings.h"
#include "store/hotkeys.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

CommandError failed(const base::Error& e) { return CommandError::failed(e.text()); }

// Two layers are unwrapped: an outer error is a library failure and becomes internal, while an
// empty optional means there is no such row and becomes not_found.
CommandResult<Sound> read_sound(ControllerGuard& c, std::int64_t id) {
    auto found = get_sound(c->library, id);
    if (!found) return std::unexpected(CommandError::internal(std::move(found).error()));
    if (!*found) return std::unexpected(CommandError::not_found(id));
    return std::move(**found);
}

// Call this only for a field that is not absent: absent would look the same as null here and pass
// an empty hotkey on to the library.
CommandStatus carry_hotkey(ControllerGuard& c, std::int64_t id, const Tristate<std::string>& h) {
    std::optional<Hotkey> hotkey;
    if (h.has_value()) {
        auto parsed = parse_hotkey(h.value);
        if (!parsed) return std::unexpected(failed(parsed.error()));
        for (const HotkeyBinding& binding : settings_hotkey_bindings(c->settings)) {
            // Parsed hotkeys are compared, not their texts, so the spelling in the request does
            // not matter.
            if (binding.hotkey == *parsed) {
                return std::unexpected(
                    CommandError::failed(fmt::format("{} \"{}\" kısayolu olarak kullanılıyor",
                                                     format_hotkey(*parsed), binding.label)));
            }
        }
        hotkey = *parsed;
    }
    if (auto stored = assign_hotkey(c->library, id, hotkey); !stored) {
        return std::unexpected(failed(stored.error()));
    }
    // The hotkey is already stored at this point; if the reload fails, its error is returned and
    // the later fields are not applied.
    return reload_hotkeys(c);
}

}  // namespace

CommandResult<Sound> carry_sound_edit(ControllerGuard& c, std::int64_t id, const SoundEdit& edit) {
    if (auto sound = read_sound(c, id); !sound) return sound;
    const Library& lib = c->library;
    if (edit.name) {
        if (auto s = set_sound_name(lib, id, *edit.name); !s)
            return std::unexpected(failed(s.error()));
    }
    if (edit.volume) {
        if (auto s = set_sound_volume(lib, id, *edit.volume); !s)
            return std::unexpected(failed(s.error()));
    }
    if (!edit.hotkey.absent()) {
        if (auto s = carry_hotkey(c, id, edit.hotkey); !s) return std::unexpected(s.error());
    }
    // Null and absent differ: null passes an empty optional on, absent makes no call at all.
    if (!edit.category_id.absent()) {
        std::optional<std::int64_t> category;
        if (edit.category_id.has_value()) category = edit.category_id.value;
        if (auto s = set_sound_category(lib, id, category); !s)
            return std::unexpected(failed(s.error()));
    }
    if (!edit.target.absent()) {
        std::optional<PlayTarget> target;
        if (edit.target.has_value()) target = edit.target.value;
        if (auto s = set_sound_target(lib, id, target); !s)
            return std::unexpected(failed(s.error()));
    }
    if (edit.effects) {
        if (auto s = set_sound_effects(lib, id, *edit.effects); !s)
            return std::unexpected(failed(s.error()));
        // The cache is keyed by the sound's id alone, so without this the clip made with the old
        // effects would still be found.
        c->clip_cache.remove(std::uint64_t(id));
        ++c->clip_generation;
    }
    return read_sound(c, id);
}

}  // namespace tulmo::core
