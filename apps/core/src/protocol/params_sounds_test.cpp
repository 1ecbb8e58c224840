/*
 * Checks the decoders of the sound, category, trash and playback params, apart from the two edit
 * requests. One test looks at the parts of a failure: code, full message and empty causes. The
 * other two use shared helpers to compare decoded records and to walk a table of error texts. Many
 * inputs sit at the limits of the 64-bit integer types or tell absent, null and empty apart.
 */
#include "protocol/params_sounds.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "protocol/params.h"
#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using namespace testing;

TEST(Params, FailureIsTheInvalidParameterReplyWithoutData) {
    auto r = decode_id_param(base::Json());
    // Ends the test if decoding succeeded, since `error()` below is meaningful only for a failed
    // result.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), kInvalidParamsCode);
    // The message is the fixed prefix followed by the reader's own text; the failure table below
    // lists only that second part.
    EXPECT_EQ(r.error().message(),
              "geçersiz parametre: invalid type: null, expected struct IdParam");
    // The failure must carry no causes, so the message alone tells what was wrong.
    EXPECT_TRUE(r.error().causes().empty());
}

TEST(Params, SoundCategoryTrashAndPlaybackRecordsDecode) {
    // The unknown key `foo` is skipped, whatever its value holds.
    expect_decodes<decode_id_param>(R"({"id": 7, "foo": {"x": [1]}})", IdParam{7});
    expect_decodes<decode_id_param>("[12]", IdParam{12});
    // The smallest i64 must survive exactly; a detour through a double or through its positive
    // counterpart, which does not fit, could break it.
    expect_decodes<decode_id_param>(R"({"id": -9223372036854775808})", IdParam{INT64_MIN});
    // The request reader keeps the last of a repeated key.
    expect_decodes<decode_id_param>(R"({"id": 1, "id": 2})", IdParam{2});

    // Absent and null both mean no id. In the array form the null has to be written out, as `[]`
    // is refused in the failure table.
    expect_decodes<decode_purge_params>("{}", PurgeParams{});
    expect_decodes<decode_purge_params>(R"({"id": null})", PurgeParams{});
    expect_decodes<decode_purge_params>("[null]", PurgeParams{});
    expect_decodes<decode_purge_params>("[4]", PurgeParams{4});

    // The raw literal holds JSON escapes and the expected one C++ escapes; both stand for a path
    // that starts with two backslashes. A network path therefore decodes, and refusing it is left
    // to a later check.
    expect_decodes<decode_relink_params>(R"([3, "\\\\server\\share\\x.wav"])",
                                         RelinkParams{3, "\\\\server\\share\\x.wav"});
    // The bucket count stays empty; the decoder does not fill in `kDefaultPeakBuckets`.
    expect_decodes<decode_peaks_params>(R"({"id": 4})", PeaksParams{4, std::nullopt});
    expect_decodes<decode_peaks_params>("[3, null]", PeaksParams{3, std::nullopt});
    // The largest u64 fits `buckets` only where `std::size_t` has 64 bits. No upper limit is
    // applied while decoding.
    expect_decodes<decode_peaks_params>(R"({"id": 4, "buckets": 18446744073709551615})",
                                        PeaksParams{4, UINT64_MAX});

    // The ranges mix integers and a fraction; both arrive as doubles, so 0 becomes 0.0. The absent
    // `name` stays empty.
    expect_decodes<decode_trim_params>(
        R"({"id": 2, "keep": [[0, 1500.5], [2000, 2500]], "mode": "new_sound"})",
        TrimParams{2, {{0.0, 1500.5}, {2000.0, 2500.0}}, SaveMode::NewSound, std::nullopt});
    // An empty `keep` list is valid at this stage. The mode comes as an object with one key and a
    // null value, which reads like the plain word `overwrite`, and the name keeps its non-ASCII
    // letter.
    expect_decodes<decode_trim_params>(R"([2, [], {"overwrite": null}, "kısa"])",
                                       TrimParams{2, {}, SaveMode::Overwrite, "kısa"});

    // A null parent gives an empty optional and has to be written in the array form; `["Oyun"]`
    // alone fails below.
    expect_decodes<decode_category_create_params>(R"(["Oyun", null])",
                                                  CategoryCreateParams{"Oyun", std::nullopt});
    expect_decodes<decode_category_create_params>(R"({"name": "Alt", "parent_id": 3})",
                                                  CategoryCreateParams{"Alt", 3});
    expect_decodes<decode_category_parent_params>(R"({"id": 5})",
                                                  CategoryParentParams{5, std::nullopt});
    // The keys stand in the reverse of the table order, which makes no difference in an object.
    expect_decodes<decode_seek_params>(R"({"ms": 1500, "voice": 3})", SeekParams{3, 1500});
    expect_decodes<decode_seek_params>("[3, 0]", SeekParams{3, 0});
    // Voice ids are unsigned and may use all 64 bits; a reader for signed ids would refuse this
    // one.
    expect_decodes<decode_voice_param>(R"({"voice": 18446744073709551615})",
                                       StopParams{UINT64_MAX});
}

