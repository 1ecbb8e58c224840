/*
 * Installs small zip and gzip tar archives into a temporary folder and compares the files, bytes,
 * permission bits and count with what the member names should yield. A typical test writes an
 * archive with python(), may damage it with patch(), runs install_engine_archive and then inspects
 * the destination through tree(), read_all() and mode_of(). The name checks and the single-file
 * writer are also called directly, without an archive.
 */
#include "net/archive.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "platform/testing/fake_maker.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::run_quiet;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The mask keeps the setuid, setgid and sticky bits as well, so an expected 0700 also proves that
// those were dropped. The zeroed struct makes a failed stat() read as mode 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Every path under `dir`, relative to it.
std::set<std::string> tree(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string());
    return out;
}

// Archives are made by python3's zipfile and tarfile in a fresh folder:
// <root>/work holds the archive, <root>/dest is where it is installed, so
// anything written outside the destination shows up in <root>.
class Archive : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tulmo-archive-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_root = tmpl;
        // Only "work" is made here: the installer has to create "dest" itself, and tests that need
        // something in it beforehand make it first.
        fs::create_directories(m_root / "work");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path work(const std::string& name) const { return m_root / "work" / name; }
    fs::path dest() const { return m_root / "dest"; }

    // Runs a python3 snippet with `out` as its first argument.
    void python(const std::string& code, const fs::path& out) {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before python3 reads it.
        std::ofstream(work("make.py")) << code;
        ASSERT_EQ(run_quiet({"/usr/bin/python3", work("make.py").string(), out.string()}), 0)
            << code;
    }
    // Replaces every occurrence of `from` by `to` (same length) in a file.
    static void patch(const fs::path& p, const std::string& from, const std::string& to) {
        // Equal lengths keep the offsets and sizes in the archive's headers true, so only the
        // patched bytes differ.
        auto bytes = read_all(p);
        for (auto pos = bytes.find(from); pos != std::string::npos; pos = bytes.find(from, pos + 1))
            bytes.replace(pos, from.size(), to);
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::set<std::string> outside() const {
        auto all = tree(m_root);
        std::set<std::string> out;
        for (const auto& p : all)
            if (!p.starts_with("work") && !p.starts_with("dest")) out.insert(p);
        return out;
    }

    fs::path m_root;
};

const auto kAll = [](std::string_view) { return true; };

// Exercises the depth count of zip_member_last_component: "a/../../climb2" goes 1, 0, -1 and is
// refused, while "a/../x" goes 1, 0, 1 and lands as "x". "dir/", "a/." and "a/.." pass that check
// but end in an empty, "." or ".." component, which usable_member_name refuses.
TEST_F(Archive, ZipMembersAreCheckedAndFlattened) {
    python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
def add(name, data, mode=0o644):
    i = zipfile.ZipInfo(name)
    i.external_attr = mode << 16
    i.create_system = 3
    z.writestr(i, data)
add("../climb", "no")
add("a/../../climb2", "no")
add("/abs", "no")
add("a/../x", "x")
add("dir/", "")
add("a/.", "no")
add("a/..", "no")
add("C:/drive", "drive")
add("back\\slash", "bs")
add("one/same", "first")
add("two/same", "second")
add("bin/tool", "#!", 0o4755)
add("evilQ/../../../../outside", "nul")
add("nulQname", "nul")
z.close()
)",
           work("a.zip"));
    // Stored names holding NUL: patch the byte in both headers. libzip hands
    // such a name over with a space in place of the NUL, and that is the name
    // checked: the first climbs and is skipped, the second lands as "nul name".
    patch(work("a.zip"), "evilQ", std::string("evil\0", 5));
    patch(work("a.zip"), "nulQ", std::string("nul\0", 4));
    std::vector<std::string> seen;
    auto n = install_engine_archive(work("a.zip"), false, dest(), [&](std::string_view name) {
        // The view is copied because it points into a string the installer drops after each
        // member. No member has the name below, so all that reach this point are accepted.
        seen.emplace_back(name);
        return name != "tool-not-wanted";
    });
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "drive", "back\\slash", "same", "same", "tool",
                                              "nul name"}));
    // Both "same" members count, so seven writes leave six files.
    EXPECT_EQ(*n, 7u);
    EXPECT_EQ(tree(dest()),
              (std::set<std::string>{"x", "drive", "back\\slash", "same", "tool", "nul name"}));
    EXPECT_EQ(read_all(dest() / "same"), "second");  // the later index wins
    EXPECT_EQ(read_all(dest() / "nul name"), "nul");
    EXPECT_EQ(mode_of(dest() / "tool"), 0700u);
    EXPECT_EQ(mode_of(dest() / "x"), 0600u);
    EXPECT_TRUE(outside().empty());
}

