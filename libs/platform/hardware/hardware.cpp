/*
 * Gathers facts about the machine from text files under /proc and /sys and from the Vulkan loader.
 * The file readers take a root folder to which the system paths are added, and answer with a
 * fallback or nullopt when the text is missing or malformed. For Vulkan, find_vulkan_loader gives
 * a path that enumerate_vulkan_devices can load and query in this process. format_vulkan_devices
 * and parse_vulkan_devices are the two ends of a line format, which lets
 * ChildVulkanDeviceLister::list get the devices from a child process under a time limit.
 */
#include "platform/hardware/hardware.h"

#include <poll.h>
#include <unistd.h>

#define VK_NO_PROTOTYPES
#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <vulkan/vulkan.h>

#include "platform/job.h"
#include "platform/shared_library.h"

namespace tulmo::platform {

namespace {

namespace fs = std::filesystem;

// An empty file gives an empty string, not nullopt: inserting nothing sets the fail bit of `s`,
// while only `in` is tested.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// `path` below `root`: an absolute path's leading "/" is dropped first.
fs::path under(const fs::path& root, std::string_view path) {
    // The `/` operator drops its left side when the right one is absolute. With root "/tmp/r",
    // "/proc/cpuinfo" becomes "/tmp/r/proc/cpuinfo".
    return root / fs::path(path).relative_path();
}

std::string_view trim_ascii(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    // Once a first non-blank exists, a last one does too, so the second search cannot fail. The
    // result is a view into the caller's text.
    return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Accepts a number only when it fills the whole text apart from outer blanks: "12 kB" gives
// nullopt, and so does a value too large for T. In base 16, "0x1234\n" gives 4660.
template <class T>
std::optional<T> parse_number(std::string_view s, int base = 10) {
    s = trim_ascii(s);
    // from_chars does not know the "0x" prefix and would stop after the zero.
    if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::string type_word(VulkanDeviceType t) {
    switch (t) {
        case VulkanDeviceType::Integrated:
            return "integrated";
        case VulkanDeviceType::Discrete:
            return "discrete";
        case VulkanDeviceType::Virtual:
            return "virtual";
        case VulkanDeviceType::Cpu:
            return "cpu";
        default:
            return "other";
    }
}

// Searches through type_word instead of keeping a second table, so the two directions cannot drift
// apart. A new type needs its word there and an entry in this list.
std::optional<VulkanDeviceType> type_of_word(std::string_view w) {
    for (auto t : {VulkanDeviceType::Other, VulkanDeviceType::Integrated,
                   VulkanDeviceType::Discrete, VulkanDeviceType::Virtual, VulkanDeviceType::Cpu}) {
        if (type_word(t) == w) return t;
    }
    return std::nullopt;
}

VulkanDeviceType type_of(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return VulkanDeviceType::Integrated;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return VulkanDeviceType::Discrete;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return VulkanDeviceType::Virtual;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return VulkanDeviceType::Cpu;
        // Takes in Vulkan's own "other" type and any value this switch does not know.
        default:
            return VulkanDeviceType::Other;
    }
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", a trailing separator adds an empty last
// piece, and an empty text gives one empty piece. The pieces point into `s`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t next = s.find(sep, at);
        out.push_back(s.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos) return out;
        at = next + 1;
    }
}

}  // namespace

std::string read_cpu_name(const fs::path& root) {
    auto text = read_text(under(root, "/proc/cpuinfo"));
    if (!text) return "?";
    for (std::string_view line : split(*text, '\n')) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The key is padded with blanks before the colon, hence the trim. The first match wins,
        // since the file repeats the line for each processor.
        if (trim_ascii(line.substr(0, colon)) != "model name") continue;
        // Cut at the first colon only, so later colons stay in the name.
        return std::string(trim_ascii(line.substr(colon + 1)));
    }
    return "?";
}

// Counts a list of single numbers and inclusive ranges: "0-3,6" gives 4 + 1 = 5. One malformed
// part discards the whole count in favour of the fallback, so a partly read list never passes as a
// smaller machine.
std::uint32_t read_online_cpus(const fs::path& root) {
    constexpr std::uint32_t kFallback = 4;
    auto text = read_text(under(root, "/sys/devices/system/cpu/online"));
    if (!text) return kFallback;
    std::uint32_t count = 0;
    for (std::string_view part : split(trim_ascii(*text), ',')) {
        if (trim_ascii(part).empty()) continue;
        const auto dash = part.find('-');
        // Without a dash, `dash` is npos and substr takes the whole part; `hi` then equals `lo`
        // and the part counts as 1.
        const auto lo = parse_number<std::uint32_t>(part.substr(0, dash));
        const auto hi = dash == std::string_view::npos
                            ? lo
                            : parse_number<std::uint32_t>(part.substr(dash + 1));
        if (!lo || !hi || *hi < *lo) return kFallback;
        count += *hi - *lo + 1;
    }
    // An empty list also ends here, so callers never get 0.
    return count == 0 ? kFallback : count;
}

