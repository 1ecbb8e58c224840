/*
 * Checks the decoders of the conversion, link, speech, upload, pack and support requests against
 * expected records and exact error messages. Many cases turn on the difference between optional
 * fields, where null means absent, and defaulted ones, where null is an error and only leaving the
 * field out gives the default. Objects and arrays are both tried, since the two forms treat
 * missing fields differently.
 */
#include "protocol/params_services.h"

#include <gtest/gtest.h>

#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using namespace testing;

// Expected records are written out field by field in declaration order, so reordering the members
// of a record breaks these lines or, between members of like type, changes their meaning.
TEST(Params, ConversionLinkSpeechCloudPackAndSupportRecordsDecode) {
    // With kbps left out the record must hold 192, and the missing sources stay empty: the decoder
    // does not insist on having one.
    expect_decodes<decode_convert_params>(
        R"({"dest": "C:\\out.mp3", "format": "mp3"})",
        ConvertParams{std::nullopt, std::nullopt, "C:\\out.mp3", ExportFormat::Mp3, 192});
    expect_decodes<decode_convert_params>(
        R"([null, null, "C:\\out.wav", "wav"])",
        ConvertParams{std::nullopt, std::nullopt, "C:\\out.wav", ExportFormat::Wav, 192});
    // Both sources are given and both are kept, as choosing between them is not the decoder's
    // work. A kbps of 0 also passes, because it is a valid unsigned number.
    expect_decodes<decode_convert_params>(
        R"([4, "/a.ogg", "/b.flac", "flac", 0])",
        ConvertParams{4, "/a.ogg", "/b.flac", ExportFormat::Flac, 0});
    // The largest 32-bit value is accepted for kbps; the failure list holds the next number up.
    expect_decodes<decode_convert_params>(
        R"({"sound_id": 1, "dest": "/x.m4a", "format": "m4a", "kbps": 4294967295})",
        ConvertParams{1, std::nullopt, "/x.m4a", ExportFormat::M4a, 4294967295u});
    expect_decodes<decode_link_info_params>(R"({"url": "https://x"})",
                                            LinkInfoParams{"https://x", std::nullopt});
    expect_decodes<decode_link_info_params>(R"(["u", "C:\\a.txt"])",
                                            LinkInfoParams{"u", "C:\\a.txt"});
    expect_decodes<decode_link_download_params>(R"(["u", null, 3, "ad"])",
                                                LinkDownloadParams{"u", std::nullopt, 3, "ad"});
    expect_decodes<decode_tts_params>(
        R"({"text": "merhaba"})",
        TtsParams{"merhaba", std::nullopt, 1.0, std::nullopt, std::nullopt});
    // The integer 5 becomes 5.0 and stays outside the range the speech step allows, showing that
    // nothing is clamped during decoding.
    expect_decodes<decode_tts_params>(
        R"({"text": "a", "rate": 5})",
        TtsParams{"a", std::nullopt, 5.0, std::nullopt, std::nullopt});
    expect_decodes<decode_tts_params>(R"(["a", "v", 0.75, "n", 2])",
                                      TtsParams{"a", "v", 0.75, "n", 2});
    expect_decodes<decode_upload_params>(R"({"id": 5})", UploadParams{5, false, std::nullopt});
    // The flag is given by position and the null stands for name, which an array may not leave
    // out.
    expect_decodes<decode_upload_params>("[5, true, null]", UploadParams{5, true, std::nullopt});
    expect_decodes<decode_upload_params>(R"({"id": 5, "public": true, "name": "x"})",
                                         UploadParams{5, true, "x"});
    // follow becomes true without being sent, whereas the other two defaulted flags, public and
    // delete_sounds, become false.
    expect_decodes<decode_pack_sync_params>(R"({"id": "abcdefghijkl"})",
                                            PackSyncParams{"abcdefghijkl", true});
    // A three-character id passes, so the decoder sets no length for pack ids.
    expect_decodes<decode_pack_sync_params>(R"(["abc", false])", PackSyncParams{"abc", false});
    expect_decodes<decode_pack_forget_params>(R"(["p"])", PackForgetParams{"p", false});
    expect_decodes<decode_report_path_params>("{}", ReportPathParams{});
    expect_decodes<decode_report_path_params>(R"(["/tmp/r.txt"])", ReportPathParams{"/tmp/r.txt"});
    // One null is the shortest array form of an empty request for this record.
    expect_decodes<decode_support_send_params>("[null]", SupportSendParams{});
    expect_decodes<decode_support_send_params>(R"({"note": "ses yok"})",
                                               SupportSendParams{"ses yok"});
}

