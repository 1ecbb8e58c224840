#pragma once

// The decoding of a method's "params" value into its parameter record.
//
// Every decoder takes the params value over (null when the request had none)
// and gives the whole record or one error: code -32602 and the message
// "geçersiz parametre: " followed by the decoding text of the first problem
// found. A record reads from an object by key (members in ascending byte order
// of their keys, unknown keys skipped unexamined, then the first missing
// required field in declaration order) or from an array by position; the field
// kinds and their texts are the JSON layer's (base/json_read.h). Decoders do
// no input or output, keep no state and never throw: any number may run at
// once on the IPC workers.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/json_read.h"
#include "base/record_watch.h"

namespace tulmo::core {

// The JSON-RPC code of a request whose parameters the method refuses.
inline constexpr int kInvalidParamsCode = -32602;

// The reply error of a decoding failure: "geçersiz parametre: " followed by the
// decoding text, code -32602, no causes.
base::Error invalid_params(const base::Error& decoding);

// Reads a record by the record rules; a failure becomes the invalid-parameter
// error. `defaults` gives what fields with a default (and absent optionals)
// hold when the document does not give them.
template <class R>
base::Result<R> decode_params(base::Json&& params, const base::JsonRecordSpec<R>& spec,
                              R defaults = R{}) {
    auto r = base::read_record(std::move(params), spec, std::move(defaults));
    if (!r) return base::fail(invalid_params(r.error()));
    return r;
}

// The same for a method's own record, named "P" in its error texts.
template <class R, std::size_t N>
base::Result<R> decode_p(base::Json&& params, const std::array<base::JsonField<R>, N>& fields,
                         R defaults = R{}) {
    return decode_params(std::move(params), base::JsonRecordSpec<R>{"P", fields},
                         std::move(defaults));
}

// The first pass of a record that carries the sound edit fields beside its own
// key: object form only ("invalid type: {}, expected struct P" otherwise). The
// own key is decoded by `read_own`; every other member stays in `params`,
// unexamined, for the sound-edit reader. A missing own key is "missing field".
// Gives the raw decoding error; the caller adds the invalid-parameter prefix.
template <class T, class ReadOwn>
base::Result<T> take_own_key(base::Json& params, std::string_view key, ReadOwn&& read_own) {
    base::note_leading_key(key);
    if (!params.is_object()) return base::fail(base::json_invalid_type(params, "struct P"));
    auto& members = params.get_ref<base::Json::object_t&>();
    auto it = members.find(std::string(key));
    if (it == members.end()) return base::fail(base::json_missing_field(key));
    auto own = read_own(std::move(it->second));
    members.erase(it);
    return own;
}

}  // namespace tulmo::core