// Integer limits show up in two ways. 9223372036854775808 is one above the i64 maximum but still
// an integer, so it is an invalid value. 18446744073709551616 is one above the u64 maximum and is
// read as floating point, so it is an invalid type. Whole floats such as `12.0` are refused as
// well, and a negative number for an unsigned field is an invalid value.
TEST(Params, SoundCategoryTrashAndPlaybackFailures) {
    // A wrong kind is reported ahead of a missing field: `{"path": 5}` complains about the path,
    // not about the absent `id`, and `{"parent_id": 1.5}` about the parent, not the name. Key
    // names must match exactly, so `ID` and `id ` with a trailing space count as missing. A time
    // range needs exactly two numbers: one, none or three each fail.
    expect_failures({
        {outcome_of<decode_id_param>, "", "invalid type: null, expected struct IdParam"},
        {outcome_of<decode_id_param>, "7", "invalid type: integer `7`, expected struct IdParam"},
        {outcome_of<decode_id_param>, R"("x")",
         "invalid type: string \"x\", expected struct IdParam"},
        {outcome_of<decode_id_param>, "true",
         "invalid type: boolean `true`, expected struct IdParam"},
        {outcome_of<decode_id_param>, "[]",
         "invalid length 0, expected struct IdParam with 1 element"},
        {outcome_of<decode_id_param>, "[7, 8]",
         "invalid length 2, expected fewer elements in array"},
        {outcome_of<decode_id_param>, R"({"id": "7"})", "invalid type: string \"7\", expected i64"},
        {outcome_of<decode_id_param>, R"({"id": 7.0})",
         "invalid type: floating point `7.0`, expected i64"},
        {outcome_of<decode_id_param>, R"({"id": 12.0})",
         "invalid type: floating point `12.0`, expected i64"},
        {outcome_of<decode_id_param>, R"({"id": 1e21})",
         "invalid type: floating point `1e21`, expected i64"},
        {outcome_of<decode_id_param>, R"({"id": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {outcome_of<decode_id_param>, R"({"id": 18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected i64"},
        {outcome_of<decode_id_param>, R"({"id": null})", "invalid type: null, expected i64"},
        {outcome_of<decode_id_param>, R"({"ID": 7})", "missing field `id`"},
        {outcome_of<decode_id_param>, R"({"id ": 7})", "missing field `id`"},
        {outcome_of<decode_purge_params>, "", "invalid type: null, expected struct P"},
        {outcome_of<decode_purge_params>, "[]",
         "invalid length 0, expected struct P with 1 element"},
        {outcome_of<decode_relink_params>, R"({"path": 5})",
         "invalid type: integer `5`, expected path string"},
        {outcome_of<decode_relink_params>, R"({"id": "x", "path": 5})",
         "invalid type: string \"x\", expected i64"},
        {outcome_of<decode_relink_params>, R"({"id": 1})", "missing field `path`"},
        {outcome_of<decode_relink_params>, "[1]",
         "invalid length 1, expected struct P with 2 elements"},
        {outcome_of<decode_peaks_params>, "[3]",
         "invalid length 1, expected struct P with 2 elements"},
        {outcome_of<decode_peaks_params>, R"({"id": 4, "buckets": -1})",
         "invalid value: integer `-1`, expected usize"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[0]], "mode": "overwrite"})",
         "invalid length 1, expected a tuple of size 2"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[]], "mode": "overwrite"})",
         "invalid length 0, expected a tuple of size 2"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[0, 1, 2]], "mode": "overwrite"})",
         "invalid length 3, expected fewer elements in array"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [5], "mode": "overwrite"})",
         "invalid type: integer `5`, expected a tuple of size 2"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[0, "1"]], "mode": "overwrite"})",
         "invalid type: string \"1\", expected f64"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[0, 1]]})", "missing field `mode`"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[0, 1]], "mode": null})",
         "invalid type: null, expected string or map"},
        {outcome_of<decode_trim_params>, R"({"id": 1, "keep": [[0, 1]], "mode": "copy"})",
         "unknown variant `copy`, expected one of `overwrite`, `new_file`, `new_sound`"},
        {outcome_of<decode_trim_params>, "[1, [[0, 1]], \"overwrite\"]",
         "invalid length 3, expected struct P with 4 elements"},
        {outcome_of<decode_category_create_params>, R"(["Oyun"])",
         "invalid length 1, expected struct P with 2 elements"},
        {outcome_of<decode_category_create_params>, R"({"parent_id": 1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {outcome_of<decode_seek_params>, R"({"voice": 3, "ms": -5})",
         "invalid value: integer `-5`, expected u64"},
        {outcome_of<decode_seek_params>, R"({"voice": 3, "ms": 1500.0})",
         "invalid type: floating point `1500.0`, expected u64"},
        {outcome_of<decode_seek_params>, "{}", "missing field `voice`"},
        {outcome_of<decode_seek_params>, R"({"voice": 1})", "missing field `ms`"},
        {outcome_of<decode_voice_param>, R"({"voice": -1})",
         "invalid value: integer `-1`, expected u64"},
        {outcome_of<decode_voice_param>, "[]",
         "invalid length 0, expected struct P with 1 element"},
    });
}

}  // namespace
}  // namespace tulmo::core
