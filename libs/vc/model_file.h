#pragma once

// The voice model file: an 8-byte little-endian header length N, N bytes of
// UTF-8 JSON naming every tensor (dtype, shape, byte range) plus a
// "__metadata__" object, then the data area the byte ranges point into.
//
// Two readers: `parse_model_header` widens every tensor of a file already in
// memory to f32; `load_model_file` reads only the length and the header to
// list the metadata without touching the weights. Both use the small JSON
// reader below (raw value texts, two escapes only), not a general parser,
// so that the file format's own rules hold exactly.
//
// Pure functions; any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tulmo::vc {

struct Tensor {
    std::vector<std::uint64_t> shape;
    std::vector<float> data;  // row-major, last dimension fastest
};

struct ModelWeights {
    std::map<std::string, Tensor> tensors;
    std::map<std::string, std::string> metadata;
};

// Largest header `load_model_file` accepts (64 MiB − 1).
inline constexpr std::uint64_t kMaxMetadataHeader = 67108863;

base::Result<ModelWeights> parse_model_header(std::string_view bytes);
base::Result<std::map<std::string, std::string>> load_model_file(const std::filesystem::path& path);

// One member of an object: the unquoted key and the exact raw text of its
// value (a view into the text that was read).
using JsonMember = std::pair<std::string, std::string_view>;

// The members of the object at the start of `text`, in file order,
// duplicates kept. Whatever follows the closing brace is ignored.
base::Result<std::vector<JsonMember>> read_json_object(std::string_view text);
// The end of the value starting at `pos`.
base::Result<std::size_t> skip_json_value(std::string_view text, std::size_t pos);
// A quoted text with \" and \\ decoded; anything else trimmed and unchanged.
std::string unquote_json_text(std::string_view raw);
// A bracketed list of unsigned decimal integers.
base::Result<std::vector<std::uint64_t>> read_index_array(std::string_view raw);

// Exact binary16 → binary32 widening.
float widen_f16(std::uint16_t h);

// A shape as the error texts write it: "[16, 1, 10]".
std::string shape_text(const std::vector<std::uint64_t>& shape);

}  // namespace tulmo::vc
