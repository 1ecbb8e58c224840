/*
 * Checks the naming rule on its own, then runs link.download and link.info through the dispatcher
 * against a real Controller. A fake yt-dlp stands in for the network: each test writes a scenario
 * file saying what the tool prints, which files it copies and how it exits. The fixture points the
 * tool at its files through environment variables, approves its hash and signs a user in, so a
 * test changes just the part it is about. The tests then look at the reply, the published events
 * and the files left on disk.
 */
#include "ipc/link_download.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/folders.h"
#include "platform/net/crypto.h"

#include "cloud/session.h"
#include "controller/library_ops.h"
#include "controller/testing/controller_testing.h"
#include "ipc/dispatch.h"
#include "net/ytdlp_tools.h"
#include "store/categories.h"
#include "store/db.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::TestCore;

TEST(LinkSoundName, FirstEightyThenTrimmed) {
    EXPECT_EQ(link_sound_name(std::string("  Zil sesi  "), "abc"), "Zil sesi");
    EXPECT_EQ(link_sound_name(std::string(100, 'x'), "abc"), std::string(80, 'x'));
    // The 78 letters and two blanks fill the 80 characters exactly, so no "b" gets in, and the
    // trim then drops the blanks.
    EXPECT_EQ(link_sound_name(std::string(78, 'a') + "  " + std::string(20, 'b'), "abc"),
              std::string(78, 'a'));
    std::string turkish;
    // Each letter takes two bytes in UTF-8: the name has 180 bytes and the cut falls at byte 160.
    // Counting bytes instead would leave 40 letters.
    for (int i = 0; i < 90; ++i) turkish += "ğ";
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "ğ";
    EXPECT_EQ(link_sound_name(turkish, "abc"), eighty);
    EXPECT_EQ(link_sound_name(std::string("   "), "abc"), "abc");
    EXPECT_EQ(link_sound_name(std::nullopt, "abc"), "abc");
}

// A library that copies imports into a store folder of its own, as the
// core's does (the download's work folder is removed after the import).
Library library_with_store() {
    auto lib = open_memory_library();
    EXPECT_TRUE(lib);
    // mkdtemp writes the real name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tulmo-link-store-XXXXXX";
    lib->store_folder = fs::path(::mkdtemp(tmpl));
    return std::move(*lib);
}

// "link.download" through the dispatcher, on a real Controller, with the
// fake yt-dlp approved in the tools folder.
class LinkDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        m_tools = core.dirs.data() / "tools";
        fs::create_directories(m_tools);
        ::setenv("TULMO_TOOLS_DIR", m_tools.c_str(), 1);
        ::setenv("TMPDIR", (core.dirs.data() / "tmp").c_str(), 1);
        fs::create_directories(core.dirs.data() / "tmp");
        fs::copy_file(TULMO_SOURCE_DIR "/tests/fake-ytdlp/yt-dlp", m_tools / "yt-dlp");
        fs::permissions(m_tools / "yt-dlp", fs::perms::owner_all);
        // The hash is taken from the copy just made, so the approved document matches whatever the
        // script in the source tree holds. The copy must therefore come first.
        auto sha = platform::net::sha256_file_hex(m_tools / "yt-dlp");
        ASSERT_TRUE(sha);
        set_approved_tools_document(
            base::Json{{"tools", {{"ytdlp", {{"version", "1.0"}, {"sha256", *sha}}}}}});
        ::setenv("TULMO_FAKE_YTDLP", (core.dirs.data() / "scenario.json").c_str(), 1);
        ::setenv("TULMO_FAKE_YTDLP_LOG", (core.dirs.data() / "argv.log").c_str(), 1);
        m_audio = core.dirs.data() / "source" / "tone.wav";
        fs::create_directories(m_audio.parent_path());
        testing::write_sine_wav(m_audio, 0.3);
        // The default scenario is a run that succeeds and leaves tone.wav behind. Tests that need
        // another outcome overwrite it.
        scenario({{"stdout", {"TULMO 10 20 NA"}}, {"copies", {{"tone.wav", m_audio.string()}}}});
        sign_in(true);
    }
    // Links are for a signed-in user; the session needs no server here.
    void sign_in(bool on) {
        auto session = std::make_shared<cloud::CloudSession>(
            core.dirs.data(), nullptr,
            on ? std::optional(cloud::CloudSaved{"t0ken", INT64_MAX,
                                                 CloudUser{"u1", "Ada", "ada", std::nullopt}})
               : std::nullopt);
        // Swapped under the Controller lock, so a test can also call this midway to sign the user
        // out.
        lock_controller(core.state)->cloud = std::move(session);
    }
    // The approved document and the environment belong to the whole process and outlive the
    // fixture, so both are reset here.
    void TearDown() override {
        set_approved_tools_document(std::nullopt);
        // The next test's temporary folders must not land in this one's.
        for (const char* name :
             {"TMPDIR", "TULMO_TOOLS_DIR", "TULMO_FAKE_YTDLP", "TULMO_FAKE_YTDLP_LOG"})
            ::unsetenv(name);
        // With an error code remove_all does not throw, so a failed removal does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(m_store, ec);
    }

    // The stream is a temporary: it is flushed and closed at the end of the statement, before the
    // tool can read the file. Each call replaces the earlier scenario.
    void scenario(nlohmann::json j) {
        std::ofstream(core.dirs.data() / "scenario.json") << j.dump();
    }
    MethodOutcome download(base::Json params) {
        return dispatch_method(core.state, "link.download", std::move(params));
    }
    // A folder that was never created counts as empty, so this also holds for calls refused before
    // a download starts.
    bool downloads_empty() const {
        auto d = core.dirs.data() / "downloads";
        return !fs::exists(d) || fs::is_empty(d);
    }

    // Must stay declared before m_store, whose initialiser reads the store folder out of it. If
    // the core has no state, m_store is left empty and the first assertion in SetUp stops the
    // test.
    TestCore core{library_with_store()};
    fs::path m_store =
        core.state ? lock_controller(core.state)->library.store_folder.value_or("") : fs::path();
    fs::path m_tools, m_audio;
};

