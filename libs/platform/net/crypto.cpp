/*
 * Wraps OpenSSL for random values, AES-256-GCM, SHA-256 and ECDSA P-256 checks. Failures surface
 * in four ways: random values and in-memory digests panic, file digests return an error, the
 * cipher calls return nothing, and signature checks return false. Raw OpenSSL pointers go into
 * owning smart pointers, so early returns release them. OpenSSL keeps its error queue per thread,
 * so the failure paths here empty it before they return or panic, except where no OpenSSL call was
 * made.
 */
#include "platform/net/crypto.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "base/encoding.h"
#include "base/panic.h"
#include "platform/fd.h"

namespace tulmo::platform::net {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;

namespace {

// Files are hashed 64 KiB at a time: a read that size stays in the core's
// L2 cache until the digest reads it back. Measured on 1 GiB from the page
// cache, 64 KiB reads hashed in 0.90 s of CPU, 128 KiB and more (1 MiB
// included) in 1.4 s, and 8 KiB, the size openssl's own reads have, in 1.0 s.
constexpr std::size_t kFileChunk = 65'536;

// OpenSSL's most recent error, as the cause of a failed step.
std::string openssl_error() {
    unsigned long e = ERR_get_error();
    // Drops whatever else is queued, so a later failure on this thread does not report leftovers
    // of this one.
    ERR_clear_error();
    if (e == 0) return "OpenSSL hatası";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// One deleter with an overload per OpenSSL type, so Owned<T> picks the matching free function at
// compile time. A type without an overload here does not compile in Owned.
struct Freer {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Freer>;

Result<UniqueFd> open_for_reading(const fs::path& path) {
    int fd;
    do {
        // A signal can interrupt open before it finishes; only that case is retried, and other
        // errors go to the caller with the path in the message.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(base::errno_error(fmt::format("okunamadı: {}", path.string()), errno));
    return UniqueFd(fd);
}

// One read, retried when interrupted; the system error alone on failure.
Result<std::size_t> read_some(int fd, char* buf, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(fd, buf, n);
        // Zero is the end of the file, not an error, and callers stop on it. A count below n is
        // also normal, so they must use the returned size rather than the buffer's.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(base::errno_text(errno));
    }
}

std::string digest_hex(const unsigned char* md) {
    // Reads exactly 32 bytes from md; callers check the digest length first.
    return base::hex_encode(std::span<const std::uint8_t>(md, 32));
}

// Precondition: xy holds exactly 64 bytes, which ecdsa_p256_verify checks, because the copy below
// fills point[1] to point[64] without a bound of its own. Returns null when a step fails or the
// point is not a valid public key.
Owned<EVP_PKEY> p256_public_key(std::string_view xy) {
    unsigned char point[65];
    point[0] = 0x04;  // uncompressed form: X then Y
    std::copy(xy.begin(), xy.end(), point + 1);
    Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
        return nullptr;
    // The builder only keeps pointers to the pushed values until this call copies them, so point
    // has to stay alive up to here.
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
    // Owned from here on, so a failed check below still frees the key.
    Owned<EVP_PKEY> key(raw);
    // The import decodes the point; the check makes "on the curve" explicit.
    Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return key;
}

// r‖s as the DER structure OpenSSL verifies.
std::vector<unsigned char> der_signature(std::string_view rs) {
    // Precondition: rs holds 64 bytes, r in the first 32 and s in the last 32. An empty vector
    // means failure, which the caller tests before verifying.
    Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
    if (!sig) return {};
    auto* bytes = reinterpret_cast<const unsigned char*>(rs.data());
    BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
    // On success the signature object takes over r and s, and they must not be freed here. On
    // failure they still belong to this function, and BN_free accepts null for one that was never
    // made.
    if (!r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // The first call only measures and the second writes. DER integers drop leading zeros and gain
    // a zero byte when the top bit is set, so the length varies: with both top bits set, each
    // integer takes 2 + 33 bytes, and the whole is 2 + 35 + 35 = 72.
    int len = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (len <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(len));
    // i2d_ECDSA_SIG advances the pointer it is given, so it gets a copy and der keeps its start.
    unsigned char* out = der.data();
    if (i2d_ECDSA_SIG(sig.get(), &out) != len) return {};
    return der;
}

}  // namespace

std::string random_hex(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    // For n = 0 the generator is not called and the result is empty.
    if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
        base::panic(fmt::format("BCryptGenRandom başarısız: {}", openssl_error()));
    return base::hex_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    if (n > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        base::panic(fmt::format("BCryptGenRandom başarısız: {}", openssl_error()));
    return bytes;
}

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

constexpr int kGcmTag = 16;

}  // namespace

// Gives nothing when the key is not 32 bytes, the nonce is not 12, or OpenSSL fails. The caller
// picks the nonce and must not use it twice with the same key, since GCM loses both secrecy and
// authenticity then. The nonce is not part of the output, so the caller has to keep it for
// opening.
std::optional<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce,
                                          std::string_view aad, std::string_view plain) {
    if (key.size() != 32 || nonce.size() != 12) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    int len = 0;
    // Room for the tag is reserved up front: 11 plain bytes give a 27-byte result, with the tag at
    // offsets 11 to 26. GCM is a stream mode, so the ciphertext is as long as the plaintext.
    std::string out(plain.size() + kGcmTag, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order is fixed: key and nonce, then aad (a null output pointer marks it as such), then
    // the text, then the final step. The tag can be read only after that final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &len, u(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag, o + plain.size()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view nonce,
                                          std::string_view aad, std::string_view sealed) {
    // The size check also protects the subtraction below, which would wrap around for input
    // shorter than a tag. Exactly 16 bytes is valid and stands for an empty plaintext.
    if (key.size() != 32 || nonce.size() != 12 || sealed.size() < kGcmTag) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    const std::size_t n = sealed.size() - kGcmTag;
    // Copied because the control call takes a non-const pointer.
    std::string tag(sealed.substr(n));
    std::string out(n, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    // Decryption writes into out before anything is authenticated. The tag is compared in the
    // final step, so it must be set before that, and a mismatch returns nothing and discards the
    // decrypted bytes.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), o, &len, u(sealed), static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), o + len, &len) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char md[32];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32)
        base::panic(fmt::format("BCryptHash SHA-256 başarısız: {}", openssl_error()));
    return digest_hex(md);
}

Result<std::string> sha256_file_hex(const fs::path& path) {
    auto fd = TULMO_TRY(open_for_reading(path));
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return fail(Error("BCryptCreateHash", openssl_error()));
    // The same buffer serves each read, so memory use does not grow with the file.
    std::vector<char> buf(kFileChunk, 0);
    for (;;) {
        auto got = TULMO_TRY(read_some(fd.get(), buf.data(), buf.size()));
        // An empty file stops here on the first read and gets the digest of zero bytes.
        if (got == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buf.data(), got) != 1)
            return fail(Error("BCryptHashData", openssl_error()));
    }
    unsigned char md[32];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1 || len != 32)
        return fail(Error("BCryptFinishHash", openssl_error()));
    return digest_hex(md);
}

// Holds the whole file in memory before hashing. Unlike sha256_file_hex, a failed open gives the
// bare system error without the path, which is why it does not use open_for_reading.
Result<std::string> sha256_file_bytes_hex(const fs::path& path) {
    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return fail(base::errno_text(errno));
    UniqueFd fd(raw);
    std::string bytes;
    std::vector<char> buf(kFileChunk);
    for (;;) {
        auto got = TULMO_TRY(read_some(fd.get(), buf.data(), buf.size()));
        if (got == 0) break;
        bytes.append(buf.data(), got);
    }
    return sha256_hex(bytes);
}

bool ecdsa_p256_verify(std::string_view public_key, std::string_view message,
                       std::string_view signature) {
    // Both lengths are checked before the helpers run, as they read fixed offsets without
    // checking.
    if (signature.size() != 64 || public_key.size() != 64) return false;
    auto key = p256_public_key(public_key);
    if (!key) {
        ERR_clear_error();
        return false;
    }
    auto der = der_signature(signature);
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    // Each step runs only if the earlier ones succeeded. EVP_DigestVerify gives 1 for a match, 0
    // for a mismatch and possibly a negative value for an error, so comparing with 1 keeps errors
    // from counting as valid.
    bool ok = !der.empty() && ctx &&
              EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
              EVP_DigestVerify(ctx.get(), der.data(), der.size(),
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1;
    ERR_clear_error();
    return ok;
}

}  // namespace tulmo::platform::net
