/*
 * Checks the crypto functions against outside references and against altered input. File digests
 * are compared with each other and with the sha256sum command, and signatures come from the
 * openssl command through a test key helper. The refusal cases mostly change one input at a time
 * from a set that was just accepted, so a refusal can be traced to that change. Files live in a
 * temporary folder made per test.
 */
#include "platform/net/crypto.h"

#include <cstdio>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "platform/testing/fake_maker.h"
#include "platform/testing/test_support.h"

namespace tulmo::platform::net {
namespace {

using platform::testing::TempDir;

// Standard output of a shell command line (tests only: fixed arguments).
std::string shell_output(const std::string& cmd) {
    // A command that cannot be started gives an empty string, and the exit status is ignored, so a
    // missing tool shows up as a mismatch in the caller's comparison.
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(RandomHex, LowercaseDigitsThatDiffer) {
    std::set<std::string> seen;
    // Four draws of 64 random bits each: an accidental repeat is too unlikely to make the test
    // flaky.
    for (int i = 0; i < 4; ++i) {
        auto h = random_hex(8);
        ASSERT_EQ(h.size(), 16u);
        EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
        seen.insert(h);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(random_hex(0), "");
    EXPECT_EQ(random_hex(3).size(), 6u);
}

TEST(FileDigests, AgreeWithEachOtherAndWithSha256sum) {
    TempDir dir;
    const std::size_t mib = 1'048'576;
    // 1 MiB is exactly 16 reads of 65,536 bytes. The sizes around it cover a last read that is one
    // byte short, one that is full, and a single byte left over; zero covers a loop that never
    // hashes anything.
    for (std::size_t size : {std::size_t(0), mib - 1, mib, mib + 1, 3 * mib}) {
        auto path = dir / ("f" + std::to_string(size));
        std::string bytes(size, '\0');
        // The pattern repeats every 1,792 bytes (7 × 256), which does not divide 65,536.
        // Neighbouring chunks therefore differ, and a swapped or repeated chunk would change the
        // digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 7) & 0xFF);
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // they are hashed.
        std::ofstream(path, std::ios::binary) << bytes;
        auto a = sha256_file_hex(path);
        auto b = sha256_file_bytes_hex(path);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b) << size;
        // sha256sum prints the digest before the file name, so the first 64 characters are the
        // digest.
        EXPECT_EQ(*a, shell_output("sha256sum " + path.string()).substr(0, 64)) << size;
        if (size == 0) {
            EXPECT_EQ(*a, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        }
    }
}

TEST(FileDigests, Failures) {
    TempDir dir;
    auto missing = dir / "missing";
    auto a = sha256_file_hex(missing);
    ASSERT_FALSE(a);
    // The message holds the path and the system error sits among the causes; the whole-file
    // variant below has the system error as its message.
    EXPECT_EQ(a.error().message(), "okunamadı: " + missing.string());
    EXPECT_FALSE(a.error().causes().empty());
    auto b = sha256_file_bytes_hex(missing);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "No such file or directory");
    // A folder opens but cannot be read: the read error alone.
    auto c = sha256_file_hex(dir.path());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), "Is a directory");
}

TEST(EcdsaP256Verify, OpensslSignatureAndRefusals) {
    TempDir dir;
    const std::string message = "{\"models\":[]}";
    // Made with the openssl command: its DER signature turned into r‖s.
    auto key = platform::testing::SigningKey::make(dir.path());
    ASSERT_TRUE(key);
    struct {
        std::string public_key, signature;
    } s{key->public_key, key->sign(message)};
    ASSERT_EQ(s.signature.size(), 64u);
    EXPECT_TRUE(ecdsa_p256_verify(s.public_key, message, s.signature));
    EXPECT_EQ(key->public_hex.size(), 128u);

    EXPECT_FALSE(ecdsa_p256_verify(s.public_key, message + "x", s.signature));
    EXPECT_FALSE(ecdsa_p256_verify(s.public_key, message, s.signature.substr(0, 63)));
    EXPECT_FALSE(ecdsa_p256_verify(s.public_key, message, s.signature + "x"));
    auto off_curve = s.public_key;
    // Byte 63 is the last byte of Y, so X stays valid and only the curve equation fails.
    off_curve[63] = char(off_curve[63] ^ 1);  // Y no longer matches X
    EXPECT_FALSE(ecdsa_p256_verify(off_curve, message, s.signature));
    EXPECT_FALSE(ecdsa_p256_verify(std::string(64, '\0'), message, s.signature));
    auto flipped = s.signature;
    // Byte 10 lies in r; the length stays 64, so the refusal comes from the verification itself,
    // not the size check.
    flipped[10] = char(flipped[10] ^ 0x40);
    EXPECT_FALSE(ecdsa_p256_verify(s.public_key, message, flipped));
}

TEST(Aes256Gcm, OpensOnlyWithTheSameKeyNonceAndData) {
    const std::string key = random_bytes(32);
    const std::string nonce = random_bytes(12);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(random_bytes(32), key);
    auto sealed = aes256gcm_seal(key, nonce, "hdr", "gizli metin");
    ASSERT_TRUE(sealed);
    // GCM adds no padding: 11 bytes of text and 16 of tag make 27.
    EXPECT_EQ(sealed->size(), std::string("gizli metin").size() + 16);
    EXPECT_EQ(sealed->find("gizli"), std::string::npos);
    EXPECT_EQ(aes256gcm_open(key, nonce, "hdr", *sealed), "gizli metin");
    EXPECT_FALSE(aes256gcm_open(random_bytes(32), nonce, "hdr", *sealed));
    EXPECT_FALSE(aes256gcm_open(key, random_bytes(12), "hdr", *sealed));
    EXPECT_FALSE(aes256gcm_open(key, nonce, "hdx", *sealed));
    auto tampered = *sealed;
    // Byte 0 is ciphertext, not tag, so this shows that the tag covers the text.
    tampered[0] = char(tampered[0] ^ 1);
    EXPECT_FALSE(aes256gcm_open(key, nonce, "hdr", tampered));
    // One byte shorter than a tag, so it is refused before any decryption.
    EXPECT_FALSE(aes256gcm_open(key, nonce, "hdr", sealed->substr(0, 15)));
    EXPECT_FALSE(aes256gcm_seal(key.substr(1), nonce, "", "x"));
    EXPECT_EQ(aes256gcm_open(key, nonce, "", *aes256gcm_seal(key, nonce, "", "")), "");
}

}  // namespace
}  // namespace tulmo::platform::net
