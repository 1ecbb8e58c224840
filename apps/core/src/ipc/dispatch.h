#pragma once

// The method dispatcher: one JSON-RPC method call of the core pipe to its
// result value or its RpcError.
//
// Methods are registered in tables, one per family, each in its own file
// (methods_core.cpp holds "ping" and "core.shutdown"). A family is a function
// returning its rows; method_families.cpp lists the families. A name that no
// table holds answers -32601 "bilinmeyen yöntem: {}", so a method of a
// subsystem this build lacks is simply not in a table.
//
// Adding a family:
//   // ipc/methods_sounds.cpp
//   MethodOutcome sounds_list(const ControllerHandle& state, base::Json&& params) {...}
//   std::span<const MethodRow> sound_methods() {
//       static constexpr MethodRow rows[] = {{"sounds.list", sounds_list}, ...};
//       return rows;
//   }
//   // ipc/dispatch.h: declare sound_methods(); ipc/method_families.cpp: list it.
//
// Each method function runs on a thread of the blocking pool; it reads its
// params first (a failure is -32602 before any lock), then uses the
// Controller lock as its row says (lock_controller for the whole operation, a
// handler that locks around its state changes, a brief lock to read a value,
// or none).

#include <span>
#include <string_view>

#include "base/json.h"

#include "controller/controller_slot.h"
#include "ipc/rpc_error.h"

namespace tulmo::core {

using MethodFn = MethodOutcome (*)(const ControllerHandle& state, base::Json&& params);

struct MethodRow {
    std::string_view name;  // matched byte for byte
    MethodFn run;
};

// Runs the method `method` names, or answers -32601. Names that begin
// "cloud." or "packs." belong to the cloud dispatcher (kCloudPrefixes).
MethodOutcome dispatch_method(const ControllerHandle& state, std::string_view method,
                              base::Json&& params);

// Whether a method of that name is registered (exact match).
bool method_registered(std::string_view method);

// The prefixes whose names go to the cloud dispatcher as a whole.
inline constexpr std::string_view kCloudPrefixes[] = {"cloud.", "packs."};

// ---- The families (method_families.cpp lists them) ------------------------

// "ping", "core.shutdown".
std::span<const MethodRow> core_methods();
// "status", "play", "play_file", "pause", "seek", "stop", "stop_all".
std::span<const MethodRow> playback_methods();
// "settings.get", "settings.set", "ui.get", "ui.set".
std::span<const MethodRow> settings_methods();
// "hotkeys.hold".
std::span<const MethodRow> menu_methods();
// "library.export", "library.merge", "library.restore", "library.import_spl",
// "library.spl_default".
std::span<const MethodRow> library_methods();
// "devices.capture", "devices.render", "devices.mic_level", "devices.diagnose".
std::span<const MethodRow> device_methods();
// "record.apps", "record.start", "record.state", "record.save", "record.cancel".
std::span<const MethodRow> record_methods();
// "sounds.list", "sounds.import", "sounds.update", "sounds.update_many",
// "sounds.remove", "sounds.remove_many", "sounds.merge", "sounds.set_kind".
std::span<const MethodRow> sound_methods();
// "sounds.trim", "sounds.relink", "sounds.apply_effects", the two previews,
// "sounds.edit_undo", "sounds.edit_redo", "sounds.edit_end".
std::span<const MethodRow> edit_methods();
// "sounds.peaks", "sounds.layers", "sounds.layer_mix", "sounds.layer_peaks",
// "sounds.layer_export".
std::span<const MethodRow> layer_methods();
// "categories.list", ".create", ".rename", ".parent", ".color", ".remove".
std::span<const MethodRow> category_methods();
// "trash.list", "trash.restore", "trash.purge".
std::span<const MethodRow> trash_methods();
// "voice.state", "voice.meter", "voice.presets", "voice.analyze",
// "voice.analyze_status".
std::span<const MethodRow> voice_methods();
// "voice.ai_catalog", "voice.ai_download".
std::span<const MethodRow> ai_voice_methods();
// "tts.voices", "tts.preview", "tts.create".
std::span<const MethodRow> tts_methods();
// classify.status.
std::span<const MethodRow> classify_methods();
// "transcribe.start", ".status", ".get", ".redo", ".cancel", ".clear".
std::span<const MethodRow> transcribe_methods();
// "translator.status", ".install", ".remove", ".remove_model", ".scan",
// ".text", ".history", ".cancel", ".cancel_turn".
std::span<const MethodRow> translator_methods();
// "health.check", "health.fix", "health.history".
std::span<const MethodRow> health_methods();
// "support.report", "support.send".
std::span<const MethodRow> support_methods();
// "cloud.status", "cloud.login", "cloud.login_cancel", "cloud.logout",
// "cloud.call", "cloud.add", "cloud.discord_add",
// "cloud.preview", "cloud.discord_preview", "cloud.upload",
// "cloud.pack_cover", "packs.list", "packs.sync", "packs.forget"
// (methods_cloud.cpp). Each row fails with 3 "bulut kapalı" while the
// Controller holds no cloud session.
std::span<const MethodRow> cloud_methods();
// "link.info", "link.download".
std::span<const MethodRow> link_methods();
// "convert.run".
std::span<const MethodRow> convert_methods();
std::span<const MethodRow> update_methods();
#ifdef TULMO_TEST_HOOKS
// Methods that end-to-end tests drive faults and event sources with.
std::span<const MethodRow> test_hook_methods();
#endif

// Every family's rows, in the order listed.
std::span<const std::span<const MethodRow>> method_families();

// The handler of the cloud prefixes (the whole name is handed on); while
// there is none those names answer -32601 like any unknown name.
using CloudDispatchFn = MethodOutcome (*)(const ControllerHandle& state, std::string_view method,
                                          base::Json&& params);
CloudDispatchFn cloud_dispatcher();
// The cloud dispatcher: 3 "bulut kapalı" for every name while there is no
// cloud session, else the row of cloud_methods() or -32601.
MethodOutcome dispatch_cloud_method(const ControllerHandle& state, std::string_view method,
                                    base::Json&& params);

}  // namespace tulmo::core
