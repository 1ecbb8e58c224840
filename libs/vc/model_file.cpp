#include "vc/model_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.h"

namespace tulmo::vc {
namespace {

using base::Error;
using base::fail;
using base::Result;

bool json_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Length of a Unicode White_Space character encoded at s[i], else 0.
std::size_t unicode_space_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (b == 0xE2 && at(1) == 0x80) {
        const unsigned c = at(2);
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of a Unicode White_Space character ending at s[end - 1], else 0.
std::size_t unicode_space_before(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len)
        if (unicode_space_at(s, end - len) == len) return len;
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t n = unicode_space_at(s, b);
        if (n == 0) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        const std::size_t n = unicode_space_before(s, e);
        if (n == 0 || e - n < b) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size() && json_space(s[pos])) ++pos;
    return pos;
}

Result<std::size_t> skip_string(std::string_view s, std::size_t pos) {
    // s[pos] is the opening quote.
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            return i + 1;
        }
    }
    return fail("dize kapanmadı");
}

// The first byte offset where `s` stops being well-formed UTF-8.
std::optional<std::size_t> utf8_error_offset(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = base::utf8_sequence_length(s, i);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

Result<void> check_utf8(std::string_view header) {
    if (auto at = utf8_error_offset(header))
        return fail(Error("model başlığı UTF-8 değil",
                          fmt::format("{}. baytta geçersiz UTF-8 dizisi", *at)));
    return {};
}

std::uint64_t read_u64_le(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void read_metadata(const std::vector<JsonMember>& members,
                   std::map<std::string, std::string>& metadata) {
    for (const auto& [k, v] : members) metadata[k] = unquote_json_text(v);
}

// The last member named `key`, unquoted (later duplicates replace earlier ones).
std::optional<std::string> member(const std::vector<JsonMember>& members, std::string_view key) {
    std::optional<std::string> found;
    for (const auto& [k, v] : members)
        if (k == key) found = unquote_json_text(v);
    return found;
}

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return __builtin_mul_overflow(a, b, &out);
}

Result<Tensor> read_tensor(const std::string& name, std::string_view raw, std::string_view data) {
    auto members = TULMO_TRY(read_json_object(raw));
    const auto dtype = member(members, "dtype");
    if (!dtype) return fail("dtype yok");
    const auto shape_raw = member(members, "shape");
    if (!shape_raw) return fail("shape yok");
    auto shape = TULMO_TRY(read_index_array(*shape_raw));
    const auto offsets_raw = member(members, "data_offsets");
    if (!offsets_raw) return fail("data_offsets yok");
    const auto offsets = TULMO_TRY(read_index_array(*offsets_raw));
    if (offsets.size() != 2 || offsets[0] > offsets[1] || offsets[1] > data.size())
        return fail("{}: aralık bozuk", name);

    // A count or byte size beyond 64 bits cannot match any byte range.
    std::uint64_t count = 1;
    bool overflow = false;
    for (auto d : shape) overflow = overflow || mul_overflows(count, d, count);

    std::uint64_t elem = 0;
    if (*dtype == "F32") {
        elem = 4;
    } else if (*dtype == "F16") {
        elem = 2;
    } else {
        return fail("{}: desteklenmeyen tür {}", name, *dtype);
    }
    std::uint64_t bytes = 0;
    if (overflow || mul_overflows(count, elem, bytes) || bytes != offsets[1] - offsets[0])
        return fail("{}: boyut tutmuyor", name);

    Tensor t;
    t.shape = std::move(shape);
    t.data.resize(count);
    const auto* src = reinterpret_cast<const unsigned char*>(data.data() + offsets[0]);
    if (elem == 4) {
        if (bytes) std::memcpy(t.data.data(), src, bytes);
    } else {
        for (std::uint64_t i = 0; i < count; ++i)
            t.data[i] = widen_f16(static_cast<std::uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)));
    }
    return t;
}

}  // namespace

