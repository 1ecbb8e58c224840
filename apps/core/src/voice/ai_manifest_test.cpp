/*
 * Exercises the manifest code from JSON text up to the process-wide cache. Reading and writing are
 * tested without a key; the ManifestRules tests draw a signing key, a models folder and a fake
 * service from AiModelFixture. Names and sizes under test are signed as they stand, so a refusal
 * comes from the field rule and not from a stale signature. The cache is tested once on a
 * hand-moved clock and once in real time.
 */
#include "voice/ai_manifest.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "voice/testing/ai_model_fixture.h"

namespace tulmo::core {
namespace {

using testing::AiModelFixture;

TEST(ModelManifestJson, FormsThatReadAndFormsThatDoNot) {
    const std::string digest(64, 'a');
    // Unsorted keys, an unknown nested key and outer white space are all accepted in the object
    // form.
    auto obj = read_model_manifest(R"( {"sig":"QUJD","size":5,"extra":[1,{"x":2}],"sha256":")" +
                                   digest + R"(","file":"tulmo-ses-a.safetensors"} )");
    ASSERT_TRUE(obj) << obj.error().text();
    EXPECT_EQ(*obj, (ModelManifest{"tulmo-ses-a.safetensors", digest, 5, "QUJD"}));
    auto arr = read_model_manifest(R"(["tulmo-ses-a.safetensors",")" + digest + R"(",5,"QUJD"])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, *obj);
    // 2^64−1 is the largest size that reads, and the list below refuses 2^64. "f" and "d" show
    // that reading does not apply the name and digest rules.
    auto big = read_model_manifest(R"(["f","d",18446744073709551615,"s"])");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size, 18446744073709551615ull);

    // Each entry departs from a readable form in one respect, so a failure printed with its text
    // points at the rule that was lost.
    for (const char* bad : {
             R"({"file":"f","file":"g","sha256":"d","size":1,"sig":"s"})",  // repeated key
             R"({"file":"f","sha256":"d","size":"1","sig":"s"})",           // size as text
             R"({"file":"f","sha256":"d","size":1.5,"sig":"s"})",           // fraction
             R"({"file":"f","sha256":"d","size":1.0,"sig":"s"})",
             R"({"file":"f","sha256":"d","size":-1,"sig":"s"})",
             R"({"file":"f","sha256":"d","size":-0,"sig":"s"})",
             R"({"file":"f","sha256":"d","size":18446744073709551616,"sig":"s"})",
             R"({"file":"f","sha256":"d","size":1,"sig":"s"} x)",  // text after the value
             R"({"file":"f","sha256":"d","size":1})",              // missing key
             R"({"file":1,"sha256":"d","size":1,"sig":"s"})",
             R"(["f","d",1])",
             R"(["f","d",1,"s","t"])",
             R"("f")",
         }) {
        EXPECT_FALSE(read_model_manifest(bad)) << bad;
    }
}

TEST(ModelManifestJson, WrittenCompactInFixedOrderAsReceived) {
    // The upper-case digest and the quote in sig are there to show two things: the written form
    // keeps the letter case and escapes the quote, while the signed text has the digest in lower
    // case.
    ModelManifest m{"tulmo-ses-a.safetensors", std::string(64, 'A'), 268435456, "QU\"JD=="};
    EXPECT_EQ(write_model_manifest(m), R"({"file":"tulmo-ses-a.safetensors","sha256":")" +
                                           std::string(64, 'A') +
                                           R"(","size":268435456,"sig":"QU\"JD=="})");
    EXPECT_EQ(*read_model_manifest(write_model_manifest(m)), m);
    EXPECT_EQ(manifest_signed_text(m), "tulmo-voice-model/v1\ntulmo-ses-a.safetensors\n" +
                                           std::string(64, 'a') + "\n268435456");
}

