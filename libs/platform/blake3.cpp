#include "platform/blake3.h"

#include <vector>

#include <blake3.h>

#include "platform/file.h"

namespace tulmo::platform {

struct Blake3Hasher::State {
    blake3_hasher hasher;
};

namespace {

// The C library finds the CPU's SIMD features on first use and keeps them in
// a plain global: two threads hashing for the first time at once would race
// on it. The first hash of the process runs here once, under the static's
// guard, before any hasher is handed out (4 KiB reaches both the one-block
// and the many-chunk paths that read it).
void detect_cpu_features_once() {
    static const bool detected = [] {
        static const std::uint8_t block[4096] = {};
        blake3_hasher h;
        blake3_hasher_init(&h);
        blake3_hasher_update(&h, block, sizeof block);
        std::uint8_t out[BLAKE3_OUT_LEN];
        blake3_hasher_finalize(&h, out, sizeof out);
        return true;
    }();
    (void)detected;
}

}  // namespace

Blake3Hasher::Blake3Hasher() : m_state(std::make_unique<State>()) {
    detect_cpu_features_once();
    blake3_hasher_init(&m_state->hasher);
}

Blake3Hasher::~Blake3Hasher() = default;

void Blake3Hasher::update(std::span<const std::uint8_t> bytes) {
    blake3_hasher_update(&m_state->hasher, bytes.data(), bytes.size());
}

std::string Blake3Hasher::finish_hex() const {
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&m_state->hasher, out, sizeof out);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof out);
    for (std::uint8_t b : out) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

std::string blake3_hex(std::span<const std::uint8_t> bytes) {
    Blake3Hasher h;
    h.update(bytes);
    return h.finish_hex();
}

base::Result<std::string> hash_file_blake3(const std::filesystem::path& path) {
    auto read_error = [&](int err) {
        return base::fail(base::errno_error("okunamadı: " + path.string(), err));
    };
    auto file = File::open_read(path);
    if (!file) return read_error(file.error());
    Blake3Hasher h;
    // 64 KiB blocks: enough for the SIMD kernels to work on whole chunk groups
    // while keeping the memory of a hash small and fixed.
    std::vector<std::uint8_t> block(64 * 1024);
    for (;;) {
        auto n = file->read(block);
        if (!n) return read_error(n.error());
        if (*n == 0) break;
        h.update(std::span(block.data(), *n));
    }
    return h.finish_hex();
}

}  // namespace tulmo::platform
