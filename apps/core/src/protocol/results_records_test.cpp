/*
 * Pins the exact JSON of the speech, health and library result records by comparing whole strings,
 * so a renamed key, a lost member or a changed null rule fails a test. Most cases fill a record,
 * often by position, convert it and compare the text. The health cases share one sample report,
 * which goes through both the sorted value form and the ordered text form.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "protocol/results_health.h"
#include "protocol/results_library.h"
#include "protocol/results_speech.h"

namespace tulmo::core {
namespace {

using base::json_to_text;

TEST(SpeechResults, TranscribeStatusEventAndResultForms) {
    TranscribeStatus s;
    s.state = TranscribeState::Downloading;
    s.stage = "model";
    s.received = 5;
    // A negative value shows that pending is signed and passes through unchanged.
    s.pending = -1;
    const std::string event =
        R"({"current":null,"done":0,"error":null,"pending":-1,"ready":false,"received":5,)"
        R"("sounds":0,"stage":"model","state":"downloading","total":null})";
    EXPECT_EQ(json_to_text(transcribe_status_to_json(s)), event);
    auto result = transcribe_status_result_to_json(s, 1234);
    // The result form is the event form plus download_bytes. Erasing that one key must leave
    // exactly the event text, which ties the two forms together.
    EXPECT_EQ(result["download_bytes"], 1234u);
    result.erase("download_bytes");
    EXPECT_EQ(json_to_text(result), event);
}

TEST(SpeechResults, TranslatorStatusTurnPlanAndHardware) {
    TranslatorStatus st;
    st.engine = TranslatorEngine::Warm;
    // Positional values follow the member order, and the differing numbers reveal a swap: 100 is
    // bytes, 0 vram_mb, 512 ram_mb, 3 quality and 9 speed.
    st.models.push_back({"fast", 100, 0, 512, 3, 9, true, ModelFit::Split, true});
    EXPECT_EQ(json_to_text(translator_status_to_json(st)),
              R"({"engine":"warm","error":null,"models":[{"bytes":100,"fit":"split","id":"fast",)"
              R"("quality":3,"ram_mb":512,"ready":true,"recommended":true,"speed":9,"vram_mb":0}],)"
              R"("ready":false,"received":0,"smart_ready":false,"stage":null,"state":"idle",)"
              R"("total":null})");

    // Only three members are set, so the expected text also records which of the others default to
    // null and which to false.
    TranslatorTurn t;
    t.phase = "done";
    t.text = "hello";
    t.copied = true;
    EXPECT_EQ(json_to_text(translator_turn_to_json(t)),
              R"({"at_ms":null,"copied":true,"error":null,"heard":null,"mode":null,)"
              R"("mt_ms":null,"phase":"done","source":null,"spoken":false,"stay_ms":null,)"
              R"("stt_ms":null,"target":null,"text":"hello","typed":false})");

    // 31.9 comes out unchanged, so it was not narrowed to a 32-bit float on the way; that would
    // have printed about 31.8999996.
    HardwareInfo hw{"Ryzen", 16, 31.9, {{"RTX", 8192}}, true};
    SttPlan plan{TranslatorTier::Gpu, "RTX", SttQuality::Balanced, 0};
    EXPECT_EQ(json_to_text(translator_scan_to_json(hw, plan)),
              R"({"hardware":{"cpu":"Ryzen","gpus":[{"name":"RTX","vram_mb":8192}],)"
              R"("ram_gb":31.9,"threads":16,"vulkan":true},)"
              R"("plan":{"download_bytes":0,"gpu":"RTX","stt":"balanced","tier":"gpu"}})");
}

TEST(SpeechResults, VoicesAndLinks) {
    // The ids are given as b, then a, so the expected order proves that voices are not sorted.
    EXPECT_EQ(json_to_text(tts_voices_to_json({{"b", "İki", "tr-TR"}, {"a", "Bir", "en"}})),
              R"([{"id":"b","lang":"tr-TR","name":"İki"},{"id":"a","lang":"en","name":"Bir"}])");
    EXPECT_EQ(json_to_text(tts_voices_to_json({})), "[]");
    LinkInfo l{"Başlık", std::nullopt, std::nullopt, std::nullopt, "site", "https://x"};
    EXPECT_EQ(json_to_text(link_info_to_json(l)),
              R"({"duration_s":null,"site":"site","thumbnail":null,"title":"Başlık",)"
              R"("uploader":null,"url":"https://x"})");
    // 12.5 is exact in binary, so its text has no rounding digits.
    l.duration_s = 12.5;
    EXPECT_EQ(json_to_text(link_info_to_json(l)["duration_s"]), "12.5");
    // JSON has no form for NaN. The optional does hold a value here, yet the output is the same
    // null as for an absent duration.
    l.duration_s = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(link_info_to_json(l)["duration_s"].is_null());
}

TEST(HealthResults, CloudSignInState) {
    // A default state has no user, no error and no pending login, and still writes all three keys.
    EXPECT_EQ(json_to_text(cloud_user_to_json({})),
              R"({"login_error":null,"login_pending":false,"user":null})");
    CloudUserState s{CloudUser{"1", "Ad", "kullanici", std::nullopt}, true, "hata"};
    EXPECT_EQ(json_to_text(cloud_user_to_json(s)),
              R"({"login_error":"hata","login_pending":true,"user":{"avatar_url":null,)"
              R"("id":"1","name":"Ad","username":"kullanici"}})");
}

// Each check covers a different path: a fix with data and unsorted vars, a level byte outside the
// words, and a fix whose kind has no data key beside an alternative that has one. Both report
// tests use it, so a change here affects two expected texts.
HealthReport sample_report() {
    HealthReport r;
    r.checks.push_back({"mic",
                        "ses",
                        HealthLevel::Warn,
                        "muted",
                        {{"b", "2"}, {"a", "1"}},
                        HealthFix{HealthFixKind::InstallApo, "{dev}"},
                        std::nullopt});
    // 6 is past the last level, Error at 3, so both forms must read it as "ok".
    r.checks.push_back(
        {"safe", "core", static_cast<HealthLevel>(6), "ok", {}, std::nullopt, std::nullopt});
    // SafeMode has no data key, so the text "ignored" must not appear in either output.
    r.checks.push_back({"x",
                        "g",
                        HealthLevel::Error,
                        "v",
                        {},
                        HealthFix{HealthFixKind::SafeMode, "ignored"},
                        HealthFix{HealthFixKind::Open, "https://y"}});
    r.worst = HealthLevel::Error;
    // Set by hand to match the checks: one Warn and one Error make 2, and the out-of-range level
    // does not count.
    r.problems = 2;
    return r;
}

TEST(HealthResults, ReportValueFormIsSorted) {
    // Keys are sorted at each depth, so alt comes before fix and device before kind, while the
    // checks themselves keep their list order.
    EXPECT_EQ(
        json_to_text(health_report_to_json(sample_report())),
        R"({"checks":[{"alt":null,"fix":{"device":"{dev}","kind":"install_apo"},"group":"ses",)"
        R"("id":"mic","level":"warn","variant":"muted","vars":{"a":"1","b":"2"}},)"
        R"({"alt":null,"fix":null,"group":"core","id":"safe","level":"ok","variant":"ok",)"
        R"("vars":{}},{"alt":{"kind":"open","uri":"https://y"},"fix":{"kind":"safe_mode"},)"
        R"("group":"g","id":"x","level":"error","variant":"v","vars":{}}],"problems":2,)"
        R"("worst":"error"})");
    EXPECT_EQ(json_to_text(health_fix_to_json({HealthFixKind::Core, "restart_audio"})),
              R"({"action":"restart_audio","kind":"core"})");
    // This kind shares the "device" key with InstallApo, which the sample report already covers.
    EXPECT_EQ(json_to_text(health_fix_to_json({HealthFixKind::CommsPassthrough, "{d}"})),
              R"({"device":"{d}","kind":"comms_passthrough"})");
    EXPECT_EQ(health_level_text(static_cast<HealthLevel>(6)), "ok");
}

TEST(HealthResults, CompactReportTextKeepsDeclarationOrder) {
    std::string out;
    // The writer appends to the string it is given, so out can be compared as soon as the report
    // object is closed.
    base::JsonWriter w(out);
    write_health_report(w, sample_report());
    EXPECT_EQ(out,
              R"({"checks":[{"id":"mic","group":"ses","level":"warn","variant":"muted",)"
              R"("vars":{"a":"1","b":"2"},"fix":{"kind":"install_apo","device":"{dev}"},)"
              R"("alt":null},{"id":"safe","group":"core","level":"ok","variant":"ok","vars":{},)"
              R"("fix":null,"alt":null},{"id":"x","group":"g","level":"error","variant":"v",)"
              R"("vars":{},"fix":{"kind":"safe_mode"},"alt":{"kind":"open","uri":"https://y"}}],)"
              R"("worst":"error","problems":2})");

    std::string first;
    base::JsonWriter w2(first);
    // The single-member writers emit a key and a value but no braces, so the caller has to open
    // and close the object around them.
    w2.begin_object();
    write_health_level(w2, "level", HealthLevel::Info);
    // The quote inside the data must come out escaped, which shows that the text form does not
    // paste data in raw.
    write_fix_action(w2, "fix", HealthFix{HealthFixKind::Core, "a\"b"});
    w2.end_object();
    EXPECT_EQ(first, R"({"level":"info","fix":{"kind":"core","action":"a\"b"}})");
}

TEST(HealthResults, HistoryInGivenOrder) {
    // The later time, 200, stands first. The output keeps it there, so the history is not sorted
    // by at_ms.
    std::vector<HealthEvent> events{
        {200, "b", "v2", HealthLevel::Info, HealthEventKind::AutoFixed},
        {100, "a", "v1", HealthLevel::Warn, HealthEventKind::Resolved},
    };
    EXPECT_EQ(json_to_text(health_history_to_json(events)),
              R"([{"at_ms":200,"id":"b","kind":"auto_fixed","level":"info","variant":"v2"},)"
              R"({"at_ms":100,"id":"a","kind":"resolved","level":"warn","variant":"v1"}])");
}

TEST(LibraryResults, RecordingAndLibraryOperations) {
    RecordingStatus r;
    r.recording = true;
    // Infinity is not a JSON number, so level is expected as null although the member is not
    // optional.
    r.level = std::numeric_limits<float>::infinity();
    r.source = RecordSource::AllExcept;
    r.limit_ms = 600000;
    EXPECT_EQ(json_to_text(recording_status_to_json(r)),
              R"({"buffer_secs":0,"buffered_ms":0,"device":null,"device_id":null,)"
              R"("elapsed_ms":0,"error":null,"full":false,"level":null,"limit_ms":600000,)"
              R"("recording":true,"source":"all_except"})");
    // The values follow the declaration order: of 5 entries, 3 were added, 1 was already there, 1
    // was missing and 0 failed. The last 2 counts categories and is not part of that sum.
    EXPECT_EQ(json_to_text(spl_import_to_json({5, 3, 1, 1, 0, 2})),
              R"({"added":3,"already":1,"categories":2,"failed":0,"missing":1,"total":5})");
    EXPECT_EQ(json_to_text(merge_result_to_json({4, 1, 0, 2})),
              R"({"added":4,"failed":0,"hotkeys_dropped":2,"skipped":1})");
    // The missing list is declared before bytes, so the size comes last in the initializer
    // although "bytes" is the first key in the sorted output.
    EXPECT_EQ(json_to_text(export_result_to_json({"/b/x.tulmo", 10, {}, 2048})),
              R"({"bytes":2048,"missing":[],"path":"/b/x.tulmo","sounds":10})");
    // Ids 3 and 9 go out as numbers in the given order, and a size of 0 stays a number.
    EXPECT_EQ(json_to_text(export_result_to_json({"/b/x.tulmo", 8, {3, 9}, 0})),
              R"({"bytes":0,"missing":[3,9],"path":"/b/x.tulmo","sounds":8})");
    EXPECT_EQ(json_to_text(restore_result_to_json({7, "/d/backups/otomatik-1.tulmo"})),
              R"({"safety_backup":"/d/backups/otomatik-1.tulmo","sounds":7})");
}

}  // namespace
}  // namespace tulmo::core
