#pragma once

// Shared by the protocol tests: parameter documents written as JSON text,
// parsed the way the request reader parses them (repeated keys keep the last).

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
