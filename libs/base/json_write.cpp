/*
 * Turns numbers, strings and whole Json values into JSON text. A finite float is split into its
 * shortest digits and a decimal exponent, then laid out in plain or scientific form. JsonWriter
 * appends to the caller's string and keeps a stack of open containers, from which before_value
 * decides on commas and indentation. Calls must be balanced, and inside an object key() comes
 * before each value. value() walks a Json tree through those same public methods.
 */
#include "base/json_write.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/unicode.h"

namespace tulmo::base {
namespace {

// A finite float as its shortest digits d1..dn and the exponent kk for which
// the value is 0.d1..dn × 10^kk.
struct Decimal {
    bool negative = false;
    std::string digits;
    // 1500.5 has digits "15005" and kk 4; 0.05 has digits "5" and kk -1. Zero has digits "0" and
    // kk 1.
    int kk = 0;
};

template <class F>
Decimal decompose(F v) {
    // std::to_chars without a precision gives the shortest round-trip digits;
    // the scientific form is d[.ddd]e±XX.
    char buf[64];
    // The value must be finite: the parsing below relies on an 'e' in the text, which "inf" and
    // "nan" lack. Callers test for this first.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    Decimal d;
    if (text.starts_with('-')) {
        d.negative = true;
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    int exp = 0;
    std::string_view ex = text.substr(e + 1);
    // std::from_chars does not accept a leading plus sign.
    if (ex.starts_with('+')) ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exp);
    // The scientific form has one digit before the point and 0.d1..dn has none, so the exponent
    // grows by one: 1.5005e+03 gives kk 4.
    d.kk = exp + 1;
    return d;
}

const char* non_finite(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
}

// The layout of the system's float text; `max_kk` and `min_kk` bound the
// plain forms (16 and -5 for 64-bit floats, 13 and -6 for 32-bit ones).
std::string layout(const Decimal& d, int max_kk, int min_kk) {
    const int n = static_cast<int>(d.digits.size());
    const int kk = d.kk;
    // k is the power of ten that scales the digits read as an integer; when it isn't negative, the
    // value is whole and needs k trailing zeros.
    const int k = kk - n;
    std::string out = d.negative ? "-" : "";
    if (0 <= k && kk <= max_kk) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        // The ".0" keeps a whole value a float when it is read back. For 64-bit floats 1e15 has kk
        // 16 and is written out in full, while 1e16 has kk 17 and takes the exponent form.
        out += ".0";
    } else if (0 < kk && kk <= max_kk) {
        out.append(d.digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(kk));
    } else if (min_kk < kk && kk <= 0) {
        // With min_kk -5, 1e-5 has kk -4 and becomes 0.00001; 1e-6 has kk -5 and falls through to
        // the exponent form.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        // A single digit gets no point, as in 1e21; the exponent alone still marks it as a float.
        out += d.digits[0];
        if (n > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Expects valid UTF-8. Bytes from 0x20 up, multi-byte sequences included, are copied as they are,
// apart from the quote and the backslash.
void append_escaped_valid(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative and would pass the test for
        // control characters.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
}

}  // namespace

std::string format_f64(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    return layout(decompose(v), 16, -5);
}

namespace {

// Whether `d` reads back to `v` the way our reader reads it: the text is
// parsed as a 64-bit float, which is then narrowed.
bool reads_back_as(const Decimal& d, float v) {
    // Writes the digits as an integer with a matching exponent: "7038531" with kk -25 becomes
    // 7038531e-32.
    std::string text = (d.negative ? "-" : "") + d.digits + "e" +
                       std::to_string(d.kk - static_cast<int>(d.digits.size()));
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    return static_cast<float>(back) == v;
}

}  // namespace

std::string format_f32(float v) {
    if (!std::isfinite(v)) return non_finite(v);
    Decimal d = decompose(v);
    // The shortest 32-bit digits can fail through the 64-bit parse when that
    // lands on a tie between two 32-bit neighbours (7.038531e-26 is one of the
    // two such values); the widened value's digits always read back.
    if (!reads_back_as(d, v)) d = decompose(static_cast<double>(v));
    return layout(d, 13, -6);
}

// Uses neither an exponent nor a trailing ".0": 5.0 gives "5", 1e21 is written out with all its
// zeros, and 1e-7 gives "0.0000001".
std::string format_f64_plain(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    Decimal d = decompose(v);
    const int n = static_cast<int>(d.digits.size());
    std::string out = d.negative ? "-" : "";
    if (d.kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.kk), '0');
        out += d.digits;
    } else if (d.kk >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.kk - n), '0');
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.kk));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.kk));
    }
    return out;
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    // The escaper needs valid UTF-8, so other input is sanitized first.
    if (valid_utf8(s))
        append_escaped_valid(out, s);
    else
        append_escaped_valid(out, sanitize_utf8(s));
    out += '"';
}