TEST_F(LinkDownload, NewSoundNamedMarkedAndEventsInOrder) {
    // Subscribed before the call, so that the events published during it are there to drain
    // afterwards.
    auto rx = core.state->event_sender().subscribe();
    auto got = download({{"url", "https://example.com/v"}, {"name", "  Zil sesi  "}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["name"], "Zil sesi");
    EXPECT_EQ((*got)["origin"], "link");
    EXPECT_TRUE(downloads_empty());
    std::vector<std::string> stages;
    // Other event types are skipped, but a repeated or missing stage would still fail the
    // comparison below.
    for (const auto& e : testing::drain_events(rx))
        if (e["type"] == "link_progress") stages.push_back(e["stage"]);
    EXPECT_EQ(stages, (std::vector<std::string>{"download", "import"}));

    // The same audio again: the sound as it is, whatever name and category.
    auto again = download({{"url", "https://example.com/v"}, {"name", "Başka"}});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *got);
}

TEST_F(LinkDownload, AnImportedFileOfTheSameStemIsLeftAlone) {
    // Imports the very file the fake tool will copy, so the download finds its audio already in
    // the library and returns before the origin mark and the rename.
    auto first = import_sound_file(core.state, {m_audio});
    ASSERT_EQ(first.added.size(), 1u);
    auto got = download({{"url", "https://example.com/v"}, {"name", "Yeni ad"}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["id"], first.added[0].id);
    EXPECT_EQ((*got)["name"], first.added[0].name);
    EXPECT_TRUE((*got)["origin"].is_null());
}

TEST_F(LinkDownload, CategoriesAndTheirRefusal) {
    std::int64_t cat = 0;
    {
        // The guard lives in this inner block so that the lock is free again before download,
        // which locks the Controller itself.
        ControllerGuard c = lock_controller(core.state);
        auto made = create_category(c->library, "Zil", std::nullopt);
        ASSERT_TRUE(made);
        cat = made->id;
    }
    auto got = download({{"url", "https://example.com/v"}, {"category_id", cat}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["category_id"], cat);
    // No name was passed, so the sound takes the stem of tone.wav.
    EXPECT_EQ((*got)["name"], "tone");

    // A missing category: the sounds.update error, the sound stays as
    // imported, marked "link".
    testing::write_sine_wav(m_audio, 0.4, 330.0);
    // The file now holds a longer tone of another pitch, so it is imported as a new sound and the
    // category edit is reached. An id 99 above the one created belongs to no category.
    auto refused = download({{"url", "https://example.com/v"}, {"category_id", cat + 99}});
    ASSERT_FALSE(refused);
    ControllerGuard c = lock_controller(core.state);
    // Repeats the edit directly on the sound just imported, whose id is taken to be one above the
    // first, to get the error the reply must match.
    auto expected = update_sound(c, (*got)["id"].get<std::int64_t>() + 1,
                                 SoundEdit{.category_id = Tristate<std::int64_t>::of(cat + 99)});
    ASSERT_FALSE(expected);
    EXPECT_EQ(refused.error(), command_error_to_rpc(expected.error()));
    EXPECT_TRUE(downloads_empty());
}

TEST_F(LinkDownload, LinkInfoAnswersTheDescriptionAndDropsTheCookies) {
    auto temp = base::user_temp_dir();
    ASSERT_TRUE(temp);
    fs::create_directories(*temp);
    auto cookies = *temp / "tulmo-yt-00000000000000AA.txt";
    std::ofstream(cookies) << "# jar";
    scenario({{"stdout", {R"({"title":"tone","duration":212,"extractor_key":"Generic"})"}}});
    auto got =
        dispatch_method(core.state, "link.info",
                        {{"url", " https://example.com/v "}, {"cookies_file", cookies.string()}});
    ASSERT_TRUE(got) << got.error().message;
    // Compares the whole text: the blanks around the URL are gone, 212 comes back as 212.0, and
    // the fields the tool did not give are null.
    EXPECT_EQ(
        got->dump(),
        R"({"duration_s":212.0,"site":"Generic","thumbnail":null,"title":"tone","uploader":null,"url":"https://example.com/v"})");
    EXPECT_FALSE(fs::exists(cookies));
    // The fake tool logs its arguments. The cookies file is gone by now, so the log is what shows
    // that its path was passed on.
    std::ifstream log(core.dirs.data() / "argv.log");
    std::string line;
    std::getline(log, line);
    const std::string needle = "\"--cookies\", \"" + cookies.string() + "\"";
    EXPECT_NE(line.find(needle), std::string::npos) << line;

    scenario({{"stdout", {R"({"_type":"playlist"})"}}});
    got = dispatch_method(core.state, "link.info", {{"url", "https://example.com/v"}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().data, base::Json({{"code", "playlist"}}));
}

TEST_F(LinkDownload, RefusalsAndTheCookiesFile) {
    auto temp = base::user_temp_dir();
    ASSERT_TRUE(temp);
    fs::create_directories(*temp);
    auto cookies = *temp / "tulmo-yt-0123456789abcdef.txt";
    std::ofstream(cookies) << "# jar";
    // The tool's message and exit status are turned into code 3 with needs_login as data, and the
    // cookies file is removed although the run failed.
    scenario({{"stderr", {"ERROR: This video is for members only"}}, {"exit", 1}});
    auto got = download({{"url", "https://example.com/v"}, {"cookies_file", cookies.string()}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, 3);
    EXPECT_EQ(got.error().data, base::Json({{"code", "needs_login"}}));
    EXPECT_FALSE(fs::exists(cookies));
    EXPECT_TRUE(downloads_empty());

    // The file name is the same as the valid one and just the folder differs, so the refusal rests
    // on the location. The refused file must be left in place.
    auto outside = core.dirs.data() / "tulmo-yt-0123456789abcdef.txt";
    std::ofstream(outside) << "# jar";
    got = download({{"url", "https://example.com/v"}, {"cookies_file", outside.string()}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, -32602);
    EXPECT_EQ(got.error().message, "geçersiz çerez dosyası");
    EXPECT_TRUE(fs::exists(outside));

    // Signed out: code 8 before any tool runs, and the cookies stay for the
    // retry after signing in.
    sign_in(false);
    // The failed run above deleted the jar, so it is written again.
    std::ofstream(cookies) << "# jar";
    // Earlier calls wrote this log. Once it is removed, its absence at the end shows that neither
    // method started the tool.
    fs::remove(core.dirs.data() / "argv.log");
    for (const char* method : {"link.info", "link.download"}) {
        got =
            dispatch_method(core.state, method,
                            {{"url", "https://example.com/v"}, {"cookies_file", cookies.string()}});
        ASSERT_FALSE(got) << method;
        EXPECT_EQ(got.error().code, 8) << method;
        EXPECT_TRUE(fs::exists(cookies)) << method;
    }
    EXPECT_FALSE(fs::exists(core.dirs.data() / "argv.log"));
    EXPECT_TRUE(downloads_empty());
}

}  // namespace
}  // namespace tulmo::core
