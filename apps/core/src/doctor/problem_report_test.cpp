/*
 * Pins the exact output of the problem report, first its building blocks one at a time, then the
 * whole text built over a test core, and last the writing of the file. Input files go into
 * temporary folders or the test core's data folder, and one environment variable points the
 * version text at a prepared file. The expected strings are spelled out in Turkish, so a change of
 * wording or field order in the report has to be made here too.
 */
#include "doctor/problem_report.h"

#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/whole_file.h"

#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "settings/settings.h"

namespace tulmo::core {
namespace {

using testing::EnvGuard;
using testing::TempDir;

void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(ProblemReport, PrettyNameForms) {
    // The fourth row fixes that just the outer pair of quotes goes: the quote inside one"two stays
    // though it is not escaped. The third shows that escapes are undone in an unquoted value as
    // well.
    struct Row {
        const char* text;
        std::optional<std::string> want;
    } rows[] = {
        {"NAME=x\nPRETTY_NAME=\"A \\\"b\\\"\"\n", std::string("A \"b\"")},
        {"PRETTY_NAME='Debian 12'\n", std::string("Debian 12")},
        {"PRETTY_NAME=Plain\\$x\\\\y\\`z\n", std::string("Plain$x\\y`z")},
        {"PRETTY_NAME=\"one\"two\"\n", std::string("one\"two")},
        {"NAME=Debian\n", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(os_release_pretty_name(r.text), r.want) << r.text;
}

TEST(ProblemReport, VersionTextReadsTheHookFile) {
    TempDir dir;
    // The variable is read again on each call: the same function gives "?" while it names a
    // missing file and the real text once hook2 has set it to the written one.
    EnvGuard hook("TULMO_TEST_OS_RELEASE", (dir / "missing").c_str());
    EXPECT_TRUE(windows_version_text().starts_with("? (derleme ")) << windows_version_text();
    write(dir / "os", "PRETTY_NAME=\"A \\\"b\\\"\"\n");
    EnvGuard hook2("TULMO_TEST_OS_RELEASE", (dir / "os").c_str());
    EXPECT_TRUE(windows_version_text().starts_with("A \"b\" (derleme ")) << windows_version_text();
}

TEST(ProblemReport, LogTailOfALongLog) {
    TempDir dir;
    std::string log;
    int n = 0;
    // Grows the log past 3 MiB, six times the 512 KiB that are read, so the tail has to begin
    // somewhere inside the file.
    while (log.size() < 3u << 20) {
        log +=
            "satır " + std::to_string(n) + (n % 7 == 0 ? " tulmo-test" : "") + " dolgu dolgu\r\n";
        ++n;
    }
    write(dir / "core.log", log);
    auto lines = read_log_tail(dir / "core.log", kReportLogLines);
    ASSERT_EQ(lines.size(), kReportLogLines);
    EXPECT_EQ(lines.back().find("satır " + std::to_string((n - 1) % 7 ? n - 1 : n - 2) + " "), 0u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("tulmo-test"), std::string::npos);
        EXPECT_FALSE(l.ends_with('\r'));
    }
    // All of the last 512 KiB, without the partial first line.
    auto all = read_log_tail(dir / "core.log", 1u << 20);
    // Far more lines are asked for than 512 KiB can hold, so here the byte limit decides and not
    // the line count.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().find("satır "), 0u);
    // The shortest line takes 22 bytes with its line end, so 524,288 / 20 is an upper bound that
    // the tail stays under, while the whole log would exceed it.
    EXPECT_LT(all.size(), 524'288u / 20);
    EXPECT_TRUE(read_log_tail(dir / "none.log", 5).empty());
}

TEST(ProblemReport, ValueTexts) {
    // Widened to double, 0.85f would print as 0.8500000238418579; the text has to be the shortest
    // one for a float.
    EXPECT_EQ(report_level_text(0.85f), "Some(0.85)");
    EXPECT_EQ(report_level_text(1.0f), "Some(1.0)");
    EXPECT_EQ(report_level_text(std::nullopt), "None");
    EXPECT_EQ(report_option_text(std::string("a\"b\\")), "Some(\"a\\\"b\\\\\")");
    EXPECT_EQ(report_option_text(std::nullopt), "None");

    EXPECT_EQ(helper_status_line(std::nullopt), "Kurulum aracı: çalıştırılamadı");
    const std::string tens =
        "Kurulum aracı: sürüm null · kurulu cihaz null · DLL null · COM null · korumalı ses "
        "kapalı null · onay null · yuva null · onarım null (son null) · sorunlar null";
    // A reply that is not an object still gives the full line, with null in each place, and not
    // the "could not be run" text.
    EXPECT_EQ(helper_status_line(base::Json(5)), tens);
    // Values appear as compact JSON, so strings keep their quotes and an empty list reads [] and
    // not null. The unknown member "extra" is ignored.
    auto status = base::Json::parse(R"({"version":"1.2","slots":[1,2],"problems":[],"extra":1})");
    EXPECT_EQ(helper_status_line(status),
              "Kurulum aracı: sürüm \"1.2\" · kurulu cihaz null · DLL null · COM null · korumalı "
              "ses kapalı null · onay null · yuva [1,2] · onarım null (son null) · sorunlar []");

    MicRouteWrongDevice w{"id-1", "Mikrofon", {"Discord.exe"}, "Tulmo Mikrofon"};
    EXPECT_EQ(mic_verdict_text(w),
              R"({"kind":"wrong_device","device":"id-1","device_name":"Mikrofon",)"
              R"("apps":["Discord.exe"],"installed_name":"Tulmo Mikrofon"})");
    EXPECT_EQ(mic_verdict_text(MicRouteOk{}), R"({"kind":"ok"})");
}

TEST(ProblemReport, WholeReportOverATestCore) {
    testing::TestCore core;
    ASSERT_TRUE(core.state);
    // The second line starts with the real data folder, which makes an absolute path with a space
    // and a Turkish letter in it. The last line has to vanish because of its marker.
    write(core.dirs.data() / "core.log",
          "eski satır\n" + core.dirs.data().string() +
              "/kayıt/gizli ses.wav okunamadı\n"
              "#3 \"Ayşe'nin sesi\" çalındı\nbir tulmo-test satırı\n");
    const std::string text = build_problem_report(core.state);
    // The time differs on each run, so just its shape is checked.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("^Tulmo sorun raporu — \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d \\(TSİ\\)\n")))
        << text;
    EXPECT_NE(text.find("\nSürüm: 0.0.108 · Linux "), std::string::npos);
    EXPECT_NE(text.find("\nMikrofon: kip apo, durum "), std::string::npos);
    EXPECT_NE(text.find("\nKütüphane: 0 ses, 0 kategori\n"), std::string::npos);
    std::string settings;
    {
        // Taken after the report is built and released at the end of the block, since
        // build_problem_report takes this lock itself.
        ControllerGuard c = lock_controller(core.state);
        write_settings_json(settings, c->settings);
    }
    EXPECT_NE(text.find("\nAyarlar: " + settings + "\nSon günlük:\n  eski satır\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  <dosya>.wav okunamadı\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  #3 \"<ses>\" çalındı\n"), std::string::npos);
    EXPECT_EQ(text.find("tulmo-test"), std::string::npos);
}

TEST(ProblemReport, FileWriteReplacesALinkAndKeepsItsTarget) {
    TempDir dir;
    write(dir / "elsewhere.txt", "hedef");
    // The target holds other text, so writing through the link would show up in the comparison
    // below.
    std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "report.txt");
    ASSERT_TRUE(write_report_file(dir / "report.txt", "rapor"));
    EXPECT_EQ(std::filesystem::symlink_status(dir / "report.txt").type(),
              std::filesystem::file_type::regular);
    EXPECT_EQ(*platform::read_file(dir / "report.txt"), "rapor");
    EXPECT_EQ(*platform::read_file(dir / "elsewhere.txt"), "hedef");
    ASSERT_TRUE(write_report_file(dir / "report.txt", "ikinci"));
    EXPECT_EQ(*platform::read_file(dir / "report.txt"), "ikinci");
    EXPECT_FALSE(write_report_file(dir / "no-folder" / "r.txt", "x"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The two are elsewhere.txt and report.txt; the failed write has not created its folder
    // either.
    EXPECT_EQ(entries, 2u);  // no temporary file left
}

}  // namespace
}  // namespace tulmo::core