TEST(ModelManifestRules, WithoutAKeyNothingVerifies) {
    ::unsetenv("TULMO_TEST_OVERRIDES");
    // The fields all pass their rules, and the 88 characters of sig decode to 64 bytes, so
    // verification gets as far as asking for the key.
    ModelManifest m{"tulmo-ses-a.safetensors", std::string(64, 'a'), 5,
                    std::string(86, 'A') + "=="};
    EXPECT_FALSE(verify_model_manifest(m));
}

class ManifestRules : public AiModelFixture {};

TEST_F(ManifestRules, TableOfFieldRules) {
    const std::string bytes = "model bytes";
    // This name has nothing between prefix and suffix: 10 + 12 = 22 bytes, the least allowed.
    auto good = sign("tulmo-ses-.safetensors", bytes);
    EXPECT_TRUE(verify_model_manifest(good));

    struct Case {
        const char* what;
        std::string file;
        bool ok;
    };
    // The long names count 10 + 42 + 12 = 64 and 10 + 43 + 12 = 65. The "prefix" and "suffix"
    // names have 23 and 22 bytes, enough for the minimum length, so it is the prefix and suffix
    // checks that refuse them. "two dots" uses allowed characters only and falls to the search for
    // "..".
    std::vector<Case> names = {
        {"shortest", "tulmo-ses-.safetensors", true},
        {"plain", "tulmo-ses-v2-1.0.safetensors", true},
        {"64 bytes", "tulmo-ses-" + std::string(42, 'a') + ".safetensors", true},
        {"65 bytes", "tulmo-ses-" + std::string(43, 'a') + ".safetensors", false},
        {"upper case", "tulmo-ses-A.safetensors", false},
        {"underscore", "tulmo-ses-a_b.safetensors", false},
        {"space", "tulmo-ses-a b.safetensors", false},
        {"two dots", "tulmo-ses-a..b.safetensors", false},
        {"slash", "tulmo-ses-a/b.safetensors", false},
        {"prefix", "tulmo-se-ab.safetensors", false},
        {"suffix", "tulmo-ses-a.safetensor", false},
    };
    for (const auto& c : names) {
        // Signing each name anew keeps the signature right, which leaves the name as the one
        // reason for a refusal.
        auto m = sign(c.file, bytes);
        EXPECT_EQ(verify_model_manifest(m), c.ok) << c.what;
    }

    // Upper-case digest: accepted, signed over the lower-case form.
    auto upper = good;
    // The signature is left as it was: the signed text lowers the digest, so it comes out the
    // same.
    for (char& ch : upper.sha256) ch = char(std::toupper(ch));
    EXPECT_TRUE(verify_model_manifest(upper));
    auto bad_digest = good;
    // Neither this digest nor the 63-digit one below is signed again; the digest rule refuses them
    // before the signature is looked at.
    bad_digest.sha256[3] = 'g';
    EXPECT_FALSE(verify_model_manifest(bad_digest));
    bad_digest.sha256 = good.sha256.substr(1);
    EXPECT_FALSE(verify_model_manifest(bad_digest));

    // Signature text: '=' anywhere is skipped; a line break fails; 63 or 65 bytes fail.
    auto s = good;
    // 64 signature bytes make 86 base64 characters and "==", and the loop strips that padding.
    std::string bare = good.sig;
    while (!bare.empty() && bare.back() == '=') bare.pop_back();
    s.sig = bare;
    EXPECT_TRUE(verify_model_manifest(s));
    s.sig = bare.substr(0, 10) + "=" + bare.substr(10) + "==";
    EXPECT_TRUE(verify_model_manifest(s));
    s.sig = bare.substr(0, 10) + "\n" + bare.substr(10);
    EXPECT_FALSE(verify_model_manifest(s));
    const std::string raw = m_key.sign(manifest_signed_text(good));
    // The base64 is sound in both cases and only the decoded length is wrong, one byte short and
    // then one byte over.
    s.sig = testing::base64_encode(raw.substr(0, 63));
    EXPECT_FALSE(verify_model_manifest(s));
    s.sig = testing::base64_encode(raw + "x");
    EXPECT_FALSE(verify_model_manifest(s));
    s = good;
    s.file = "tulmo-ses-b.safetensors";  // signed for another name
    EXPECT_FALSE(verify_model_manifest(s));

    // Size bounds (each signed for its own size).
    for (auto [size, ok] : std::vector<std::pair<std::uint64_t, bool>>{
             {0, false}, {1, true}, {268435456, true}, {268435457, false}}) {
        // The digest of other bytes will do, since verify_model_manifest sees only the fields and
        // never the model itself.
        ModelManifest m{"tulmo-ses-a.safetensors", good.sha256, size, {}};
        // The signature is made last because it covers the size. Sizes 0 and 268435457 are thus
        // properly signed and fail on the range alone.
        m.sig = sign_b64(m);
        EXPECT_EQ(verify_model_manifest(m), ok) << size;
    }
}

