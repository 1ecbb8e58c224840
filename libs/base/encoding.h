#pragma once

// Hexadecimal and base64 texts of byte strings. None of these fail loudly:
// an undecodable text gives nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tulmo::base {

// Lowercase hexadecimal, two digits per byte, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// The bytes an even-length text of hexadecimal digit pairs (either case)
// spells; nothing for an odd length or a pair that is not a base-16 number.
std::optional<std::string> hex_decode(std::string_view text);

// Standard-alphabet base64 (RFC 4648), lenient about padding: every '=' is
// dropped wherever it stands, then groups of four give three bytes and a
// final group of three or two gives two or one. A final group of one, or any
// other character (white space included), gives nothing. Leftover low bits
// of a short final group are ignored.
std::optional<std::string> base64_decode(std::string_view text);

// Standard-alphabet base64 with '=' padding.
std::string base64_encode(std::string_view bytes);

// Whether two texts are equal with ASCII letters compared without case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tulmo::base