void JsonWriter::newline_indent(std::size_t depth) {
    m_out += '\n';
    m_out.append(depth * 2, ' ');
}

// Runs before each key and each value. A value that follows a key needs no separator, because
// key() already placed it; the flag is cleared so that the next member gets its own. An object's
// count therefore counts keys, an array's count its items.
void JsonWriter::before_value() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_levels.empty()) return;
    Level& top = m_levels.back();
    if (top.count++ > 0) m_out += ',';
    if (m_layout == Layout::Pretty) newline_indent(m_levels.size());
}

JsonWriter& JsonWriter::begin_object() {
    // Must come before the push, so that the comma and indent are charged to the enclosing
    // container and not to the new one.
    before_value();
    m_out += '{';
    m_levels.push_back({true, 0});
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    // Needs an open container. The count is read before the pop, and the indent uses the depth
    // after it, so the brace lines up with its parent level. An empty object stays "{}" even in
    // the pretty layout.
    bool had = m_levels.back().count > 0;
    m_levels.pop_back();
    if (had && m_layout == Layout::Pretty) newline_indent(m_levels.size());
    m_out += '}';
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    m_out += '[';
    m_levels.push_back({false, 0});
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    bool had = m_levels.back().count > 0;
    m_levels.pop_back();
    if (had && m_layout == Layout::Pretty) newline_indent(m_levels.size());
    m_out += ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    before_value();
    append_json_string(m_out, k);
    m_out += m_layout == Layout::Pretty ? ": " : ":";
    m_after_key = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    m_out += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
    before_value();
    m_out += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
    before_value();
    m_out += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
    before_value();
    m_out += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::f64(double v) {
    before_value();
    // JSON has no text for NaN or infinity, so they become null here, although format_f64 spells
    // them out.
    m_out += std::isfinite(v) ? format_f64(v) : "null";
    return *this;
}

JsonWriter& JsonWriter::f32(float v) {
    before_value();
    m_out += std::isfinite(v) ? format_f32(v) : "null";
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view v) {
    before_value();
    append_json_string(m_out, v);
    return *this;
}

// The text goes out unchecked and unescaped, so the caller must pass one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json_text) {
    before_value();
    m_out.append(json_text);
    return *this;
}

JsonWriter& JsonWriter::value(const Json& v) {
    // Recurses once per nesting level, so stack use follows the depth of the value.
    switch (v.type()) {
        case Json::value_t::object:
            begin_object();
            for (const auto& [k, member] : v.get_ref<const Json::object_t&>()) {
                key(k);
                value(member);
            }
            return end_object();
        case Json::value_t::array:
            begin_array();
            for (const auto& item : v.get_ref<const Json::array_t&>()) value(item);
            return end_array();
        case Json::value_t::string:
            return string(v.get_ref<const std::string&>());
        case Json::value_t::boolean:
            return boolean(v.get<bool>());
        case Json::value_t::number_unsigned:
            return u64(v.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return i64(v.get<std::int64_t>());
        case Json::value_t::number_float:
            return f64(v.get<double>());
        default:
            return null();  // null; binary and discarded values never come from the parser
    }
}

std::string json_to_text(const Json& v) {
    std::string out;
    JsonWriter(out).value(v);
    return out;
}

std::string json_to_pretty_text(const Json& v) {
    std::string out;
    JsonWriter(out, JsonWriter::Layout::Pretty).value(v);
    return out;
}

}  // namespace tulmo::base
