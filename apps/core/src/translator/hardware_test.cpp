/*
 * Tests the hardware probe and the recommendation drawn from it, first on made-up machines and
 * then on the real one. Machine writes a small file tree and probes it with a scripted device
 * list, so processors, memory and cards are chosen per case. The ThisMachine tests start real
 * child processes and steer them through environment variables, which must be set before the probe
 * and cleared after it. The loader is the system's own in both halves, so the Vulkan loader must
 * be installed.
 */
#include "translator/hardware.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::VulkanDevice;
using platform::VulkanDeviceType;

constexpr std::uint64_t kGiBytes = 1ull << 30;

// Hands the probe a fixed device list in place of the child process and counts how often it is
// asked, which shows whether the probe stopped before listing.
class ScriptedDevices : public platform::VulkanDeviceLister {
  public:
    explicit ScriptedDevices(std::vector<VulkanDevice> devices) : m_devices(std::move(devices)) {}
    std::vector<VulkanDevice> list() override {
        ++calls;
        return m_devices;
    }
    int calls = 0;

  private:
    std::vector<VulkanDevice> m_devices;
};

// A fixture tree standing for "/".
class Machine {
  public:
    Machine() {
        // The random suffix keeps test processes that run at the same time out of each other's
        // trees.
        std::random_device rd;
        m_root = fs::temp_directory_path() / ("tulmo-hw-test-" + std::to_string(rd()));
        fs::create_directories(m_root);
    }
    ~Machine() { fs::remove_all(m_root); }
    void write(const std::string& path, const std::string& text) const {
        // relative_path() drops the leading slash. Joining an absolute path would replace m_root
        // and aim the write at the real /proc or /sys.
        const fs::path p = m_root / fs::path(path).relative_path();
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on file before
        // the next probe. An existing file is replaced, which lets a test change one fact at a
        // time.
        std::ofstream(p) << text;
    }
    // Processors 0..n-1 and `gib` of memory.
    Machine& with(std::uint32_t threads, double gib) {
        // `threads` must be at least 1, since 0 - 1 wraps around; 8 gives "0-7".
        write("/sys/devices/system/cpu/online", "0-" + std::to_string(threads - 1) + "\n");
        // The size is written in KiB and cut to a whole number: 11.5 gives exactly 12058624, which
        // reads back as 11.5 and meets the limit, while 11.4 gives 11953766 and stays below it.
        write("/proc/meminfo",
              "MemTotal:       " + std::to_string(static_cast<std::uint64_t>(gib * 1048576)) +
                  " kB\nMemFree: 1 kB\n");
        // Two different names, the first padded with spaces: the probe must take the first and
        // trim it.
        write("/proc/cpuinfo",
              "processor\t: 0\nmodel name\t:  Test CPU 9000  \n"
              "processor\t: 1\nmodel name\t: Other\n");
        return *this;
    }
    HardwareInfo probe(std::vector<VulkanDevice> devices, bool loader = true) const {
        // HardwareSources holds a bare pointer to the lister, so the lister has to outlive the
        // probe_hardware call.
        ScriptedDevices lister(std::move(devices));
        HardwareSources s;
        s.root = m_root;
        if (loader) s.vulkan_loader = platform::find_vulkan_loader();
        s.devices = &lister;
        HardwareInfo h = probe_hardware(s);
        // Without a loader the probe must return before it asks for devices, even when the script
        // holds some.
        EXPECT_EQ(lister.calls, loader ? 1 : 0);
        return h;
    }
    const fs::path& root() const { return m_root; }

  private:
    fs::path m_root;
};

// The size is in GiB and the probe reports MiB, so 8 becomes 8192, above the 6144 a card needs,
// and 4 becomes 4096, below it.
VulkanDevice card(std::string name, std::uint64_t gib,
                  VulkanDeviceType type = VulkanDeviceType::Discrete) {
    return VulkanDevice{std::move(name), type, 0x1002, 0x73bf, gib * kGiBytes};
}

