/*
 * Points the environment variables at chosen values and at scratch folders, then checks the names
 * and paths that come back. This works because the tested functions read the environment at each
 * call. EnvGuard changes the variables of the whole process, so these tests must not run in
 * parallel threads. Scratch folders carry the process id, which keeps test processes running at
 * the same time apart.
 */
#include "base/folders.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tulmo::base {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class EnvGuard {
  public:
    EnvGuard(const char* name, const char* value) : m_name(name) {
        // The old value is copied before setenv runs, as that may invalidate the pointer from
        // getenv. A null value means the variable is unset for the test.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // An unset variable is restored as unset, not as empty, because the tested code treats the two
    // differently. Nested guards on one name unwind in reverse order, so the inner one brings back
    // the outer one's value.
    ~EnvGuard() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

  private:
    // Kept as a pointer, so the name must outlive the guard; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

fs::path scratch(const char* tag) {
    fs::path p = fs::temp_directory_path() /
                 (std::string("tulmo-folders-") + tag + "-" + std::to_string(::getpid()));
    // Removes leftovers but creates nothing. A second call with the same tag wipes what the first
    // one's user has made.
    fs::remove_all(p);
    return p;
}

TEST(Folders, SuffixKeepsUnicodeLettersAndDigits) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Ali Veli", "Ali_Veli"},
        {"user.name", "user_name"},
        {"O'Neil-2", "O_Neil_2"},
        {"Güneş", "Güneş"},
        {"İsmail", "İsmail"},
        {"a_b", "a_b"},
        {"", ""},
        {"x\xff", "default"},
        {"٣x", "٣x"},
    };
    // "x\xff" is not valid UTF-8 and falls to "default" as a whole, while an empty name stays
    // empty. The Arabic-Indic digit is kept because digits count in the Unicode sense.
    for (const auto& c : cases) EXPECT_EQ(make_user_suffix(c.in), c.out) << c.in;
}

TEST(Folders, LoginNameIsTheAccountsNotTheEnvironments) {
    // Both variables are set to names unlike the account's, so a result taken from the environment
    // would show.
    EnvGuard username("USERNAME", "Başkası");
    EnvGuard user("USER", "baskasi");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(login_name(), pw->pw_name);
}

TEST(Folders, PipeAndEventNamesFollowTheUser) {
    // A TULMO_PIPE inherited from the shell would replace the name built from the user.
    EnvGuard pipe("TULMO_PIPE", nullptr);
    {
        EnvGuard u("USERNAME", "Ali Veli");
        EXPECT_EQ(resolve_pipe_name(), "Tulmo.Core.Ali_Veli");
        EXPECT_EQ(quit_event_name(), "Tulmo.Quit.Ali_Veli");
    }
    {
        EnvGuard u("USERNAME", "");
        EXPECT_EQ(resolve_pipe_name(), "Tulmo.Core.");
    }
    {
        EnvGuard u("USERNAME", "Ali");
        EnvGuard p("TULMO_PIPE", "/tmp/x.sock");
        EXPECT_EQ(resolve_pipe_name(), "/tmp/x.sock");
        // The override changes the pipe name alone; event names still follow the user.
        EXPECT_EQ(show_event_name(), "Tulmo.Show.Ali");
    }
}

TEST(Folders, TheOverlayNameHoldsTheUserAndThePipe) {
    EnvGuard username("USERNAME", "Ali Veli");
    {
        EnvGuard p("TULMO_PIPE", "/tmp/x.sock");
        // Slashes and dots of the path are each replaced: /tmp/x.sock becomes _tmp_x_sock.
        EXPECT_EQ(overlay_mutex_name(), "Tulmo.Overlay.Ali_Veli._tmp_x_sock");
    }
    {
        EnvGuard p("TULMO_PIPE", nullptr);
        EXPECT_EQ(overlay_mutex_name(), "Tulmo.Overlay.Ali_Veli.");
    }
    {
        // Not valid UTF-8: empty, where the other names say "default".
        EnvGuard u("USERNAME", "x\xff");
        EnvGuard p("TULMO_PIPE", "ç\xfe");
        EXPECT_EQ(overlay_mutex_name(), "Tulmo.Overlay..");
    }
}

TEST(Folders, DataDirIsCreatedPrivateAndUsedAsGiven) {
    // Several levels are missing here, so the recursive creation of parents is tested as well.
    fs::path dir = scratch("data") / "deep" / "er";
    EnvGuard d("TULMO_DATA_DIR", dir.c_str());
    EXPECT_EQ(resolve_data_dir(), dir);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove_all(scratch("data"));
}

TEST(Folders, DataHomeFallbacks) {
    EnvGuard d("TULMO_DATA_DIR", nullptr);
    EnvGuard t("TULMO_TOOLS_DIR", nullptr);
    fs::path home = scratch("home");
    {
        EnvGuard x("XDG_DATA_HOME", nullptr);
        EnvGuard h("HOME", home.c_str());
        EXPECT_EQ(resolve_data_dir(), home / ".local/share/Tulmo");
        EXPECT_EQ(resolve_tools_dir(), home / ".local/share/Tulmo/tools");
    }
    {
        // HOME is back to its outer value here, and XDG_DATA_HOME is used before it.
        EnvGuard x("XDG_DATA_HOME", (home / "xdg").c_str());
        EXPECT_EQ(resolve_data_dir(), home / "xdg/Tulmo");
    }
    fs::remove_all(home);
}

TEST(Folders, PrivateDirRefusesSymlinksAndNarrowsMode) {
    fs::path base = scratch("priv");
    fs::create_directories(base / "real");
    ::chmod((base / "real").c_str(), 0755);
    ASSERT_TRUE(ensure_private_dir(base / "real").has_value());
    struct stat st {};
    ::stat((base / "real").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The target has just been accepted on its own, so the link itself is the only reason left for
    // a refusal.
    fs::create_directory_symlink(base / "real", base / "link");
    auto r = ensure_private_dir(base / "link");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text().find("sembolik bağlantı"), std::string::npos);
    fs::remove_all(base);
}

TEST(Folders, RuntimeAndTempFoldersArePerUser) {
    fs::path base = scratch("rt");
    fs::create_directories(base);
    // Both variables share one base without a clash: the runtime folder is "tulmo", the temporary
    // one has the user number added.
    EnvGuard x("XDG_RUNTIME_DIR", base.c_str());
    EnvGuard t("TMPDIR", base.c_str());
    EXPECT_EQ(user_runtime_dir().value(), base / "tulmo");
    EXPECT_EQ(user_temp_dir().value(), base / ("tulmo-" + std::to_string(::getuid())));
    fs::remove_all(base);
}

}  // namespace
}  // namespace tulmo::base
