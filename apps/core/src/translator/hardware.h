#pragma once

// What the machine can run for the translator: the hardware probe, its
// process-wide cache, and the recommended tier, card and speech quality.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/hardware/hardware.h"

#include "protocol/results_speech.h"
#include "settings/enums.h"

namespace tulmo::core {

// The probe child is killed after this long and lists nothing.
inline constexpr int kGpuProbeTimeoutMs = 5000;
// The argument that makes tulmo-core the probe child.
inline constexpr std::string_view kGpuProbeArg = "--gpu-probe";

struct HardwareSources {
    std::filesystem::path root = "/";
    // The loader; none: no Vulkan, and no child is started.
    std::optional<std::filesystem::path> vulkan_loader;
    platform::VulkanDeviceLister* devices = nullptr;  // none: no devices
};

// The facts under `sources`. Never fails: each unreadable fact takes its
// fallback ("?", 4 threads, 0 GiB, no card, no Vulkan).
HardwareInfo probe_hardware(const HardwareSources& sources);
// The facts of this machine (the devices from the child `tulmo-core
// --gpu-probe`).
HardwareInfo probe_hardware();

// The probe of this machine, made once per process; concurrent first callers
// wait for the one probe.
const HardwareInfo& cached_hardware_info();

// The first three steps of the set-up recommendation; the download size
// comes from the install checks of the translator's files.
struct TranslatorChoice {
    TranslatorTier tier = TranslatorTier::Lite;
    std::optional<std::string> gpu;  // with tier gpu only
    SttQuality stt = SttQuality::Fast;
    bool operator==(const TranslatorChoice&) const = default;
};
TranslatorChoice recommend_translator_choice(const HardwareInfo& hardware);

// The probe child's body: with `--gpu-probe` as the only argument, prints the
// devices and gives the exit code; nothing for any other command line.
std::optional<int> run_gpu_probe_child(int argc, char** argv);

}  // namespace tulmo::core
