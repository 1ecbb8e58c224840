/*
 * Installs the CPU engine and the chosen model for the translator, forwarding download progress to
 * its status reports, and then lets the tier decide about the Vulkan build. A failure in the first
 * step ends the call, whereas a Vulkan failure is only logged.
 */
#include "speech/translator_speech.h"

#include <fmt/format.h>

#include "base/log.h"

namespace tulmo::core {

base::Result<bool> download_translator_speech_components(TranslatorTier tier, SttQuality stt,
                                                         TranslatorProgress& progress,
                                                         const SttSources& sources) {
    // Cleared first, or a cancel left from an earlier run would end this one.
    translator_install_cancel = 0;
    SttProgressSinks sinks{[&](std::uint64_t received, std::optional<std::uint64_t> total) {
                               report_stt_tool_progress(progress, received, total);
                           },
                           [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                               publish_translator_download_progress(progress, "stt_model", received,
                                                                    total);
                           }};
    if (auto paths = install_stt_components(stt, sinks, sources); !paths)
        return base::fail(std::move(paths.error()));
    // Checked once the speech step is over, so what was installed stays and a new run needn't
    // fetch it again.
    if (translator_install_cancel != 0) return base::fail("vazgeçildi");

    switch (tier) {
        case TranslatorTier::Lite:
            return false;
        case TranslatorTier::Gpu: {
            auto vk = install_whisper_vk_engine(
                [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                    report_stt_gpu_progress(progress, received, total);
                },
                sources);
            if (!vk) {
                base::log_line(fmt::format(
                    "çevirmen: ekran kartı yazıya dökme motoru inemedi ({}); işlemciyle devam",
                    vk.error().text()));
            }
            return true;
        }
        case TranslatorTier::Cpu:
            return true;
    }
    // Reached only if `tier` holds a value outside the three cases.
    return true;
}

}  // namespace tulmo::core
