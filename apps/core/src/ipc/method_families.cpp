// The method families the dispatcher serves. A subsystem that brings methods
// adds its family here (and declares it in dispatch.h).

#include "ipc/dispatch.h"

namespace tulmo::core {

std::span<const std::span<const MethodRow>> method_families() {
    static const std::span<const MethodRow> families[] = {
        core_methods(),        // ping, core.shutdown
        playback_methods(),    // status, play, pause, seek, stop, ...
        settings_methods(),    // settings.get/set, ui.get/set
        menu_methods(),        // menu.toggle, menu.take_pending, hotkeys.hold
        library_methods(),     // library.export/merge/restore/import_spl/spl_default
        device_methods(),      // devices.capture/render/mic_level/diagnose
        record_methods(),      // record.apps/start/state/save/cancel
        sound_methods(),       // sounds.list, import, update, remove, merge, set_kind
        edit_methods(),        // sounds.trim, relink, apply_effects, previews, undo/redo
        layer_methods(),       // sounds.peaks, layers, layer_mix/peaks/export
        category_methods(),    // categories.*
        trash_methods(),       // trash.list, restore, purge
        voice_methods(),       // voice.state, meter, presets, analyze, analyze_status
        ai_voice_methods(),    // voice.ai_catalog, voice.ai_download
        tts_methods(),         // tts.voices, tts.preview, tts.create
        classify_methods(),    // classify.status
        transcribe_methods(),  // transcribe.start/status/get/redo/cancel/clear
        translator_methods(),  // translator.status, install, remove, scan, text, ...
        health_methods(),      // health.check, health.fix, health.history
        support_methods(),     // support.report, support.send
        cloud_methods(),       // cloud.status, call, add, previews, upload, ...; packs.*
        link_methods(),        // link.info, link.download
        convert_methods(),     // convert.run
        update_methods(),      // update.download, update.install
#ifdef TULMO_TEST_HOOKS
        test_hook_methods(),
#endif
    };
    return families;
}

CloudDispatchFn cloud_dispatcher() { return dispatch_cloud_method; }

}  // namespace tulmo::core
