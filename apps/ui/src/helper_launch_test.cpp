/*
 * Runs the helper launcher against shell scripts standing in for tulmo-helper, one script per
 * outcome. Each script stores its arguments beside itself and can write to its last argument, the
 * reply path, so the tests see both what was passed and how the answer was read. TempUiEnv gives
 * each test its own folder, and the temporary folder is searched afterwards for reply files left
 * behind. The install argument list is checked separately, without a process.
 */
#include "helper_launch.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "platform/whole_file.h"

#include "apo_commands.h"
#include "testing/ui_env.h"

namespace tulmo::ui {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A fake helper: a shell script named tulmo-helper in `folder`. Its last
// argument is the reply path; it also writes its arguments, one a line, to
// "args" beside itself.
fs::path fake_helper(const fs::path& folder, const std::string& body, bool executable = true) {
    // Calling this again for the same folder replaces the script, since opening the stream
    // truncates the file.
    fs::create_directories(folder);
    const fs::path p = folder / "tulmo-helper";
    // The loop over the arguments leaves `reply` holding the last one, which the body can then use
    // as its target.
    std::ofstream(p) << "#!/bin/sh\n"
                        "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                        "for a; do reply=\"$a\"; done\n"
                     << body << "\n";
    // `replace` sets exactly these bits, so a script asked to be non-executable has no execute bit
    // for anyone.
    fs::permissions(
        p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
        fs::perm_options::replace);
    return p;
}

// The text sits between single quotes in the script, so it must not contain one itself.
std::string replies(const std::string& text) { return "printf '%s' '" + text + "' > \"$reply\""; }

std::vector<fs::path> leftovers() {
    std::vector<fs::path> out;
    auto tmp = base::user_temp_dir();
    if (!tmp) return out;
    for (const auto& e : fs::directory_iterator(*tmp))
        if (e.path().filename().string().rfind("tulmo-helper-", 0) == 0) out.push_back(e.path());
    return out;
}

// The table covers replies that are read and helpers that end without one; the failures that need
// a looser comparison follow below it.
TEST(HelperLaunch, EveryOutcomeOfAFakeHelper) {
    testing_env::TempUiEnv env;
    struct Case {
        std::string body;
        bool executable;
        std::expected<Json, std::string> want;
    };
    const std::string av =
        "[av] Kurulum aracı yarıda kesildi (çıkış kodu {}). Bir antivirüs "
        "durdurmuş olabilir.";
    // Puts the expected code into the text: "kill -9" gives 128 + 9 = 137, so 0x89, and "exit 255"
    // gives 0xff.
    auto av_text = [&](const char* code) {
        std::string t = av;
        t.replace(t.find("{}"), 2, code);
        return t;
    };
    const Case cases[] = {
        {replies(R"({"ok":true})"), true, Json(nullptr)},
        {replies(R"({"ok":true,"result":{"a":1}})"), true, Json{{"a", 1}}},
        {replies(R"({"ok":"true"})"), true, std::unexpected("bilinmeyen hata")},
        {replies(R"({"ok":false})"), true, std::unexpected("bilinmeyen hata")},
        {replies("[]"), true, std::unexpected("bilinmeyen hata")},
        {replies(R"({"ok":false,"error":"x"})"), true, std::unexpected("x")},
        {"exit 1", true, std::unexpected(av_text("0x1"))},
        {"exit 255", true, std::unexpected(av_text("0xff"))},
        {"kill -9 $$", true, std::unexpected(av_text("0x89"))},
        // An answer with ok true wins over the exit code.
        {replies(R"({"ok":true})") + "\nexit 3", true, Json(nullptr)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder per case (h0, h1 and so on) keeps one script's files from reaching the next.
        const fs::path folder = env.root() / ("h" + std::to_string(n++));
        fake_helper(folder, c.body, c.executable);
        auto got = run_helper_elevated_at(helper_exe_path_in(folder), {"install", "--device", "d"});
        EXPECT_EQ(got, c.want) << c.body;
        // Holds for the failing cases too: the reply must be gone whatever it said.
        EXPECT_TRUE(leftovers().empty()) << c.body;
    }

    const fs::path folder = env.root() / "notjson";
    fake_helper(folder, replies("not json"));
    auto got = run_helper_elevated_at(helper_exe_path_in(folder), {"uninstall"});
    ASSERT_FALSE(got);
    // Just the start is compared, because the rest is the JSON parser's own wording.
    EXPECT_EQ(got.error().rfind("kurulum aracının yanıtı okunamadı: ", 0), 0u) << got.error();

    // The file exists, so the path lookup succeeds and the failure comes from starting it: errno
    // 13 is "permission denied".
    const fs::path noexec = env.root() / "noexec";
    fake_helper(noexec, replies(R"({"ok":true})"), false);
    got = run_helper_elevated_at(helper_exe_path_in(noexec), {"uninstall"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("Kurulum aracı başlatılamadı: ", 0), 0u) << got.error();
    EXPECT_NE(got.error().find(" (errno 13)"), std::string::npos) << got.error();

    // No such folder, so the lookup gives nothing and the launcher answers before it starts
    // anything.
    got = run_helper_elevated_at(helper_exe_path_in(env.root() / "none"), {"uninstall"});
    EXPECT_EQ(got, std::unexpected(
                       std::string("tulmo-helper bulunamadı (arayüzle aynı klasörde olmalı)")));
    EXPECT_TRUE(leftovers().empty());
}

TEST(HelperLaunch, ATemporaryFolderWithABlankIsOneArgument) {
    testing_env::TempUiEnv env;
    fs::create_directories(env.root() / "geçici klasör");
    env.set("TMPDIR", (env.root() / "geçici klasör").string());
    const fs::path folder = env.root() / "h";
    fake_helper(folder, replies(R"({"ok":true})"));
    ASSERT_TRUE(run_helper_elevated_at(helper_exe_path_in(folder), {"uninstall"}));
    auto args = platform::read_file(folder / "args");
    ASSERT_TRUE(args);
    const std::string dir = base::user_temp_dir()->string();
    // The script writes one argument per line, so a path split at its blank would show as an extra
    // line break before the file name.
    EXPECT_EQ(args->substr(0, args->find("tulmo-helper-")), "uninstall\n--result\n" + dir + "/");
    // Makes sure the temporary folder really has a blank in it; without one the check above would
    // pass for any way of passing arguments.
    EXPECT_NE(dir.find(' '), std::string::npos);
}

// A missing "consent" counts as given, while a missing "comms" leaves its option out; false and
// true then become "off" and "on".
TEST(HelperLaunch, InstallApoArguments) {
    struct Case {
        Json args;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{{"deviceId", "d"}}, {"install", "--device", "d", "--consent"}},
        {{{"deviceId", "d"}, {"consent", false}}, {"install", "--device", "d"}},
        {{{"deviceId", "d"}, {"consent", true}, {"comms", true}},
         {"install", "--device", "d", "--consent", "--comms-passthrough", "on"}},
        {{{"deviceId", "d"}, {"consent", false}, {"comms", false}},
         {"install", "--device", "d", "--comms-passthrough", "off"}},
    };
    for (const Case& c : cases) {
        auto got = install_apo_args(c.args);
        ASSERT_TRUE(got) << c.args.dump();
        EXPECT_EQ(*got, c.want) << c.args.dump();
    }
    // The device is the one field that has no default.
    auto missing = install_apo_args(Json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "missing field `deviceId`");
}

TEST(HelperLaunch, StatusIsTheWholeOutputOrNull) {
    testing_env::TempUiEnv env;
    const fs::path folder = env.root() / "h";
    // The newline that echo adds does no harm, as JSON allows blanks around the value.
    fake_helper(folder, "echo '{\"version\":\"0.0.108\"}'");
    EXPECT_EQ(run_helper_status_at(helper_exe_path_in(folder)), Json({{"version", "0.0.108"}}));
    // Valid JSON after other text still gives null: the output is parsed as a whole, not searched.
    fake_helper(folder, "echo 'x {\"version\":1}'");
    EXPECT_TRUE(run_helper_status_at(helper_exe_path_in(folder)).is_null());
    EXPECT_TRUE(run_helper_status_at(std::nullopt).is_null());
}

}  // namespace
}  // namespace tulmo::ui
