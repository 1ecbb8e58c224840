// The decoder child's parent side: a private folder, the jailed child, the
// wait with its time-out, the output file, and the clean-up.

#include <chrono>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/folders.h"
#include "engine/mf_child.h"
#include "engine/mf_child_internal.h"
#include "platform/net/crypto.h"

namespace tulmo::engine {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;

namespace {

// The parent looks at its child every 15 ms: a quick child costs at most
// that much extra latency.
constexpr auto kPollPause = std::chrono::milliseconds(15);

// Removes the call's folder with everything in it on every way out.
struct FolderGuard {
    fs::path dir;
    ~FolderGuard() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::int64_t timeout_ms() {
#ifdef TULMO_TEST_HOOKS
    if (auto v = base::env_var("TULMO_MF_TIMEOUT_MS")) {
        try {
            return std::stoll(*v);
        } catch (...) {
        }
    }
#endif
    return kMfTimeoutMs;
}

}  // namespace

fs::path mf_child_executable() {
#ifdef TULMO_TEST_HOOKS
    // Unit tests run inside test executables that are no decoder child; they
    // point here at the built tulmo-core.
    if (auto v = base::env_var("TULMO_MF_DECODER_EXE"); v && !v->empty()) return *v;
    if (auto b = base::env_var("TULMO_BUILD_DIR"); b && !b->empty())
        return fs::path(*b) / "bin" / "tulmo-core";
#endif
    return "/proc/self/exe";
}

Result<DecodedAudio> decode_with_media_foundation(const fs::path& path,
                                                  const DecodeLimits& limits) {
    fs::path root = TULMO_TRY(base::user_temp_dir());
    fs::path dir = root / ("tulmo-mf-" + platform::net::random_hex(8));
    TULMO_CHECK(base::ensure_private_dir(dir));
    FolderGuard guard{dir};
    fs::path out = dir / "out.bin";

    std::error_code ec;
    fs::path input = fs::absolute(path, ec);
    if (ec) return fail(Error(ec.message()));

    ChildProcess child = TULMO_TRY(start_mf_child(mf_child_executable(), input, out));
    const std::int64_t started = base::now_ms();
    const std::int64_t limit = timeout_ms();
    std::optional<int> code;
    for (;;) {
        code = TULMO_TRY(child.poll());
        if (code) break;
        if (base::now_ms() - started > limit) {
            child.kill();
            return fail("çözücü süreci zaman aşımına uğradı");
        }
        std::this_thread::sleep_for(kPollPause);
    }
    child.close();
    // Codes of 2 and more, taken as unsigned: a signal shows as its negative
    // number, like a crash status on Windows.
    if (static_cast<std::uint32_t>(*code) >= 2) return fail("çözücü süreci çöktü (kod {})", *code);
    return read_mf_output(out, static_cast<std::uint32_t>(*code), limits);
}

}  // namespace tulmo::engine
