#include "vc/model_file.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "vc/testing/model_gen.h"

namespace tulmo::vc {
namespace {

std::string with_length(std::uint64_t n, std::string_view rest) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + std::string(rest);
}

// A file whose header is `header` and whose data area is `data`.
std::string file_of(std::string_view header, std::string_view data = {}) {
    return with_length(header.size(), std::string(header) + std::string(data));
}

std::string error_of(std::string_view bytes) {
    auto r = parse_model_header(bytes);
    return r ? std::string("ok") : r.error().text();
}

std::string f32_bytes(std::initializer_list<float> v) {
    std::string s;
    for (float f : v) s.append(reinterpret_cast<const char*>(&f), 4);
    return s;
}

TEST(ModelFile, HeaderFramingAndErrors) {
    EXPECT_EQ(error_of("1234567"), "model dosyası kısa");
    EXPECT_EQ(error_of(with_length(0, "")), "model başlığı JSON değil: nesne değil");
    auto empty = parse_model_header(file_of("{}"));
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->tensors.empty());
    EXPECT_TRUE(empty->metadata.empty());
    // N = L − 8 accepted, N = L − 7 not.
    EXPECT_EQ(error_of(with_length(2, "{}")), "ok");
    EXPECT_EQ(error_of(with_length(3, "{}")), "model başlığı bozuk");
    EXPECT_EQ(error_of(with_length(~0ull, "{}")), "model başlığı bozuk");
    const std::string bad = error_of(file_of("{\"a\xff\":1}"));
    EXPECT_TRUE(bad.starts_with("model başlığı UTF-8 değil: ")) << bad;
}

TEST(ModelFile, TensorEntryErrorsInOrder) {
    const std::string d8 = f32_bytes({1, 2});
    struct Case {
        const char* entry;
        const char* want;
    } cases[] = {
        {R"({"shape":[1],"data_offsets":[0,4]})", "dtype yok"},
        {R"({"dtype":"F32","data_offsets":[0,4]})", "shape yok"},
        {R"({"dtype":"F32","shape":[1]})", "data_offsets yok"},
        {R"({"dtype":"F32","shape":[1],"data_offsets":[8,4]})", "t: aralık bozuk"},
        {R"({"dtype":"F32","shape":[1],"data_offsets":[0,4,8]})", "t: aralık bozuk"},
        {R"({"dtype":"F32","shape":[1],"data_offsets":[0,12]})", "t: aralık bozuk"},
        {R"({"dtype":"BF16","shape":[1],"data_offsets":[0,4]})", "t: desteklenmeyen tür BF16"},
        {R"({"dtype":"F32","shape":[2],"data_offsets":[0,4]})", "t: boyut tutmuyor"},
        // 2^32 · 2^32 elements wrap to 0 in 64 bits: must not match an empty range.
        {R"({"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]})",
         "t: boyut tutmuyor"},
        {R"({"dtype":"F16","shape":[4611686018427387904],"data_offsets":[0,0]})",
         "t: boyut tutmuyor"},
        {R"({"dtype":"F32","shape":[1,],"data_offsets":[0,4]})", "sayı boş"},
        {R"({"dtype":"F32","shape":[-1],"data_offsets":[0,4]})", "sayıda geçersiz rakam"},
        {R"({"dtype":"F32","shape":[1 2],"data_offsets":[0,4]})", "sayıda geçersiz rakam"},
        {R"({"dtype":"F32","shape":[18446744073709551616],"data_offsets":[0,4]})",
         "sayı çok büyük"},
        {R"({"dtype":"F32","shape":1,"data_offsets":[0,4]})", "dizi değil: 1"},
        {R"({"dtype":"F32","shape":[ 2 ],"data_offsets":[0,8]})", "ok"},
        {R"({"dtype":"F32","shape":[+2],"data_offsets":[0,8]})", "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(file_of(std::string("{\"t\":") + c.entry + "}", d8)), c.want) << c.entry;
}

TEST(ModelFile, ShapesCommasDuplicatesAndValues) {
    const std::string data = f32_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    auto w = parse_model_header(
        file_of(R"({"a":{"dtype":"F32","shape":[ 3 , 4 ],"data_offsets":[0,48]},,,)"
                R"("s":{"dtype":"F32","shape":[],"data_offsets":[4,8]})"
                R"("z":{"dtype":"F32","shape":[0],"data_offsets":[5,5]},)"
                R"("d":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},)"
                R"("d":{"dtype":"F32","shape":[1],"data_offsets":[48,52],"extra":[1,{"x":"}"}]}})",
                data));
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(w->tensors.at("a").shape, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(w->tensors.at("a").data[11], 12.0f);
    EXPECT_EQ(w->tensors.at("s").shape.size(), 0u);
    EXPECT_EQ(w->tensors.at("s").data, std::vector<float>{2.0f});
    EXPECT_TRUE(w->tensors.at("z").data.empty());
    EXPECT_EQ(w->tensors.at("d").data, std::vector<float>{13.0f});  // the later one wins
}

TEST(ModelFile, MetadataUnquoting) {
    auto w = parse_model_header(
        file_of(R"({"__metadata__":{"q":"a\"b\\c","u":"\u0041","n": 12 ,"arr":[1, "x"],)"
                R"("o":{"k":true},"q":"later"}})"));
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(w->metadata.at("q"), "later");
    EXPECT_EQ(w->metadata.at("u"), "\\u0041");
    EXPECT_EQ(w->metadata.at("n"), "12");
    EXPECT_EQ(w->metadata.at("arr"), "[1, \"x\"]");
    EXPECT_EQ(w->metadata.at("o"), "{\"k\":true}");
    EXPECT_EQ(unquote_json_text(R"( "a\"b\\c" )"), "a\"b\\c");
    EXPECT_EQ(unquote_json_text("\xc2\xa0\"x\"\xe3\x80\x80"), "x");  // Unicode white space
}