TEST_F(ManifestRules, InstalledCopyNeedsTheModelAtItsSize) {
    EXPECT_FALSE(read_local_model_manifest());
    const std::string bytes(1000, 'm');
    auto m = sign("tulmo-ses-a.safetensors", bytes);
    for (char& ch : m.sha256) ch = char(std::toupper(ch));
    m.sig = sign_b64(m);
    install(m, bytes);
    auto got = read_local_model_manifest();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, m);  // the digest keeps its letter case

    // The manifest stays valid while the model is rewritten with 999 and then 1001 bytes, so the
    // exact length comparison is what refuses it.
    for (std::size_t n : {bytes.size() - 1, bytes.size() + 1}) {
        std::ofstream(models() / m.file, std::ios::binary) << std::string(n, 'm');
        EXPECT_FALSE(read_local_model_manifest()) << n;
    }
    std::filesystem::remove(models() / m.file);
    EXPECT_FALSE(read_local_model_manifest());

    // Puts a good pair back, so the two failures below can come only from the manifest.
    install(m, bytes);
    auto bad = m;
    // A genuine signature, but made for the "b" name and placed on a manifest that names "a".
    bad.sig = sign_b64(sign("tulmo-ses-b.safetensors", bytes));
    std::ofstream(models() / kInstalledManifestName) << write_model_manifest(bad);
    EXPECT_FALSE(read_local_model_manifest());
    std::ofstream(models() / kInstalledManifestName) << "{";
    EXPECT_FALSE(read_local_model_manifest());
}

TEST_F(ManifestRules, PublishedCopyCapAndStatus) {
    auto m = publish("tulmo-ses-a.safetensors", "abc");
    // This call goes past the cache, so every change to the fake service shows at once.
    auto got = request_published_manifest();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, m);
    auto logged = fake().wait_requests(1);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().path, "/tools/tulmo-ses-v2.json");

    // White space pads the body to exactly the cap, then one byte past it.
    auto text = write_model_manifest(m);
    // White space after the object does not alter what is read, only the length. The cap is
    // inclusive: 16384 bytes pass and 16385 do not.
    fake().serve("tulmo-ses-v2.json", text + std::string(16384 - text.size(), ' '));
    EXPECT_TRUE(request_published_manifest());
    fake().serve("tulmo-ses-v2.json", text + std::string(16385 - text.size(), ' '));
    EXPECT_FALSE(request_published_manifest());

    fake().serve("tulmo-ses-v2.json", text);
    // The body is still the good manifest, so the status alone causes the refusal.
    fake().scenario("/tools/tulmo-ses-v2.json", {{"status", 500}});
    EXPECT_FALSE(request_published_manifest());
    // Lifts the forced status, which would otherwise hide the reason the next case fails.
    fake().scenario("/tools/tulmo-ses-v2.json", nlohmann::json::object());
    auto forged = m;
    // "abc" has 3 bytes; claiming 4 under the old signature changes the signed text.
    forged.size = 4;
    fake().serve("tulmo-ses-v2.json", write_model_manifest(forged));
    EXPECT_FALSE(request_published_manifest());
    std::filesystem::remove(fake().tools_dir() / "tulmo-ses-v2.json");
    EXPECT_FALSE(request_published_manifest());
}

