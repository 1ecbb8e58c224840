/*
 * Opens the system's own libc to check loading and symbol lookup, then checks the errors for an
 * unknown symbol, a relative path and a missing file. The exact Turkish messages are compared, so
 * rewording one in the library means changing it here too.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace tulmo::platform {
namespace {

// libc is always present by absolute path through the loader's own record of
// it; the test finds it through a symbol it exports.
std::filesystem::path libc_path() {
    for (const char* p : {"/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                          "/lib64/libc.so.6", "/usr/lib/libc.so.6"})
        if (std::filesystem::exists(p)) return p;
    // An empty path tells the caller to skip, so a system that keeps libc elsewhere doesn't fail
    // the test.
    return {};
}

TEST(SharedLibrary, OpensByAbsolutePathAndFindsSymbols) {
    auto path = libc_path();
    if (path.empty()) GTEST_SKIP() << "no libc.so.6 on a known path";
    auto lib = SharedLibrary::open(path);
    ASSERT_TRUE(lib) << lib.error().text();
    EXPECT_TRUE(lib->is_open());
    auto sym = lib->symbol("strlen");
    ASSERT_TRUE(sym) << sym.error().text();
    // The pointer is usable while `lib` lives, as its destructor closes the handle.
    auto strlen_fn = reinterpret_cast<std::size_t (*)(const char*)>(*sym);
    EXPECT_EQ(strlen_fn("tulmo"), 5u);

    auto missing = lib->symbol("tulmo_no_such_symbol");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "kitaplıkta tulmo_no_such_symbol yok");
    // The loader's text travels as a cause, apart from the message.
    EXPECT_FALSE(missing.error().causes().empty());
}

TEST(SharedLibrary, RefusesRelativeAndMissingPaths) {
    // The loader would find this bare name on its search path, so the refusal must come before
    // dlopen.
    auto relative = SharedLibrary::open("libc.so.6");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "kitaplık yalnızca tam yoluyla açılır");

    auto missing = SharedLibrary::open("/nonexistent/tulmo/libnothing.so.1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "kitaplık açılamadı");
    ASSERT_EQ(missing.error().causes().size(), 1u);
    // The loader names the file it couldn't open, which shows that its own text was passed on.
    EXPECT_NE(missing.error().causes()[0].find("libnothing.so.1"), std::string::npos);
}

}  // namespace
}  // namespace tulmo::platform
