#pragma once

// The machine facts the translator's set-up is chosen by: the processor, the
// memory, and the Vulkan graphics devices.
//
// Every file is read under a root folder ("/" in production), so tests can
// point the readers at a fixture tree. The Vulkan devices are listed by a
// short child process (`tulmo-core --gpu-probe`), so that no graphics driver
// ever loads into the core; `VulkanDeviceLister` is its seam.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

// The first "model name" of <root>/proc/cpuinfo, trimmed; "?" when none.
std::string read_cpu_name(const std::filesystem::path& root);
// The processors of <root>/sys/devices/system/cpu/online ("0-3,8-11"); 4
// when the list is empty or unreadable.
std::uint32_t read_online_cpus(const std::filesystem::path& root);
// "MemTotal" of <root>/proc/meminfo in bytes; none when unreadable.
std::optional<std::uint64_t> read_mem_total_bytes(const std::filesystem::path& root);
// The `mem_info_vram_total` of the PCI device with these ids under
// <root>/sys/bus/pci/devices (amdgpu gives it for integrated cards too).
std::optional<std::uint64_t> read_pci_vram_bytes(const std::filesystem::path& root,
                                                 std::uint32_t vendor_id, std::uint32_t device_id);

// The Vulkan loader's file name.
inline constexpr std::string_view kVulkanLoaderName = "libvulkan.so.1";
// The loader in the system's library folders (never the library search path
// or the working folder), or none.
std::optional<std::filesystem::path> find_vulkan_loader(std::string_view name = kVulkanLoaderName);
// Whether the loader opens (it is closed again; loading it loads no driver).
bool vulkan_loader_opens(const std::filesystem::path& loader);

enum class VulkanDeviceType : std::uint8_t { Other, Integrated, Discrete, Virtual, Cpu };

struct VulkanDevice {
    std::string name;  // deviceName, as the driver gives it
    VulkanDeviceType type = VulkanDeviceType::Other;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint64_t local_heap_bytes = 0;  // the largest device-local heap
    bool operator==(const VulkanDevice&) const = default;
};

// At most this many devices are examined.
inline constexpr std::size_t kMaxVulkanDevices = 16;

// Lists the physical devices through the loader, in its order, at most
// kMaxVulkanDevices. Runs in the probe child only.
base::Result<std::vector<VulkanDevice>> enumerate_vulkan_devices(
    const std::filesystem::path& loader);

// The child's output: one line per device, fields separated by tabs (the
// name with tabs and line breaks replaced by blanks).
std::string format_vulkan_devices(const std::vector<VulkanDevice>& devices);
// Lines that do not parse are left out.
std::vector<VulkanDevice> parse_vulkan_devices(std::string_view text);

class VulkanDeviceLister {
  public:
    virtual ~VulkanDeviceLister() = default;
    // The devices; empty when the listing failed.
    virtual std::vector<VulkanDevice> list() = 0;
};

// The child: `argv` (its program and arguments) started in a kill-on-close
// job, killed after `timeout_ms`; a failed, killed or silent child lists
// nothing. No other limit: a Vulkan driver may reserve far more address
// space than it uses.
class ChildVulkanDeviceLister : public VulkanDeviceLister {
  public:
    ChildVulkanDeviceLister(std::vector<std::string> argv, int timeout_ms)
        : m_argv(std::move(argv)), m_timeout_ms(timeout_ms) {}
    std::vector<VulkanDevice> list() override;

  private:
    std::vector<std::string> m_argv;
    int m_timeout_ms;
};

}  // namespace tulmo::platform
