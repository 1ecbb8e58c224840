/*
 * Runs the translator's set-up on a detached thread and reports every stage through one function
 * that stores the state before publishing it. install_translator claims the installing flag,
 * announces the download and spawns the thread; install_worker then fetches the components, saves
 * settings with the translator enabled and publishes the closing state. The flag has one owner at
 * a time: the thread gives it back when its work ends, or the caller does when no thread could
 * start.
 */
#include "controller/translator_install.h"

#include <chrono>
#include <string_view>

#include "base/log.h"
#include "base/thread.h"

#include "controller/settings_apply.h"
#include "protocol/events.h"
#include "settings/enums.h"
#include "translator/translator_download.h"
#include "translator/translator_status.h"

namespace tulmo::core {

std::atomic<bool> translator_installing{false};

namespace {

std::string_view tier_name(TranslatorTier tier) {
    switch (tier) {
        case TranslatorTier::Gpu:
            return "Gpu";
        case TranslatorTier::Cpu:
            return "Cpu";
        case TranslatorTier::Lite:
            return "Lite";
    }
    return "Cpu";
}

void install_worker(const ControllerHandle& state, const EventSender& events, TranslatorTier tier,
                    SttQuality stt) {
    TranslatorProgress progress;
    // Backdated by a second, so the first report already sees a full second since the last
    // publication.
    progress.last_publication = progress.now() - std::chrono::seconds(1);
    // The callback borrows this function's parameters, so it must not be called after
    // install_worker returns.
    progress.publish = [&](const TranslatorStatus& s) {
        publish_translator_setup(events, tier, stt, s);
    };
    if (auto done = download_translator_components(tier, stt, progress); !done) {
        base::logf("çevirmen: kurulum düştü: {}", done.error().text());
        TranslatorStatus failed;
        failed.state = TranslatorInstallState::Error;
        failed.error = done.error().text();
        publish_translator_setup(events, tier, stt, failed);
        return;
    }
    {
        // Copying, changing and saving under one lock keeps settings that were changed while the
        // download ran.
        ControllerGuard c = lock_controller(state);
        Settings next = c->settings;
        next.translator.enabled = true;
        next.translator.tier = tier;
        next.translator.stt = stt;
        // next_translator_language refuses this tier for the same reason: it translates into
        // English only.
        if (tier == TranslatorTier::Lite) next.translator.target = "en";
        if (auto saved = apply_settings_and_save(c, std::move(next)); saved) {
            publish_event(c->events, event::SettingsChanged{c->settings});
        } else {
            base::logf("çevirmen: ayar yazılamadı: {}", format_command_error(saved.error()));
        }
    }
    base::logf("çevirmen: kurulum tamam ({}, {})", tier_name(tier), stt_quality_title(stt));
    publish_translator_setup(events, tier, stt, TranslatorStatus{});
}

}  // namespace

void publish_translator_setup(const EventSender& events, std::optional<TranslatorTier> tier,
                              SttQuality stt, const TranslatorStatus& progress) {
    // translator_status below gets no progress argument, so the state must be stored first for the
    // event to carry it.
    store_translator_setup(progress);
    publish_event(events,
                  event::TranslatorSetup{translator_status_to_json(translator_status(tier, stt))});
}

CommandStatus install_translator(const ControllerHandle& state, TranslatorTier tier,
                                 SttQuality stt) {
    // Testing and setting in one step lets only one of two simultaneous callers through.
    if (translator_installing.exchange(true))
        return std::unexpected(CommandError::failed("kurulum zaten sürüyor"));
    EventSender events = [&] {
        ControllerGuard c = lock_controller(state);
        return c->events;
    }();
    TranslatorStatus start;
    start.state = TranslatorInstallState::Downloading;
    start.stage = "stt_tool";
    publish_translator_setup(events, tier, stt, start);
    // Captured by value, because the detached thread can outlive the caller's references.
    auto started = base::Thread::spawn_detached("tulmo-mt-setup", [state, events, tier, stt] {
        // Declared before the worker runs, so its destructor clears the flag on the failure return
        // too.
        struct ClearFlag {
            ~ClearFlag() { translator_installing = false; }
        } clear;
        install_worker(state, events, tier, stt);
    });
    if (!started) {
        // No thread means no ClearFlag; left set, the flag would refuse every later installation.
        translator_installing = false;
        return std::unexpected(CommandError::failed("kurulum başlatılamadı"));
    }
    return {};
}

}  // namespace tulmo::core
