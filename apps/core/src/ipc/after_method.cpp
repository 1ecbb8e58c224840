/*
 * Looks a method name up in two fixed lists, one that wakes transcription and one that announces a
 * library change, and acts on each match. The hook holds the Controller guard from its first
 * statement to its end, so the settings it reads and the event it publishes fall under one lock.
 * The transcription request comes before the event.
 */
#include "ipc/after_method.h"

#include <algorithm>
#include <iterator>

#include "controller/controller.h"
#include "controller/transcribe_queue.h"
#include "protocol/events.h"

namespace tulmo::core {

namespace {

// Methods that add or rewrite sound audio: new audio gets its transcript
// without a separate request.
constexpr std::string_view kWakeList[] = {
    "sounds.import", "sounds.trim",        "sounds.relink",     "sounds.apply_effects",
    "library.merge", "library.import_spl", "record.save",       "tts.create",
    "link.download", "cloud.add",          "cloud.discord_add", "packs.sync",
};

// The two lists overlap, but neither contains the other: "sounds.trim" is in both,
// "library.import_spl" only wakes transcription and "sounds.remove" only publishes. A new method
// has to be considered for each list separately.
constexpr std::string_view kLibraryList[] = {
    "sounds.import",        "sounds.update",       "sounds.update_many", "sounds.remove",
    "sounds.remove_many",   "sounds.merge",        "sounds.trim",        "sounds.relink",
    "sounds.apply_effects", "sounds.layer_export", "sounds.edit_undo",   "sounds.edit_redo",
    "categories.create",    "categories.rename",   "categories.parent",  "categories.color",
    "categories.remove",    "library.merge",       "record.save",        "tts.create",
    "link.download",        "cloud.add",           "cloud.upload",       "packs.sync",
    "packs.forget",
};

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view method) {
    return std::find(std::begin(list), std::end(list), method) != std::end(list);
}

}  // namespace

bool wakes_transcription(std::string_view method) { return listed(kWakeList, method); }
bool changes_library(std::string_view method) { return listed(kLibraryList, method); }

void after_method_hook(const ControllerHandle& state, std::string_view method,
                       const base::Json& result) {
    ControllerGuard controller = lock_controller_leaving_plays(state);
    // This refers into the guarded Controller, so it must not outlive the guard.
    const auto& transcribe = controller->settings.transcribe;
    if (wakes_transcription(method) && transcribe.enabled && transcribe.auto_) {
        request_transcribe_run(*transcribe_queue(), false);
    }
    if (changes_library(method)) {
        publish_event(controller->events, event::LibraryChanged{});
    } else if (method == "settings.set") {
        // Reached only for a name outside the library list, so one call publishes at most one
        // event.
        if (auto settings = settings_from_json(result)) {
            publish_event(controller->events, event::SettingsChanged{std::move(*settings)});
        }
    }
}

}  // namespace tulmo::core
