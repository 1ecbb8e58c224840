#include "translator/hardware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/folders.h"
#include "platform/process.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
using platform::VulkanDevice;
using platform::VulkanDeviceType;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr double kGiB = 1073741824.0;
// A card smaller than this cannot hold the translation model.
constexpr std::uint64_t kMinCardMb = 6144;

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1));
}

// Integrated cards share system memory: only a dedicated carve-out that the
// driver reports counts.
std::uint64_t card_bytes(const fs::path& root, const VulkanDevice& d) {
    if (d.type == VulkanDeviceType::Integrated) {
        return platform::read_pci_vram_bytes(root, d.vendor_id, d.device_id).value_or(0);
    }
    return d.local_heap_bytes;
}

// The loader's name in tests that make it unloadable.
std::string loader_name() {
#ifdef TULMO_TEST_HOOKS
    if (auto name = base::env_var("TULMO_TEST_VULKAN_LOADER")) return *name;
#endif
    return std::string(platform::kVulkanLoaderName);
}

// The program started as the probe child: tulmo-core itself, or in tests the
// core binary beside a test program (which would not know "--gpu-probe").
std::optional<fs::path> probe_program() {
#ifdef TULMO_TEST_HOOKS
    if (auto program = base::env_var("TULMO_TEST_GPU_PROBE_PROGRAM")) return fs::path(*program);
#endif
    auto exe = platform::current_executable();
    if (!exe) return std::nullopt;
    return *exe;
}

}  // namespace

HardwareInfo probe_hardware(const HardwareSources& sources) {
    HardwareInfo h;
    h.cpu = platform::read_cpu_name(sources.root);
    h.threads = platform::read_online_cpus(sources.root);
    h.ram_gb = static_cast<double>(platform::read_mem_total_bytes(sources.root).value_or(0)) / kGiB;
    h.vulkan = sources.vulkan_loader && platform::vulkan_loader_opens(*sources.vulkan_loader);
    // Without the loader no card is listed: the translator's builds for the
    // card need it anyway.
    if (!h.vulkan || !sources.devices) return h;
    std::vector<VulkanDevice> devices = sources.devices->list();
    if (devices.size() > platform::kMaxVulkanDevices) devices.resize(platform::kMaxVulkanDevices);
    for (const VulkanDevice& d : devices) {
        if (d.type == VulkanDeviceType::Cpu) continue;  // the software rasteriser
        GpuInfo g{trimmed(d.name), card_bytes(sources.root, d) / kMiB};
        const bool seen = std::any_of(h.gpus.begin(), h.gpus.end(), [&](const GpuInfo& o) {
            return o.name == g.name && o.vram_mb == g.vram_mb;
        });
        if (!seen) h.gpus.push_back(std::move(g));
    }
    return h;
}

HardwareInfo probe_hardware() {
    HardwareSources sources;
    sources.vulkan_loader = platform::find_vulkan_loader(loader_name());
    std::optional<platform::ChildVulkanDeviceLister> child;
    if (auto exe = probe_program()) {
        child.emplace(std::vector<std::string>{exe->string(), std::string(kGpuProbeArg)},
                      kGpuProbeTimeoutMs);
        sources.devices = &*child;
    }
    return probe_hardware(sources);
}

const HardwareInfo& cached_hardware_info() {
    // A function-local static: the first caller probes, the others wait.
    static const HardwareInfo* info = new HardwareInfo(probe_hardware());
    return *info;
}

TranslatorChoice recommend_translator_choice(const HardwareInfo& hardware) {
    TranslatorChoice choice;
    const GpuInfo* card = nullptr;
    for (const GpuInfo& g : hardware.gpus) {
        // ">=": on a tie the card listed last.
        if (g.vram_mb >= kMinCardMb && (!card || g.vram_mb >= card->vram_mb)) card = &g;
    }
    if (card && hardware.vulkan) {
        choice.tier = TranslatorTier::Gpu;
        choice.gpu = card->name;
    } else if (hardware.threads >= 8 && hardware.ram_gb >= 11.5) {
        choice.tier = TranslatorTier::Cpu;
    } else {
        choice.tier = TranslatorTier::Lite;
    }
    choice.stt = hardware.threads >= 12 ? SttQuality::Balanced : SttQuality::Fast;
    return choice;
}

std::optional<int> run_gpu_probe_child(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kGpuProbeArg.data()) != 0) return std::nullopt;
    if (argc != 2) return 2;
#ifdef TULMO_TEST_HOOKS
    if (base::env_var("TULMO_TEST_GPU_PROBE") == "hang") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
#endif
    auto loader = platform::find_vulkan_loader(loader_name());
    if (!loader) return 1;
    auto devices = platform::enumerate_vulkan_devices(*loader);
    if (!devices) return 1;
    const std::string out = platform::format_vulkan_devices(*devices);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tulmo::core
