// The shapes the protocol's description gives values, held against values.

#include "protocol/wire_check.h"

#include <string>

#include <gtest/gtest.h>

namespace tulmo::core::wire_check {
namespace {

using base::Json;

Json parse(const char* text) {
    auto r = base::parse_json(text);
    EXPECT_TRUE(r) << text;
    return r ? std::move(*r) : Json();
}

TEST(WireShape, HoldsValuesToTheirShapes) {
    struct Case {
        const char* value;
        const char* shape;
        const char* problem;  // a part of the problem text; "" for none
    };
    const Case cases[] = {
        {"1", R"("integer")", ""},
        {"1.5", R"("integer")", "is not integer"},
        {"1.5", R"("number")", ""},
        {"null", R"(["string", "null"])", ""},
        {"true", R"(["string", "null"])", "is none of"},
        {"[1, 2]", R"({"array": "number"})", ""},
        {R"([1, "x"])", R"({"array": "number"})", "r[1]"},
        {R"({"voice": 1})", R"({"object": {"voice": "number"}})", ""},
        // A renamed member is both unknown and missing: the unknown one is named.
        {R"({"voices": 1})", R"({"object": {"voice": "number"}})", "member \"voices\" is not"},
        {R"({})", R"({"object": {"voice": "number"}})", "member \"voice\" is missing"},
        {R"({})", R"({"object": {"voice": "number"}, "optional": ["voice"]})", ""},
        {R"({"a": 1, "b": 2})", R"({"map": "number"})", ""},
        {R"({"a": "x"})", R"({"map": "number"})", "r.a"},
        {R"({"x": 1})", R"("any")", ""},
        {"1", R"({"frob": 1})", "not understood"},
    };
    for (const Case& c : cases) {
        auto p = shape_problem(parse(c.value), parse(c.shape), "r");
        if (std::string(c.problem).empty()) {
            EXPECT_FALSE(p) << c.value << " " << c.shape << ": " << *p;
        } else {
            ASSERT_TRUE(p) << c.value << " " << c.shape;
            EXPECT_NE(p->find(c.problem), std::string::npos) << *p;
        }
    }
}

TEST(WireShape, ARecordShapeIsTheDescriptionsRecord) {
    // The settings travel in many replies; the description names them once.
    const Json shape = {{"record", "Settings"}};
    EXPECT_TRUE(shape_problem(Json::object(), shape, "r"));
    EXPECT_NE(shape_problem(Json(1), {{"record", "NoSuchRecord"}}, "r")->find("no record"),
              std::string::npos);
}

}  // namespace
}  // namespace tulmo::core::wire_check
