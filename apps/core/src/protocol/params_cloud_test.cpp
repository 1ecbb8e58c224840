/*
 * Checks the cloud parameter decoders against literal JSON, first with input that has to decode
 * and then with input that has to fail with an exact message. The decoder is passed as a template
 * argument to the shared test helpers, together with the text and the expected record or error.
 */
#include "protocol/params_cloud.h"

#include <gtest/gtest.h>

#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using namespace testing;

TEST(ParamsCloud, BothFormsDecodeAndOptionalsMayBeNullOrLeftOut) {
    expect_decodes<decode_cloud_call_params>(R"({"method":"GET","path":"/v1/cloud/x"})",
                                             CloudCallParams{"GET", "/v1/cloud/x", nullptr});
    // The array form goes by position, and body may be a JSON value such as this object.
    expect_decodes<decode_cloud_call_params>(
        R"(["POST","/v1/cloud/x",{"a":1}])",
        CloudCallParams{"POST", "/v1/cloud/x", base::Json{{"a", 1}}});
    // The trailing optional is left out here, and given as null in the next case; both end as
    // nullopt.
    expect_decodes<decode_cloud_add_params>(R"(["abcdefghijkl"])",
                                            CloudAddParams{"abcdefghijkl", std::nullopt});
    expect_decodes<decode_cloud_add_params>(R"({"remote_id":"r","category_id":null})",
                                            CloudAddParams{"r", std::nullopt});
    expect_decodes<decode_discord_add_params>(R"(["1","n",4])", DiscordAddParams{"1", "n", 4});
    expect_decodes<decode_cloud_preview_params>(
        R"({"remote_id":"r","format":"ogg","target":"both"})",
        CloudPreviewParams{"r", "ogg", PlayTarget::Both});
    // In the array form null holds the place of the optional target.
    expect_decodes<decode_cloud_preview_params>(R"(["r","ogg",null])",
                                                CloudPreviewParams{"r", "ogg", std::nullopt});
    expect_decodes<decode_discord_preview_params>(R"({"id":"9"})", DiscordPreviewParams{"9"});
    expect_decodes<decode_pack_cover_params>(R"(["p","/c.png"])", PackCoverParams{"p", "/c.png"});
}

TEST(ParamsCloud, FailuresNameTheProblem) {
    // The texts are listed without the prefix that invalid_params adds. "[]" is told about 2
    // elements because the count covers the optional category_id too, though one element would do.
    // Three elements are too many for the same record. {"category_id":3} shows that a valid
    // optional field does not make up for the required one, and the bare string "p" is neither of
    // the two accepted forms.
    expect_failures({
        {outcome_of<decode_cloud_add_params>, "[]",
         "invalid length 0, expected struct P with 2 elements"},
        {outcome_of<decode_cloud_add_params>, R"({"category_id":3})", "missing field `remote_id`"},
        {outcome_of<decode_cloud_add_params>, R"(["a",1,2])",
         "invalid length 3, expected fewer elements in array"},
        {outcome_of<decode_cloud_call_params>, R"({"method":1,"path":"/v1/cloud/x"})",
         "invalid type: integer `1`, expected a string"},
        {outcome_of<decode_cloud_preview_params>,
         R"({"remote_id":"r","format":"ogg","target":"x"})",
         "unknown variant `x`, expected one of `both`, `mic`, `speaker`"},
        {outcome_of<decode_pack_cover_params>, R"("p")",
         "invalid type: string \"p\", expected struct P"},
        {outcome_of<decode_discord_add_params>, R"({"id":"1"})", "missing field `name`"},
    });
}

}  // namespace
}  // namespace tulmo::core