float widen_f16(std::uint16_t h) {
    const std::uint32_t s = (h >> 15) & 1u;
    const std::uint32_t e = (h >> 10) & 0x1Fu;
    const std::uint32_t m = h & 0x3FFu;
    std::uint32_t bits;
    if (e == 0 && m == 0) {
        bits = 0;
    } else if (e == 0) {
        const int p = 31 - __builtin_clz(m);  // highest set bit, 0..9
        const std::uint32_t rest = m & ((1u << p) - 1u);
        bits = (static_cast<std::uint32_t>(103 + p) << 23) | (rest << (23 - p));
    } else if (e == 31) {
        bits = (255u << 23) | (m << 13);
    } else {
        bits = ((e + 112u) << 23) | (m << 13);
    }
    bits |= s << 31;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::string shape_text(const std::vector<std::uint64_t>& shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

Result<std::size_t> skip_json_value(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return fail("beklenmedik son");
    const char c = text[pos];
    if (c == '"') return skip_string(text, pos);
    if (c == '{' || c == '[') {
        std::size_t depth = 0;
        std::size_t i = pos;
        while (i < text.size()) {
            const char d = text[i];
            if (d == '"') {
                i = TULMO_TRY(skip_string(text, i));
                continue;
            }
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return fail("parantez kapanmadı");
    }
    std::size_t i = pos;
    while (i < text.size() && !json_space(text[i]) && text[i] != ',' && text[i] != ']' &&
           text[i] != '}')
        ++i;
    return i;
}

Result<std::vector<JsonMember>> read_json_object(std::string_view text) {
    std::size_t pos = skip_space(text, 0);
    if (pos >= text.size() || text[pos] != '{') return fail("nesne değil");
    ++pos;
    std::vector<JsonMember> out;
    for (;;) {
        while (pos < text.size() && (json_space(text[pos]) || text[pos] == ',')) ++pos;
        if (pos >= text.size()) return fail("anahtar bekleniyordu");
        if (text[pos] == '}') return out;
        if (text[pos] != '"') return fail("anahtar bekleniyordu");
        const std::size_t key_end = TULMO_TRY(skip_json_value(text, pos));
        std::string key = unquote_json_text(text.substr(pos, key_end - pos));
        pos = skip_space(text, key_end);
        if (pos >= text.size() || text[pos] != ':') return fail("':' bekleniyordu");
        pos = skip_space(text, pos + 1);
        const std::size_t value_end = TULMO_TRY(skip_json_value(text, pos));
        out.emplace_back(std::move(key), text.substr(pos, value_end - pos));
        pos = value_end;
    }
}

std::string unquote_json_text(std::string_view raw) {
    const std::string_view t = trim_unicode(raw);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::string(t);
    const std::string_view inner = t.substr(1, t.size() - 2);
    std::string a;
    a.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') {
            a += '"';
            ++i;
        } else {
            a += inner[i];
        }
    }
    std::string b;
    b.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        b += a[i];
        if (a[i] == '\\' && i + 1 < a.size() && a[i + 1] == '\\') ++i;
    }
    return b;
}

Result<std::vector<std::uint64_t>> read_index_array(std::string_view raw) {
    const std::string_view t = trim_unicode(raw);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return fail("dizi değil: {}", t);
    const std::string_view inner = trim_unicode(t.substr(1, t.size() - 2));
    std::vector<std::uint64_t> out;
    if (inner.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = inner.find(',', start);
        std::string_view piece = trim_unicode(inner.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        if (piece.empty()) return fail("sayı boş");
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        if (ec == std::errc::result_out_of_range) return fail("sayı çok büyük");
        if (ec != std::errc() || end != piece.data() + piece.size())
            return fail("sayıda geçersiz rakam");
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

Result<ModelWeights> parse_model_header(std::string_view bytes) {
    const std::size_t len = bytes.size();
    if (len < 8) return fail("model dosyası kısa");
    const std::uint64_t n = read_u64_le(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (n > len - 8) return fail("model başlığı bozuk");
    const std::string_view header = bytes.substr(8, n);
    const std::string_view data = bytes.substr(8 + n);
    TULMO_CHECK(check_utf8(header));
    auto top = read_json_object(header);
    if (!top) return fail(std::move(top).error().context("model başlığı JSON değil"));

    ModelWeights w;
    for (const auto& [key, raw] : *top) {
        if (key == "__metadata__") {
            read_metadata(TULMO_TRY(read_json_object(raw)), w.metadata);
        } else {
            w.tensors[key] = TULMO_TRY(read_tensor(key, raw, data));
        }
    }
    return w;
}

Result<std::map<std::string, std::string>> load_model_file(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return fail(base::errno_error(fmt::format("açılamadı: {}", path.string()), errno));
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    auto read_exact = [&](void* dst, std::size_t n) -> Result<void> {
        if (n == 0) return {};
        if (std::fread(dst, 1, n, f) == n) return {};
        if (std::ferror(f))
            return fail(base::errno_error(fmt::format("okunamadı: {}", path.string()), errno));
        return fail(Error(fmt::format("okunamadı: {}", path.string()), "dosya beklenenden kısa"));
    };
    unsigned char len_bytes[8];
    TULMO_CHECK(read_exact(len_bytes, 8));
    const std::uint64_t n = read_u64_le(len_bytes);
    if (n > kMaxMetadataHeader) return fail("model başlığı bozuk");
    std::string header(n, '\0');
    TULMO_CHECK(read_exact(header.data(), n));
    TULMO_CHECK(check_utf8(header));

    std::map<std::string, std::string> metadata;
    for (const auto& [key, raw] : TULMO_TRY(read_json_object(header)))
        if (key == "__metadata__") read_metadata(TULMO_TRY(read_json_object(raw)), metadata);
    return metadata;
}

}  // namespace tulmo::vc