TEST_F(ManifestRules, CacheLifetimesOnAnInjectedClock) {
    using namespace std::chrono_literals;
    auto t = std::chrono::steady_clock::time_point(1000s);
    // The clock reads t by reference, so moving t moves the cache's time without sleeping.
    PublishedManifestCache cache([&] { return t; }, 3600s, 120s);
    auto count = [&] { return fake().wait_requests(0, 0).size(); };

    // None is remembered for 120 s.
    EXPECT_FALSE(cache.fetch());
    ASSERT_EQ(fake().wait_requests(1).size(), 1u);
    // The entry dates from 1000 s. At 1119 s its age is 119, below 120, and no request goes out.
    t += 119s;
    EXPECT_FALSE(cache.fetch());
    EXPECT_EQ(count(), 1u);
    auto m = publish("tulmo-ses-a.safetensors", "abc");
    // At 1120 s the age is exactly 120, which is no longer below the lifetime, so the manifest
    // just published is found.
    t += 1s;
    EXPECT_EQ(cache.fetch(), m);
    ASSERT_EQ(fake().wait_requests(2).size(), 2u);

    // A manifest for 3600 s, even though the service changed it.
    auto entry_time = t;
    publish("tulmo-ses-b.safetensors", "abcd");
    // The entry now dates from 1120 s; at 4719 s its age is 3599 and the old manifest is still
    // returned.
    t += 3599s;
    EXPECT_EQ(cache.fetch(), m);
    t = entry_time - 5000s;  // earlier than the entry: no time has passed
    EXPECT_EQ(cache.fetch(), m);
    EXPECT_EQ(count(), 2u);
    // 4720 s makes the age 3600, which ends the entry and sends the third request.
    t = entry_time + 3600s;
    auto fresh = cache.fetch();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->file, "tulmo-ses-b.safetensors");
    EXPECT_EQ(fake().wait_requests(3).size(), 3u);
}

// The test override shortens the process-wide cache's lifetimes.
TEST_F(ManifestRules, OverriddenLifetimesOfTheProcessCache) {
    // Must be written before the first fetch in this process, because the cache takes its
    // lifetimes when it is created.
    std::ofstream(fake().dir() / "overrides.json") << nlohmann::json{
        {"tools_base", fake().url("/tools/")},
        {"update_public_key", m_key.public_hex},
        {"manifest_cache_s", {{"found", 1}, {"none", 0}}}}.dump();
    EXPECT_FALSE(fetch_model_manifest());
    EXPECT_FALSE(fetch_model_manifest());  // none lives 0 s: asked again
    EXPECT_EQ(fake().wait_requests(2).size(), 2u);
    // The two failures left nothing that lasts, so the new manifest is seen without a wait.
    auto a = publish("tulmo-ses-a.safetensors", "abc");
    EXPECT_EQ(fetch_model_manifest(), a);
    publish("tulmo-ses-b.safetensors", "abcd");
    EXPECT_EQ(fetch_model_manifest(), a);
    // The real clock is in use here. 1100 ms floors to 1 s, which is not below the 1 s lifetime,
    // so the next fetch asks again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto b = fetch_model_manifest();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->file, "tulmo-ses-b.safetensors");
}

TEST(PublishedManifest, NothingSentWithoutAService) {
    ::unsetenv("TULMO_TEST_OVERRIDES");
    // Without a tools base or a key, request_published_manifest returns none before it builds a
    // request.
    EXPECT_FALSE(fetch_model_manifest());
}

}  // namespace
}  // namespace tulmo::core
