/*
 * Tests the link check, the base command line, the cookies-file rule and the error classification
 * without starting yt-dlp. The tables compare exact texts, so a change of wording in the code has
 * to be made here too. The folder tests share a fixture that points the tools folder and the
 * temporary folder into a fresh folder for each test. Cookie files go where base::user_temp_dir
 * says, not straight into the TMPDIR folder.
 */
#include "net/ytdlp_command.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "base/folders.h"

#include "net/link_error.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at its end.
struct TempFolder {
    TempFolder() {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/tulmo-link-test-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        // With an error code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path m_path;
};

// An empty text stands for a link that passed, so one table can hold accepted and refused links.
std::string link_text(std::string_view url) {
    auto st = validate_link_url(url);
    return st ? "" : st.error().text();
}

TEST(YtdlpCommand, LinkChecksInOrder) {
    const std::string scheme = "bağlantı http:// ya da https:// ile başlamalı";
    const std::string blank = "bağlantıda boşluk olmamalı";
    struct Case {
        std::string url;
        std::string error;
    };
    std::vector<Case> cases{
        {"  https://example.com/a  ", ""},
        {"https://exa mple.com/a", blank},
        {"https://exa\tmple.com/a", blank},
        {"https://exa\u00a0mple.com/a", blank},
        {"https://exa\u0085mple.com/a", blank},
        {"https://exa\u0080mple.com/a", blank},
        {"HTTPS://example.com/a", scheme},
        {"http://abcd", "bağlantı eksik"},
        {"http://abcde", ""},
        {std::string(2049, 'a'), "bağlantı çok uzun"},
        {"ftp://example.com/a", scheme},
    };
    for (const auto& c : cases) EXPECT_EQ(link_text(c.url), c.error) << c.url;
}

class YtdlpCommandFolders : public ::testing::Test {
  protected:
    // The variables have to be set before user_temp_dir is asked, so that its answer belongs to
    // this test's folder.
    void SetUp() override {
        ::setenv("TULMO_TOOLS_DIR", (m_dir.path() / "tools").c_str(), 1);
        ::setenv("TMPDIR", (m_dir.path() / "tmp").c_str(), 1);
        fs::create_directories(m_dir.path() / "tools");
        fs::create_directories(m_dir.path() / "tmp");
        auto t = base::user_temp_dir();
        ASSERT_TRUE(t) << t.error().text();
        m_temp = *t;
        fs::create_directories(m_temp);
    }
    TempFolder m_dir;
    fs::path m_temp;
};

TEST_F(YtdlpCommandFolders, BaseArgumentsRuntimeAndCookies) {
    const std::vector<std::string> base{"/x/yt-dlp",     "--ignore-config", "--no-playlist",
                                        "--no-warnings", "--no-color",      "--encoding",
                                        "utf-8"};
    auto o = new_ytdlp_command("/x/yt-dlp", std::nullopt);
    EXPECT_EQ(o.argv, base);
    EXPECT_EQ(o.stdin_mode, platform::StdioMode::null);
    EXPECT_EQ(o.stdout_mode, platform::StdioMode::capture);
    EXPECT_EQ(o.stderr_mode, platform::StdioMode::capture);
    EXPECT_TRUE(o.new_process_group);

    fs::path deno = m_dir.path() / "tools" / "deno";
    fs::create_directory(deno);  // a folder of that name is not the runtime
    EXPECT_EQ(new_ytdlp_command("/x/yt-dlp", std::nullopt).argv, base);
    fs::remove(deno);
    // The first round writes a plain file, the second replaces it with a link to a file elsewhere.
    // Both expect the path in the tools folder, so a link is passed on unresolved.
    for (bool link : {false, true}) {
        if (link) {
            fs::remove(deno);
            std::ofstream(m_dir.path() / "real-deno") << "x";
            fs::create_symlink(m_dir.path() / "real-deno", deno);
        } else {
            std::ofstream(deno) << "x";
        }
        auto with = base;
        with.push_back("--js-runtimes");
        with.push_back("deno:" + deno.string());
        with.push_back("--cookies");
        with.push_back("/c.txt");
        // No /c.txt has to exist, because the command does not look at the cookies path.
        EXPECT_EQ(new_ytdlp_command("/x/yt-dlp", fs::path("/c.txt")).argv, with);
    }
}

TEST_F(YtdlpCommandFolders, CookiesFiles) {
    const std::string good = "tulmo-yt-0123456789ABCDEF.txt";
    std::ofstream(m_temp / good) << "# cookies";
    fs::create_directories(m_temp / "sub");
    std::ofstream(m_temp / "sub" / good) << "x";
    fs::create_directory_symlink(m_temp, m_dir.path() / "temp-link");
    // Name and place are right here, so only the file type can refuse it.
    fs::create_directory(m_temp / "tulmo-yt-0123456789abcdef.txt");
    for (auto bad : {"tulmo-yt-0123456789ABCDE.txt", "tulmo-yt-0123456789ABCDEF0.txt",
                     "tulmo-yt-0123456789ABCDEF.TXT", "tulmo-yt-0123456789ABCDEg.txt"})
        std::ofstream(m_temp / bad) << "x";

    // A linked folder and a detour through sub/.. both resolve to the temporary folder. The result
    // is compared with the path as given, since the resolved form must not replace it.
    for (const auto& ok :
         {m_temp / good, m_dir.path() / "temp-link" / good, m_temp / "sub" / ".." / good}) {
        auto got = check_cookies_param(ok);
        ASSERT_TRUE(got) << ok;
        EXPECT_EQ(got->value(), ok);
    }
    // The files with bad names exist, so only the name can refuse them: 15 digits, 17 digits, an
    // ending in capitals, and a g that is no hexadecimal digit. The copy in sub exists too and
    // fails by its folder, while the name made of zeros has no file.
    for (const auto& bad :
         {m_temp / "sub" / good, m_temp / "tulmo-yt-0123456789ABCDE.txt",
          m_temp / "tulmo-yt-0123456789ABCDEF0.txt", m_temp / "tulmo-yt-0123456789ABCDEF.TXT",
          m_temp / "tulmo-yt-0123456789ABCDEg.txt", m_temp / "tulmo-yt-0000000000000000.txt",
          m_temp / "tulmo-yt-0123456789abcdef.txt", m_dir.path() / good}) {
        auto got = check_cookies_param(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().text(), "geçersiz çerez dosyası");
        EXPECT_EQ(got.error().code(), -32602);
    }
    EXPECT_EQ(check_cookies_param(std::nullopt).value(), std::nullopt);
}

TEST(YtdlpCommand, ErrorClassification) {
    const std::string age =
        "Bu video yaş sınırlı. YouTube hesabınla giriş yaparsan indirebilirsin.";
    struct Case {
        std::string tail;
        std::string code;
        std::string message;
    };
    // The first three tails all contain Sign in and must still get the age, bot and private rows,
    // which stand before the general login row. The lower-case error: is not taken as a prefix and
    // stays in the message. In the last tail each ş takes two bytes, so a cut by bytes would show.
    std::vector<Case> cases{
        {"WARNING: use --cookies\nERROR: Sign in to confirm your age", "needs_login", age},
        {"ERROR: Sign in to confirm you're not a bot", "needs_login",
         "YouTube bu bağlantı için doğrulama istedi. YouTube hesabınla giriş yaparsan geçer."},
        {"ERROR: [youtube] x: Private video. Sign in if you've been granted access", "unavailable",
         "Bu video gizli; yalnız sahibi ve izin verdikleri görebilir."},
        {"ERROR: This video is not available in your country", "geo",
         "Bu içerik senin ülkende yayınlanmıyor."},
        {"ERROR: Unsupported URL: https://x", "unsupported", "Bu siteden indirme desteklenmiyor."},
        {"ERROR: File is larger than max-filesize", "too_big", "Dosya 60MB sınırından büyük."},
        {"ERROR: HTTP Error 404: Not Found", "unavailable", "İçerik bulunamadı ya da kaldırılmış."},
        {"ERROR:ERROR:  something new", "other", "something new"},
        {"ERROR:", "other", "İndirilemedi."},
        {"", "other", "İndirilemedi."},
        {"error: only lower case\nx", "other", "error: only lower case"},
        {"ERROR: Bu İÇERİK\r\nx", "other", "Bu İÇERİK"},
        {"ERROR: " +
             [] {
                 std::string s;
                 for (int i = 0; i < 250; ++i) s += "ş";
                 return s;
             }(),
         "other",
         [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "ş";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        auto link = link_error_of(classify_ytdlp_error(c.tail));
        ASSERT_TRUE(link) << c.tail;
        EXPECT_EQ(link->code, c.code) << c.tail;
        EXPECT_EQ(link->message, c.message) << c.tail;
    }
}

}  // namespace
}  // namespace tulmo::core