std::optional<std::uint64_t> read_mem_total_bytes(const fs::path& root) {
    auto text = read_text(under(root, "/proc/meminfo"));
    if (!text) return std::nullopt;
    for (std::string_view line : split(*text, '\n')) {
        if (!line.starts_with("MemTotal:")) continue;
        // 9 is the length of "MemTotal:".
        std::string_view v = trim_ascii(line.substr(9));
        if (v.ends_with("kB")) v = trim_ascii(v.substr(0, v.size() - 2));
        auto kib = parse_number<std::uint64_t>(v);
        if (!kib) return std::nullopt;
        // The kernel's "kB" means 1,024 bytes: "16384 kB" gives 16,777,216.
        return *kib * 1024;
    }
    return std::nullopt;
}

// Looks for a PCI device with both ids and returns its VRAM size. With several equal cards, the
// first one whose size can be read answers for all.
std::optional<std::uint64_t> read_pci_vram_bytes(const fs::path& root, std::uint32_t vendor_id,
                                                 std::uint32_t device_id) {
    std::error_code ec;
    fs::directory_iterator it(under(root, "/sys/bus/pci/devices"), ec);
    // The error code forms keep this free of exceptions: a missing folder or a failed step sets
    // `ec`, which ends the loop with nullopt.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path dev = it->path();
        auto vendor = read_text(dev / "vendor");
        auto device = read_text(dev / "device");
        if (!vendor || !device) continue;
        // An id that does not parse is an empty optional, which compares unequal to any number, so
        // that device is skipped too.
        if (parse_number<std::uint32_t>(*vendor, 16) != vendor_id ||
            parse_number<std::uint32_t>(*device, 16) != device_id) {
            continue;
        }
        // A missing or unreadable size does not end the search; another device with the same ids
        // may still have one.
        if (auto vram = read_text(dev / "mem_info_vram_total")) {
            if (auto bytes = parse_number<std::uint64_t>(*vram)) return bytes;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_vulkan_loader(std::string_view name) {
    // The dynamic linker's trusted folders on Debian, multiarch first.
    static const char* const kFolders[] = {
#if defined(__x86_64__)
        "/usr/lib/x86_64-linux-gnu",
        "/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
        "/usr/lib/aarch64-linux-gnu",
        "/lib/aarch64-linux-gnu",
#endif
        "/usr/local/lib",
        "/usr/lib64",
        "/usr/lib",
        "/lib64",
        "/lib",
    };
    // Only a bare file name is taken. A slash could lead the search out of the folders listed
    // above.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    for (const char* folder : kFolders) {
        const fs::path candidate = fs::path(folder) / name;
        std::error_code ec;
        // Links are followed, so a versioned library reached through a symbolic link counts. With
        // the `ec` overload a missing folder is simply false.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

bool vulkan_loader_opens(const fs::path& loader) { return SharedLibrary::open(loader).has_value(); }

// Failing to load the library or create an instance is an error; a failure after that gives an
// empty list. All function pointers come from `lib`, so it must stay loaded until the instance is
// destroyed.
base::Result<std::vector<VulkanDevice>> enumerate_vulkan_devices(const fs::path& loader) {
    auto lib = SharedLibrary::open(loader);
    if (!lib) return std::unexpected(std::move(lib).error());
    auto gipa = lib->symbol("vkGetInstanceProcAddr");
    if (!gipa) return std::unexpected(std::move(gipa).error());
    auto get_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(*gipa);
    // vkCreateInstance is looked up with a null instance because none exists yet; the others are
    // looked up through the instance created below.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance"));
    if (!create) return base::fail("vkCreateInstance yok");

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "tulmo";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    if (VkResult r = create(&info, nullptr, &instance); r != VK_SUCCESS) {
        return base::fail(fmt::format("vkCreateInstance başarısız ({})", static_cast<int>(r)));
    }
    auto fn = [&](const char* name) { return get_proc(instance, name); };
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(fn("vkDestroyInstance"));
    auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(fn("vkEnumeratePhysicalDevices"));
    auto properties =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(fn("vkGetPhysicalDeviceProperties"));
    auto memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        fn("vkGetPhysicalDeviceMemoryProperties"));
    std::vector<VulkanDevice> out;
    std::uint32_t count = 0;
    // The first call only asks for the count. Vulkan's error codes are negative, so `>= 0` also
    // lets VK_INCOMPLETE through, which still delivers valid handles.
    if (enumerate && properties && memory && enumerate(instance, &count, nullptr) >= 0) {
        std::vector<VkPhysicalDevice> devices(count);
        if (enumerate(instance, &count, devices.data()) >= 0) {
            // The second call updates `count` to the handles it really wrote, so unused slots are
            // cut off here along with anything past the cap.
            devices.resize(std::min<std::size_t>(count, kMaxVulkanDevices));
            for (VkPhysicalDevice d : devices) {
                VkPhysicalDeviceProperties p{};
                properties(d, &p);
                VkPhysicalDeviceMemoryProperties m{};
                memory(d, &m);
                VulkanDevice v;
                // strnlen stops at the array's end, so the copy stays inside it even without a
                // terminator.
                v.name.assign(p.deviceName, strnlen(p.deviceName, sizeof p.deviceName));
                v.type = type_of(p.deviceType);
                v.vendor_id = p.vendorID;
                v.device_id = p.deviceID;
                for (std::uint32_t h = 0; h < m.memoryHeapCount; ++h) {
                    if (m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
                        // The largest device-local heap is kept, not the sum: heaps of 8 GiB and
                        // 256 MiB report 8 GiB. Without such a heap the value keeps its initial
                        // one.
                        v.local_heap_bytes =
                            std::max<std::uint64_t>(v.local_heap_bytes, m.memoryHeaps[h].size);
                    }
                }
                out.push_back(std::move(v));
            }
        }
    }
    if (destroy) destroy(instance, nullptr);
    return out;
}

// Writes one line per device with tabs between the fields: type word, heap bytes in decimal, both
// ids in hex without a prefix, name. Vendor id 4660 appears as 1234. parse_vulkan_devices expects
// exactly this order.
std::string format_vulkan_devices(const std::vector<VulkanDevice>& devices) {
    std::string out;
    for (const VulkanDevice& d : devices) {
        std::string name = d.name;
        // A tab or line break in a driver's name would shift the fields or split the line, so each
        // becomes a blank; the name may therefore differ from the original after a round trip.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
            ' ');
        out += fmt::format("{}\t{}\t{:x}\t{:x}\t{}\n", type_word(d.type), d.local_heap_bytes,
                           d.vendor_id, d.device_id, name);
    }
    return out;
}

std::vector<VulkanDevice> parse_vulkan_devices(std::string_view text) {
    std::vector<VulkanDevice> out;
    for (std::string_view line : split(text, '\n')) {
        const auto f = split(line, '\t');
        // Drops foreign lines as well as the empty piece after the last line break, which splits
        // into a single field.
        if (f.size() != 5) continue;
        auto type = type_of_word(f[0]);
        auto heap = parse_number<std::uint64_t>(f[1]);
        auto vendor = parse_number<std::uint32_t>(f[2], 16);
        auto device = parse_number<std::uint32_t>(f[3], 16);
        // One bad field drops this device only; the other lines still count.
        if (!type || !heap || !vendor || !device) continue;
        // The struct's order differs from the line's: the name comes first and the heap last.
        out.push_back(VulkanDevice{std::string(f[4]), *type, *vendor, *device, *heap});
    }
    return out;
}

// Runs the configured command and parses what it prints. A failed start, a time-out and a bad exit
// all give an empty list, the same answer as a machine without devices.
std::vector<VulkanDevice> ChildVulkanDeviceLister::list() {
    // Local to the call, so each return path closes the job.
    Job job;
    SpawnOptions options;
    options.argv = m_argv;
    options.stdin_mode = StdioMode::null;
    options.stdout_mode = StdioMode::capture;
    options.stderr_mode = StdioMode::null;
    auto child = job.spawn(options);
    if (!child) return {};
    UniqueFd out = child->take_stdout();
    // One deadline covers both the reading and the wait for the exit, so a child that drips output
    // cannot prolong the call.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeout_ms);
    std::string text;
    // A listing is a few lines; anything past this is not ours to keep.
    constexpr std::size_t kMaxOutput = 64 * 1024;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};  // the job's close kills the child
        pollfd p{out.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // 0 is the time-out and a negative value a real error; text read so far is dropped in both
        // cases.
        if (ready <= 0) return {};
        char buf[4096];
        const ssize_t n = ::read(out.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The end of the stream and a read error both leave the loop; the exit status below then
        // decides whether the text counts.
        if (n <= 0) break;
        // Reading goes on past the cap, so the child is not stuck on a full pipe and can still
        // exit. The test comes before the append, so the text can pass the cap by less than one
        // buffer: 65,535 + 4,096 = 69,631 bytes at most.
        if (text.size() < kMaxOutput) text.append(buf, static_cast<std::size_t>(n));
    }
    // A closed stdout does not mean that the child has exited, so the time left is worked out
    // again for the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped because the deadline may have passed since the last round, and a negative number
    // must not reach wait_for.
    auto status = child->wait_for(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    // Three layers: the wait failed, it gave no status, or the status is not 0. A complete listing
    // is dropped as well when the child then exits badly.
    if (!status || !*status || **status != 0) return {};
    return parse_vulkan_devices(text);
}

}  // namespace tulmo::platform
