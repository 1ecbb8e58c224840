#pragma once

// Shared by the protocol tests: parameter documents written as JSON text,
// parsed the way the request reader parses them (repeated keys keep the last).

#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.h"

namespace tulmo::core::testing {

inline base::Json doc(std::string_view text) {
    auto v = base::parse_json(text);
    EXPECT_TRUE(v.has_value()) << "bad test document: " << text;
    return v ? std::move(*v) : base::Json();
}

// The decoder's error message, or "ok" when it decoded.
template <class R>
std::string outcome(const base::Result<R>& r) {
    return r ? std::string("ok") : r.error().text();
}

}  // namespace tulmo::core::testing

namespace tulmo::core::testing {

// A decoder reduced to its outcome text, for tables that mix records.
using DecodeOutcome = std::string (*)(base::Json);

template <auto Decoder>
std::string outcome_of(base::Json params) {
    return outcome(Decoder(std::move(params)));
}

struct FailCase {
    DecodeOutcome decode;
    const char* params;  // JSON text; "" stands for a request without "params"
    const char* error;   // the decoding text after "geçersiz parametre: "
};

inline void expect_failures(std::initializer_list<FailCase> cases) {
    for (const auto& c : cases) {
        base::Json params = *c.params ? doc(c.params) : base::Json();
        EXPECT_EQ(c.decode(std::move(params)), std::string("geçersiz parametre: ") + c.error)
            << c.params;
    }
}

template <auto Decoder, class R>
void expect_decodes(const char* text, const R& want) {
    auto r = Decoder(doc(text));
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error().text();
    EXPECT_TRUE(*r == want) << text;
}

}  // namespace tulmo::core::testing