TEST(Hardware, TheRecommendationFollowsCardProcessorsAndMemory) {
    ASSERT_TRUE(platform::find_vulkan_loader()) << "the Vulkan loader is not installed";
    struct Case {
        std::string what;
        std::uint32_t threads;
        double gib;
        std::vector<VulkanDevice> devices;
        bool loader;
        TranslatorChoice want;
        std::size_t gpus;
    };
    // Cases sit on both sides of the limits: 11.4 and 11.5 GiB, 11 and 12 threads. Cards equal in
    // name and size are listed once, and on a tie in size the later card wins. The 16 GiB llvmpipe
    // would beat "Kart" if software devices were not left out.
    const std::vector<Case> cases = {
        {"4 GiB card",
         16,
         32,
         {card("Küçük", 4)},
         true,
         {TranslatorTier::Cpu, std::nullopt, SttQuality::Balanced},
         1},
        {"8 GiB card, no loader",
         16,
         32,
         {card("Büyük", 8)},
         false,
         {TranslatorTier::Cpu, std::nullopt, SttQuality::Balanced},
         0},
        {"8 GiB card, no loader, small machine",
         4,
         8,
         {card("Büyük", 8)},
         false,
         {TranslatorTier::Lite, std::nullopt, SttQuality::Fast},
         0},
        {"two identical cards",
         8,
         16,
         {card("İkiz", 8), card("İkiz", 8)},
         true,
         {TranslatorTier::Gpu, "İkiz", SttQuality::Fast},
         1},
        {"two cards, different names",
         8,
         16,
         {card("Birinci", 8), card("İkinci", 8)},
         true,
         {TranslatorTier::Gpu, "İkinci", SttQuality::Fast},
         2},
        {"the larger card wins",
         8,
         16,
         {card("Büyük", 12), card("Orta", 8)},
         true,
         {TranslatorTier::Gpu, "Büyük", SttQuality::Fast},
         2},
        {"8 threads, 11.4 GiB",
         8,
         11.4,
         {},
         true,
         {TranslatorTier::Lite, std::nullopt, SttQuality::Fast},
         0},
        {"8 threads, 11.5 GiB",
         8,
         11.5,
         {},
         true,
         {TranslatorTier::Cpu, std::nullopt, SttQuality::Fast},
         0},
        {"11 threads", 11, 16, {}, true, {TranslatorTier::Cpu, std::nullopt, SttQuality::Fast}, 0},
        {"12 threads",
         12,
         16,
         {},
         true,
         {TranslatorTier::Cpu, std::nullopt, SttQuality::Balanced},
         0},
        {"llvmpipe beside a card",
         8,
         16,
         {card("llvmpipe (LLVM 15.0.6, 256 bits)", 16, VulkanDeviceType::Cpu), card("Kart", 8)},
         true,
         {TranslatorTier::Gpu, "Kart", SttQuality::Fast},
         1},
    };
    for (const Case& k : cases) {
        // A new tree for each case, so no file of an earlier one is read.
        Machine m;
        m.with(k.threads, k.gib);
        const HardwareInfo h = m.probe(k.devices, k.loader);
        EXPECT_EQ(h.gpus.size(), k.gpus) << k.what;
        EXPECT_EQ(h.vulkan, k.loader) << k.what;
        EXPECT_EQ(h.threads, k.threads) << k.what;
        EXPECT_EQ(recommend_translator_choice(h), k.want) << k.what;
    }
}

TEST(Hardware, FilesUnderTheRootGiveTheFactsOrTheirFallbacks) {
    Machine m;
    // The tree is still empty here, so these are the fallbacks for missing files.
    HardwareInfo h = m.probe({}, false);
    EXPECT_EQ(h.cpu, "?");
    EXPECT_EQ(h.threads, 4u);
    EXPECT_EQ(h.ram_gb, 0.0);
    m.with(2, 32);
    h = m.probe({}, false);
    EXPECT_EQ(h.cpu, "Test CPU 9000");
    EXPECT_DOUBLE_EQ(h.ram_gb, 32.0);
    // A cpuinfo without a "model name" line falls back to "?", as a missing file does.
    m.write("/proc/cpuinfo", "processor\t: 0\nFeatures\t: fp asimd\n");
    // Two ranges of four add up to 8; the highest number, 11, is not the count.
    m.write("/sys/devices/system/cpu/online", "0-3,8-11\n");
    h = m.probe({}, false);
    EXPECT_EQ(h.cpu, "?");
    EXPECT_EQ(h.threads, 8u);
    m.write("/sys/devices/system/cpu/online", "");
    EXPECT_EQ(m.probe({}, false).threads, 4u);
    // A lone "5" names one processor, so the count is 1.
    m.write("/sys/devices/system/cpu/online", "5\n");
    EXPECT_EQ(m.probe({}, false).threads, 1u);
}

