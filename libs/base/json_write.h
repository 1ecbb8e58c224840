#pragma once

// The system's JSON writer: exact number and escape rules, never an exception.
//
// Texts are written with \" \\ \b \t \n \f \r, other control characters as
// \u00xx (lowercase hex) and every other character copied as UTF-8; text that
// is not well-formed UTF-8 has its ill-formed parts replaced by U+FFFD, so
// writing never fails. Numbers: integers in decimal; floats in the shortest
// digits that read back, laid out as 1.0, 0.8, 100000.0, 0.0001, 1e16, 1.5e-7;
// a float that is not finite is written as null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tulmo::base {

// Shortest digits of a 64-bit float that read back to it, in the layout
// above ("0.0", "-0.0", "-18.0", "1.25", "1e21", "1.234e20"). A value that is
// not finite gives "NaN", "inf" or "-inf" (the writer puts null instead).
std::string format_f64(double v);
// The same for a 32-bit float: the shortest digits that read back to the same
// 32-bit value, with plain layout up to 13 integer digits and down to 0.00000d.
std::string format_f32(float v);
// Shortest digits that read back, never with an exponent and without ".0" on
// whole numbers ("3", "2.5", "0.0000001"): numbers inside messages.
std::string format_f64_plain(double v);

// Appends `s` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view s);

// A streaming writer appending to a byte buffer, compact or in the two-space
// pretty layout: "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ]\n}", "[]" and "{}"
// for empty containers, no line break after the last bracket. The caller
// keeps the calls well nested; members come in the order they are written.
class JsonWriter {
  public:
    enum class Layout { Compact, Pretty };

    explicit JsonWriter(std::string& out, Layout layout = Layout::Compact)
        : m_out(out), m_layout(layout) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The next member's key; the member's value follows.
    JsonWriter& key(std::string_view k);

    JsonWriter& null();
    JsonWriter& boolean(bool v);
    JsonWriter& u64(std::uint64_t v);
    JsonWriter& i64(std::int64_t v);
    JsonWriter& f64(double v);
    // Text form of a 32-bit float: its own shortest digits (0.8f gives 0.8).
    JsonWriter& f32(float v);
    JsonWriter& string(std::string_view v);
    // A whole value tree; objects come in their (byte-sorted) key order.
    JsonWriter& value(const Json& v);
    // One value already written by this writer's rules (compact), copied as
    // it is: a large result written straight from its records.
    JsonWriter& raw(std::string_view json_text);

    std::string& out() { return m_out; }

  private:
    void before_value();
    void newline_indent(std::size_t depth);

    struct Level {
        bool object;
        std::size_t count;
    };
    std::string& m_out;
    Layout m_layout;
    std::vector<Level> m_levels;
    bool m_after_key = false;
};

// A value tree as compact text.
std::string json_to_text(const Json& v);
// A value tree in the two-space pretty layout.
std::string json_to_pretty_text(const Json& v);

}  // namespace tulmo::base