// Unlike in a zip, "../x" and "/abs/y" are accepted here, cut down to "x" and "y". Of the four
// links only libggml.so yields a file: sub.so's target holds a slash, dot.so's is "..", and
// missing.so's does not exist, which is passed over without an error.
TEST_F(Archive, TarMembersLandUnderTheirLastComponent) {
    python(R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], "w:gz")
def add(name, data=b"", mode=0o644, kind=tarfile.REGTYPE, link=""):
    i = tarfile.TarInfo(name)
    i.size = len(data) if kind == tarfile.REGTYPE else 0
    i.mode = mode
    i.type = kind
    i.linkname = link
    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
add("../x", b"x")
add("/abs/y", b"y")
add("pkg/bin/llama-server", b"#!", 0o6775)
add("pkg/lib/libggml.so.1", b"lib")
add("pkg/lib/libggml.so", kind=tarfile.SYMTYPE, link="libggml.so.1")
add("pkg/lib/sub.so", kind=tarfile.SYMTYPE, link="lib/libggml.so.1")
add("pkg/lib/dot.so", kind=tarfile.SYMTYPE, link="..")
add("pkg/lib/missing.so", kind=tarfile.SYMTYPE, link="nothere")
add("pkg/", kind=tarfile.DIRTYPE)
add("pkg/..", b"no")
add("pkg/.", b"no")
add("pkg/skip.txt", b"no")
t.close()
)",
           work("a.tar.gz"));
    auto n = install_engine_archive(work("a.tar.gz"), true, dest(),
                                    [](std::string_view name) { return name != "skip.txt"; });
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 5u);
    EXPECT_EQ(tree(dest()),
              (std::set<std::string>{"x", "y", "llama-server", "libggml.so.1", "libggml.so"}));
    EXPECT_EQ(read_all(dest() / "libggml.so"), "lib");
    EXPECT_FALSE(fs::is_symlink(dest() / "libggml.so"));
    EXPECT_EQ(mode_of(dest() / "llama-server"), 0700u);
    EXPECT_EQ(mode_of(dest() / "x"), 0600u);
    EXPECT_TRUE(outside().empty());
}

TEST_F(Archive, CorruptCrcFailsAndLeavesTheTarget) {
    // ZIP_STORED leaves the text uncompressed, so patch() can find it in the file and change it
    // without touching the recorded CRC.
    python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED)
z.writestr("model.bin", "GOODDATA" * 100)
z.close()
)",
           work("c.zip"));
    // The 800 bytes hold this 16-byte pattern 50 times; every second word changes and the length
    // stays the same.
    patch(work("c.zip"), "GOODDATAGOODDATA", "GOODDATABADDATA!");
    fs::create_directories(dest());
    std::ofstream(dest() / "model.bin") << "old";
    auto n = install_engine_archive(work("c.zip"), false, dest(), kAll);
    ASSERT_FALSE(n);
    EXPECT_NE(n.error().text().find("CRC"), std::string::npos) << n.error().text();
    // The mismatch comes back as a reader error, before the rename, so the old file is still
    // whole.
    EXPECT_EQ(read_all(dest() / "model.bin"), "old");
}