TEST(Hardware, IntegratedCardsCountTheirCarveOutAndTwentyDevicesAreCut) {
    Machine m;
    m.with(8, 16);
    // The 8 GiB heap is shared system memory and must not count: the size is 0 until the PCI files
    // below report a carve-out.
    VulkanDevice igpu{" AMD Radeon Graphics ", VulkanDeviceType::Integrated, 0x1002, 0x1638,
                      8 * kGiBytes};
    auto only = [](const HardwareInfo& h) {
        EXPECT_EQ(h.gpus.size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list gives a blank GpuInfo here and
        // front() is not called on it.
        return h.gpus.empty() ? GpuInfo{} : h.gpus.front();
    };
    EXPECT_EQ(only(m.probe({igpu})).name, "AMD Radeon Graphics");
    EXPECT_EQ(only(m.probe({igpu})).vram_mb, 0u);
    // A decoy with the same device number but another vendor: both must match. The real entry's
    // 536870912 bytes are 512 MiB.
    m.write("/sys/bus/pci/devices/0000:00:08.1/vendor", "0x8086\n");
    m.write("/sys/bus/pci/devices/0000:00:08.1/device", "0x1638\n");
    m.write("/sys/bus/pci/devices/0000:00:08.1/mem_info_vram_total", "1\n");
    m.write("/sys/bus/pci/devices/0000:05:00.0/vendor", "0x1002\n");
    m.write("/sys/bus/pci/devices/0000:05:00.0/device", "0x1638\n");
    m.write("/sys/bus/pci/devices/0000:05:00.0/mem_info_vram_total", "536870912\n");
    EXPECT_EQ(only(m.probe({igpu})).vram_mb, 512u);

    std::vector<VulkanDevice> twenty;
    // The names differ so that none is dropped as a duplicate; the list is cut to the first 16,
    // ending at "Kart 15".
    for (int i = 0; i < 20; ++i) twenty.push_back(card("Kart " + std::to_string(i), 1));
    const HardwareInfo h = m.probe(twenty);
    ASSERT_EQ(h.gpus.size(), 16u);
    EXPECT_EQ(h.gpus.back().name, "Kart 15");
}

TEST(Hardware, TheChildsLinesRoundTrip) {
    const std::vector<VulkanDevice> devices = {
        {"llvmpipe\t(LLVM)", VulkanDeviceType::Cpu, 0x10005, 0, 2 * kGiBytes},
        {"Kart", VulkanDeviceType::Discrete, 0x10de, 0x2684, 24 * kGiBytes},
    };
    // A tab inside a name comes back as a space, and the malformed last line is skipped without
    // losing the two before it.
    auto back =
        platform::parse_vulkan_devices(platform::format_vulkan_devices(devices) + "bozuk satır\n");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "llvmpipe (LLVM)");
    EXPECT_EQ(back[1], devices[1]);
}

// Gives what the command prints. Its exit code is ignored, and a command that cannot be started
// gives an empty text.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// The probe child is tulmo-core, not this test program.
class ThisMachine : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("TULMO_TEST_GPU_PROBE_PROGRAM", TULMO_CORE_BIN, 1); }
    // Clears the loader name too, which one test sets for itself, so it cannot leak into the next
    // test.
    void TearDown() override {
        ::unsetenv("TULMO_TEST_GPU_PROBE_PROGRAM");
        ::unsetenv("TULMO_TEST_VULKAN_LOADER");
    }
};