TEST(ModelFile, JsonReaderErrors) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"", "nesne değil"},
        {"  [", "nesne değil"},
        {"{", "anahtar bekleniyordu"},
        {"{1:2}", "anahtar bekleniyordu"},
        {"{\"a\"", "':' bekleniyordu"},
        {"{\"a\" 1}", "':' bekleniyordu"},
        {"{\"a\":", "beklenmedik son"},
        {"{\"a\":\"x", "dize kapanmadı"},
        {"{\"a\":[1,{", "parantez kapanmadı"},
        {"{\"a", "dize kapanmadı"},
    };
    for (const auto& c : cases) {
        auto r = read_json_object(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.want) << c.text;
    }
    auto none = read_json_object("{\"a\":\"x\"\"b\":2} trailing");
    ASSERT_TRUE(none);
    ASSERT_EQ(none->size(), 2u);
    EXPECT_EQ((*none)[1].first, "b");
    EXPECT_EQ(*skip_json_value("[1,\"]\",{}] x", 0), 10u);
    EXPECT_EQ(*skip_json_value("abc,", 0), 3u);
    EXPECT_EQ(*skip_json_value(",", 0), 0u);  // an empty bare value
}

TEST(ModelFile, WidensBinary16Exactly) {
    EXPECT_EQ(widen_f16(0x3C00), 1.0f);
    const float nz = widen_f16(0x8000);
    EXPECT_EQ(nz, 0.0f);
    EXPECT_TRUE(std::signbit(nz));
    EXPECT_EQ(widen_f16(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(widen_f16(0x7C00), INFINITY);
    const float qnan = widen_f16(0x7E00);
    std::uint32_t bits;
    std::memcpy(&bits, &qnan, 4);
    EXPECT_TRUE(std::isnan(qnan));
    EXPECT_TRUE(bits & 0x00400000u);  // quiet
    // Every non-NaN pattern against the compiler's own binary16 conversion.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        _Float16 f;
        const auto h16 = static_cast<std::uint16_t>(h);
        std::memcpy(&f, &h16, 2);
        const float want = static_cast<float>(f);
        if (std::isnan(want)) continue;
        const float got = widen_f16(h16);
        ASSERT_EQ(std::memcmp(&got, &want, 4), 0) << std::hex << h;
    }
}

TEST(ModelFile, F16TensorsWiden) {
    testing::SafetensorsWriter w;
    w.add("h", {2, 2}, {1.0f, -2.0f, 0.5f, 65504.0f});
    auto m = parse_model_header(w.bytes(true));
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->tensors.at("h").data, (std::vector<float>{1.0f, -2.0f, 0.5f, 65504.0f}));
}

class ModelFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() /
            ("tulmo-vc-mf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        auto p = m_dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::filesystem::path m_dir;
};

TEST_F(ModelFileOnDisk, ReadsOnlyTheMetadata) {
    // The data area is garbage and the tensor entry nonsense: neither is read.
    auto p = write("m.safetensors",
                   file_of(R"({"t":{"dtype":"XX"},"__metadata__":{"speakers":"2"}})", "junk"));
    auto m = load_model_file(p);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->at("speakers"), "2");

    auto big = load_model_file(write("big", with_length(kMaxMetadataHeader + 1, "{}")));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "model başlığı bozuk");
    // Exactly the limit passes the length check and fails only on the short read.
    auto limit = load_model_file(write("limit", with_length(kMaxMetadataHeader, "{}")));
    ASSERT_FALSE(limit);
    EXPECT_TRUE(limit.error().text().starts_with("okunamadı: ")) << limit.error().text();

    auto missing = load_model_file(m_dir / "yok");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("açılamadı: " + (m_dir / "yok").string() + ": "))
        << missing.error().text();
    auto bad_json = load_model_file(write("j", file_of("[]")));
    ASSERT_FALSE(bad_json);
    EXPECT_EQ(bad_json.error().text(), "nesne değil");  // not wrapped here
}

// Random mutations of a valid file must only ever give values or errors.
TEST(ModelFile, MutatedFilesNeverCrash) {
    testing::SafetensorsWriter w;
    w.set_metadata("voices", R"([{"name":"a","f0":1}])");
    w.add("a.b", {2, 3}, {1, 2, 3, 4, 5, 6});
    w.add("c", {}, {7});
    const std::string base32 = w.bytes(false);
    const std::string base16 = w.bytes(true);
    std::mt19937 rng(1234);
    const char alphabet[] = "{}[]\",:\\ 0123456789+-eE.\xff\x80";
    for (int iter = 0; iter < 20000; ++iter) {
        std::string s = (iter & 1) ? base16 : base32;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t pos = rng() % s.size();
            switch (rng() % 4) {
                case 0:
                    s[pos] = alphabet[rng() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    s.erase(pos, 1 + rng() % 3);
                    break;
                case 2:
                    s.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]);
                    break;
                default:
                    s[pos] = static_cast<char>(rng());
                    break;
            }
            if (s.size() < 9) s = base32;
        }
        auto r = parse_model_header(s);
        if (r)
            for (auto& [name, t] : r->tensors) {
                std::uint64_t n = 1;
                for (auto d : t.shape) n *= d;
                ASSERT_EQ(n, t.data.size()) << name;
            }
        (void)read_json_object(std::string_view(s).substr(8));
    }
}

}  // namespace
}  // namespace tulmo::vc