TEST_F(Archive, AnUnreadableZipFailsWithLibzipsOwnWords) {
    std::ofstream(work("text.zip")) << "not an archive at all";
    std::ofstream(work("empty.zip"));
    fs::create_directories(work("folder.zip"));
    // "missing.zip" cannot be opened by fopen and takes the fallback to zip_open; the other three,
    // even the folder, open on Linux and fail inside the buffered source.
    for (const char* name : {"missing.zip", "text.zip", "empty.zip", "folder.zip"}) {
        int code = 0;
        zip_t* z = zip_open(work(name).c_str(), ZIP_RDONLY, &code);
        ASSERT_EQ(z, nullptr) << name;
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const std::string want = zip_error_strerror(&e);
        zip_error_fini(&e);
        auto n = install_engine_archive(work(name), false, dest(), kAll);
        ASSERT_FALSE(n) << name;
        EXPECT_EQ(n.error().text(), want) << name;
    }
}

TEST_F(Archive, FailedRenameNamesTheFile) {
    python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
z.writestr("x", "new")
z.close()
)",
           work("r.zip"));
    // A folder in the target's place makes the rename fail, since a file cannot replace a
    // directory; the part file is written normally before that.
    fs::create_directories(dest() / "x");
    std::ofstream(dest() / "x" / "inside") << "keep";
    auto n = install_engine_archive(work("r.zip"), false, dest(), kAll);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message(), "x yerine konamadı (kullanımda mı?)");
    ASSERT_EQ(n.error().causes().size(), 1u);
    EXPECT_FALSE(n.error().causes()[0].empty());
    EXPECT_EQ(read_all(dest() / "x" / "inside"), "keep");
}

TEST(ArchiveNames, ZipNameChecksAndTarAddresses) {
    struct Case {
        const char* name;
        std::optional<std::string> last;
    };
    // "a/" and "a/.." return "" and ".." rather than nothing: the function judges only the climb,
    // and its caller filters such components.
    const Case cases[] = {
        {"a/b/c", "c"},
        {"a/../x", "x"},
        {"./x", "x"},
        {"a//b", "b"},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"/x", std::nullopt},
        {"a/", ""},
        {"a/..", ".."},
        {"C:/x", "x"},
        {"a\\..\\..\\x", "a\\..\\..\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(zip_member_last_component(c.name), c.last) << c.name;
    EXPECT_EQ(zip_member_last_component(std::string_view("a\0b", 3)), std::nullopt);
    EXPECT_TRUE(is_tar_gz_address("https://h/llama.tar.gz"));
    EXPECT_TRUE(is_tar_gz_address("https://h/llama.tgz"));
    EXPECT_FALSE(is_tar_gz_address("https://h/llama.zip"));
    EXPECT_FALSE(is_tar_gz_address("https://h/llama.TGZ"));
}

TEST_F(Archive, SingleFileFromAReader) {
    fs::create_directories(dest());
    std::string data(20'000, 'r');
    std::size_t pos = 0;
    // With the installer's 65,536-byte buffer the first call gives all 20,000 bytes and the second
    // min(65536, 0) = 0, which ends the copy.
    auto reader = [&](char* buf, std::size_t n) -> base::Result<std::size_t> {
        auto k = std::min(n, data.size() - pos);
        std::copy_n(data.data() + pos, k, buf);
        pos += k;
        return k;
    };
    ASSERT_TRUE(install_file_atomically(dest(), "f", reader));
    EXPECT_EQ(read_all(dest() / "f"), data);
    EXPECT_FALSE(fs::exists(dest() / "f.part"));
    auto failing = [](char*, std::size_t) -> base::Result<std::size_t> {
        return base::fail("okuma");
    };
    auto r = install_file_atomically(dest(), "f", failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "okuma");
    EXPECT_EQ(read_all(dest() / "f"), data);  // the old file stays
}

}  // namespace
}  // namespace tulmo::core