TEST_F(ThisMachine, TheProbeChildListsTheSoftwareDevice) {
    const HardwareInfo h = probe_hardware();
    EXPECT_EQ(h.threads, static_cast<std::uint32_t>(std::stoul(run("getconf _NPROCESSORS_ONLN"))));
    std::istringstream meminfo(run("grep MemTotal /proc/meminfo"));
    std::string key;
    std::uint64_t kib = 0;
    meminfo >> key >> kib;
    EXPECT_DOUBLE_EQ(h.ram_gb, static_cast<double>(kib) * 1024 / kGiBytes);
    // `cut -f2-` keeps any further colons that belong to the name.
    std::string cpu = run("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'");
    while (!cpu.empty() && (cpu.back() == '\n' || cpu.back() == ' ')) cpu.pop_back();
    EXPECT_EQ(h.cpu, cpu.empty() ? "?" : cpu);
    // The software device of mesa-vulkan-drivers is the only one here: the
    // child lists it with the CPU type, as vulkaninfo does, and the probe
    // leaves it out.
    EXPECT_TRUE(h.vulkan);
    EXPECT_TRUE(h.gpus.empty());
    auto exe = fs::path(TULMO_CORE_BIN);
    // Asks the child directly, because probe_hardware drops the software device and would hide
    // whether the child listed it.
    platform::ChildVulkanDeviceLister child({exe.string(), "--gpu-probe"}, kGpuProbeTimeoutMs);
    const auto raw = child.list();
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.front().type, VulkanDeviceType::Cpu);
    const std::string summary = run("vulkaninfo --summary 2>/dev/null");
    EXPECT_NE(summary.find("PHYSICAL_DEVICE_TYPE_CPU"), std::string::npos) << summary;
    EXPECT_NE(summary.find(raw.front().name), std::string::npos) << summary;
}

TEST_F(ThisMachine, AHangingChildIsKilledAfterFiveSecondsWithoutLimits) {
    // The stand-in writes its own limits where the test can read them, then
    // hangs the way a stuck driver would.
    std::random_device rd;
    const fs::path out = fs::temp_directory_path() / ("tulmo-hw-limits-" + std::to_string(rd()));
    // `exec` turns the shell itself into the sleep, so the process to kill is the child and not a
    // grandchild. Its 60 seconds are far beyond the time-out.
    platform::ChildVulkanDeviceLister child(
        {"/bin/sh", "-c", "cat /proc/self/limits > '" + out.string() + "'; exec sleep 60"},
        kGpuProbeTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.list().empty());
    const auto took = std::chrono::steady_clock::now() - start;
    // The call must last from 4950 to 7000 ms: long enough to show that the time-out ended it,
    // with some room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(kGpuProbeTimeoutMs - 50));
    EXPECT_LT(took, std::chrono::milliseconds(kGpuProbeTimeoutMs + 2000));
    auto line_of = [](const std::string& text) {
        const auto at = text.find("Max address space");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    // Without this check, two texts that both lack the line would compare equal.
    EXPECT_FALSE(line_of(s.str()).empty());
    EXPECT_EQ(line_of(s.str()),
              line_of(run("cat /proc/" + std::to_string(::getpid()) + "/limits")));
    fs::remove(out);

    // The core's own child, hanging by its test fault: no adapter.
    ::setenv("TULMO_TEST_GPU_PROBE", "hang", 1);
    // The loader opens in this process, so Vulkan still counts as present when the child is killed
    // and lists nothing.
    const HardwareInfo h = probe_hardware();
    ::unsetenv("TULMO_TEST_GPU_PROBE");
    EXPECT_TRUE(h.vulkan);
    EXPECT_TRUE(h.gpus.empty());
}

TEST_F(ThisMachine, WithoutALoaderNoChildStarts) {
    ::setenv("TULMO_TEST_VULKAN_LOADER", "libvulkan-yok.so.1", 1);
    // A child would hang for the whole time-out.
    ::setenv("TULMO_TEST_GPU_PROBE", "hang", 1);
    const auto start = std::chrono::steady_clock::now();
    const HardwareInfo h = probe_hardware();
    ::unsetenv("TULMO_TEST_GPU_PROBE");
    // Two seconds is well under the 5000 ms time-out, so a started child that hangs would fail
    // this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(h.vulkan);
    EXPECT_TRUE(h.gpus.empty());
}

TEST_F(ThisMachine, TheCacheProbesOnceForConcurrentCallers) {
    std::vector<const HardwareInfo*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own slot of a vector sized beforehand, so no lock is needed; the
    // joins come before the reading.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &cached_hardware_info(); });
    for (auto& t : threads) t.join();
    // Equal addresses mean that all callers got the same HardwareInfo, not equal copies.
    for (const auto* p : seen) EXPECT_EQ(p, seen.front());
}

}  // namespace
}  // namespace tulmo::core