// The reported array length is the position where reading stopped, not always the number of
// elements sent. [5] for an upload fills id, takes the default for public and stops at name, so it
// reports 2, exactly as [5, true] does.
TEST(Params, ConversionLinkSpeechCloudPackAndSupportFailures) {
    // A number of the right kind but out of range gives "invalid value", as with -1 for kbps,
    // while null or a string gives "invalid type". The variant list in the `aac` message follows a
    // fixed order, so adding or moving an export format means updating that text. The last count
    // is also worded by number: "1 element" but "2 elements".
    expect_failures({
        {outcome_of<decode_convert_params>,
         R"({"dest": "C:\\out.mp3", "format": "mp3", "kbps": null})",
         "invalid type: null, expected u32"},
        {outcome_of<decode_convert_params>,
         R"({"dest": "C:\\out.mp3", "format": "mp3", "kbps": -1})",
         "invalid value: integer `-1`, expected u32"},
        {outcome_of<decode_convert_params>,
         R"({"dest": "C:\\out.mp3", "format": "mp3", "kbps": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {outcome_of<decode_convert_params>, R"({"format": "mp3"})", "missing field `dest`"},
        {outcome_of<decode_convert_params>, R"({"dest": "x", "format": "aac"})",
         "unknown variant `aac`, expected one of `wav`, `flac`, `ogg`, `mp3`, `m4a`"},
        {outcome_of<decode_convert_params>, R"({"dest": "x"})", "missing field `format`"},
        {outcome_of<decode_convert_params>, R"([null, null, "C:\\out.wav"])",
         "invalid length 3, expected struct P with 5 elements"},
        {outcome_of<decode_convert_params>, R"({"dest": "x", "format": "wav", "path": 1})",
         "invalid type: integer `1`, expected path string"},
        {outcome_of<decode_link_info_params>, R"(["u"])",
         "invalid length 1, expected struct P with 2 elements"},
        {outcome_of<decode_link_download_params>, R"(["u", null, 3])",
         "invalid length 3, expected struct P with 4 elements"},
        {outcome_of<decode_tts_params>, R"(["merhaba", null])",
         "invalid length 3, expected struct P with 5 elements"},
        {outcome_of<decode_tts_params>, R"({"text": "a", "rate": "1"})",
         "invalid type: string \"1\", expected f64"},
        {outcome_of<decode_tts_params>, R"({"text": "a", "rate": null})",
         "invalid type: null, expected f64"},
        {outcome_of<decode_upload_params>, "[5]",
         "invalid length 2, expected struct P with 3 elements"},
        {outcome_of<decode_upload_params>, "[5, true]",
         "invalid length 2, expected struct P with 3 elements"},
        {outcome_of<decode_pack_sync_params>, "[]",
         "invalid length 0, expected struct P with 2 elements"},
        {outcome_of<decode_pack_forget_params>, R"({"id": "abcdefghijkl", "delete_sounds": null})",
         "invalid type: null, expected a boolean"},
        {outcome_of<decode_report_path_params>, "[]",
         "invalid length 0, expected struct P with 1 element"},
        {outcome_of<decode_support_send_params>, "", "invalid type: null, expected struct P"},
    });
}

}  // namespace
}  // namespace tulmo::core
