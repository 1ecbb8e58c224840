/*
 * Exercises the sound store on real files in temporary folders: path rules, extensions, placement
 * and reuse of names, failures, parallel stores, the trash search and the layer tests. The store
 * tests write a source, take its true digest with hash_of, call store_file and then compare both
 * the returned path and the names left in the folder. That listing also shows whether a temporary
 * file stayed behind. The trash and layer tests work inside a DataDirScope, because the code under
 * test finds those folders by itself.
 */
#include "store/sound_store.h"

#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/blake3.h"
#include "store/testing/library_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// For files the test has already written: the result is dereferenced without a check.
std::string hash_of(const fs::path& p) { return *hash_file_blake3(p); }

// Leaves each existing file free for reuse, so that the digest alone decides.
ClaimTest never() {
    return [](const fs::path&) { return false; };
}

// Sorted, since a directory iterator gives no set order and the results are compared with whole
// lists.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SoundStore, LocalPathRule) {
    // Three slashes mean the root folder again, and "/" itself passes, because the rule judges
    // only the form of a path.
    for (const char* ok : {"/a.wav", "/home/u/Sesler/a b.wav", "///a.wav", "/"}) {
        EXPECT_FALSE(check_local_path(ok)) << ok;
    }
    using namespace std::string_literals;
    const std::string network =
        "yalnız bu bilgisayardaki sürücülerden dosya kullanılabilir (ağ yolu değil): ";
    // The s suffix keeps the full length of a literal: "/a\0b.wav"s has 8 characters, while a
    // plain C string would end after "/a".
    const std::pair<std::string, std::string> refused[] = {
        {""s, "dosya yolu boş"},
        {"a.wav"s, "tam yol gerekli: a.wav"},
        {"./a.wav"s, "tam yol gerekli: ./a.wav"},
        {"~/a.wav"s, "tam yol gerekli: ~/a.wav"},
        {"C:\\a.wav"s, "tam yol gerekli: C:\\a.wav"},
        {"//server/share/a.wav"s, network + "//server/share/a.wav"},
        {"//"s, network + "//"},
        {"\\\\server\\share\\a.wav"s, network + "\\\\server\\share\\a.wav"},
        {"/a\0b.wav"s, "geçersiz dosya yolu: /a\0b.wav"s},
        // A NUL is named as such even where the rest looks like a network path.
        {"//srv\0/a.wav"s, "geçersiz dosya yolu: //srv\0/a.wav"s},
        {"\0/a.wav"s, "geçersiz dosya yolu: \0/a.wav"s},
    };
    for (const auto& [path, text] : refused) {
        auto r = check_local_path(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(*r, text);
    }
}

TEST(SoundStore, StoreExtensions) {
    // "Abcd1234" has 8 characters and is kept in lower case; "abcdefghi" has 9 and becomes "bin".
    // In "/x.y/b" the dot belongs to the folder, so the name has no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"a.MP3", "mp3"}, {"a.flac", "flac"}, {"a.tar.gz", "gz"},     {"a", "bin"},
        {".wav", "bin"},  {"a.mp-3", "bin"},  {"a.abcdefghi", "bin"}, {"a.Abcd1234", "abcd1234"},
        {"a.", ""},       {"a.wäv", "bin"},   {"/x.y/b", "bin"}};
    for (auto [name, ext] : cases) EXPECT_EQ(store_extension(name), ext) << name;
}

TEST(SoundStore, CanonicalPathAndFolderTests) {
    TempDir dir;
    write_file(dir / "sounds" / "x" / "y.wav", "a");
    // "sounds2" begins with the text "sounds", so a bare prefix comparison would wrongly take its
    // files as lying in the store.
    fs::create_directories(dir / "sounds2");
    write_file(dir / "sounds2" / "z.wav", "a");
    fs::create_symlink(dir / "sounds" / "x" / "y.wav", dir / "link.wav");

    // The ".." step and, further down, the link must both resolve to the one path of the real
    // file.
    auto c = canonical_path(dir / "sounds" / "x" / ".." / "x" / "y.wav");
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(*c, fs::canonical(dir / "sounds" / "x" / "y.wav").string());
    EXPECT_EQ(*canonical_path(dir / "link.wav"), *c);
    auto missing = canonical_path(dir / "nope.wav");
    // The full text is the message with the path, then the cause given by the system.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "dosya yok: " + (dir / "nope.wav").string() + ": No such file or directory");

    EXPECT_TRUE(path_in_folder(dir / "sounds", dir / "sounds" / "x" / "y.wav"));
    EXPECT_TRUE(path_in_folder(dir / "sounds", dir / "link.wav"));  // resolves into it
    EXPECT_FALSE(path_in_folder(dir / "sounds", dir / "sounds"));
    EXPECT_FALSE(path_in_folder(dir / "sounds", dir / "sounds2" / "z.wav"));
    // Case matters on this file system: "Sounds" is another folder.
    EXPECT_FALSE(path_in_folder(dir / "Sounds", dir / "sounds" / "x" / "y.wav"));
    // Paths that do not exist are compared as given.
    EXPECT_TRUE(path_in_folder("/no/such", "/no/such/a.wav"));
    EXPECT_FALSE(path_in_folder("/no/such", "/no/suchother/a.wav"));
    // With nothing to resolve, the key is the text unchanged, capitals included.
    EXPECT_EQ(path_key("/no/SUCH/x"), "/no/SUCH/x");
}

TEST(SoundStore, SameContentIsStoredOnce) {
    TempDir dir;
    const fs::path store = dir / "data" / "sounds";
    // The two sources differ in name and in the case of their extension but hold the same bytes,
    // so both lead to one store name ending in ".wav".
    write_file(dir / "a.WAV", "RIFF-one");
    write_file(dir / "copy" / "b.wav", "RIFF-one");
    const std::string h = hash_of(dir / "a.WAV");

    auto first = store_file(store, dir / "a.WAV", h, never());
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, store / (h.substr(0, 16) + ".wav"));
    EXPECT_EQ(read_file(*first), "RIFF-one");
    EXPECT_TRUE(fs::exists(dir / "a.WAV"));  // the source stays
    struct stat st {};
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    // The stored file is for its owner alone, and so is the folder that store_file created on the
    // way.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto second = store_file(store, dir / "copy" / "b.wav", h, never());
    ASSERT_TRUE(second);
    // The second call finds the name taken, hashes that file, sees the same digest and returns it
    // without a copy.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(names_in(store), std::vector<std::string>{h.substr(0, 16) + ".wav"});

    // A source inside the store comes back exactly as given.
    const fs::path inside = store / "." / (h.substr(0, 16) + ".wav");
    EXPECT_EQ(*store_file(store, inside, h, never()), inside);
}

// Walks the names one at a time: the first has another digest, -2 is claimed, -3 is a folder that
// cannot be hashed, so -4 is the first free one.
TEST(SoundStore, PrefixClashesClaimsAndUnreadableNamesMoveOn) {
    TempDir dir;
    const fs::path store = dir / "sounds";
    write_file(dir / "src.wav", "content");
    const std::string h = hash_of(dir / "src.wav");
    const std::string p = h.substr(0, 16);
    // Same prefix, other content.
    write_file(store / (p + ".wav"), "other");
    // Equal content, but claimed by another sound.
    write_file(store / (p + "-2.wav"), "content");
    // A name that cannot be hashed.
    fs::create_directories(store / (p + "-3.wav"));

    auto claims = [&](const fs::path& c) { return c.filename() == p + "-2.wav"; };
    auto r = store_file(store, dir / "src.wav", h, claims);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->filename(), p + "-4.wav");
    EXPECT_EQ(read_file(*r), "content");
    // Unclaimed, the equal file at -2 is reused.
    EXPECT_EQ(store_file(store, dir / "src.wav", h, never())->filename(), p + "-2.wav");
}

TEST(SoundStore, AFullRangeOfNamesIsAnError) {
    TempDir dir;
    const fs::path store = dir / "sounds";
    write_file(dir / "src.mp3", "content");
    const std::string h = hash_of(dir / "src.mp3");
    const std::string p = h.substr(0, 16);
    fs::create_directories(store);
    write_file(store / (p + ".mp3"), "x");
    // With the plain name this fills 1 + 998 = 999 names, the whole range that store_file tries.
    for (int n = 2; n <= 999; ++n) write_file(store / (p + "-" + std::to_string(n) + ".mp3"), "x");
    auto r = store_file(store, dir / "src.mp3", h, never());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "depoda yer bulunamadı (" + p + ")");
    // Still 999 entries: no name was free, so no temporary copy was made either.
    EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 999);
}

TEST(SoundStore, CopyFailuresNameTheirPaths) {
    TempDir dir;
    // The digest is made up, which does no harm here as the copy fails before a digest is
    // compared. The store folder is created before the copy, so it exists and can be listed below.
    auto r = store_file(dir / "sounds", dir / "missing.wav", std::string(64, 'a'), never());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "kopyalanamadı: " + (dir / "missing.wav").string() + ": No such file or directory");
    EXPECT_TRUE(names_in(dir / "sounds").empty());  // no temporary file left

    write_file(dir / "blocker", "file where the store folder should be");
    write_file(dir / "a.wav", "a");
    // A regular file stands where the parent folder should be, so creating the store folder fails
    // before any copying.
    auto r2 =
        store_file(dir / "blocker" / "sounds", dir / "a.wav", hash_of(dir / "a.wav"), never());
    ASSERT_FALSE(r2);
    // message() leaves the cause out, so the test does not depend on which error the system gives.
    EXPECT_EQ(r2.error().message(),
              "ses deposu oluşturulamadı: " + (dir / "blocker" / "sounds").string());
}

TEST(SoundStore, ConcurrentStoresOfOneContentShareNoTemporaryFile) {
    TempDir dir;
    const fs::path store = dir / "sounds";
    // Three megabytes make each copy last long enough for the threads to overlap.
    const std::string bytes = testing::pattern_bytes(3 * 1024 * 1024);
    write_file(dir / "a.wav", bytes);
    const std::string h = hash_of(dir / "a.wav");
    std::vector<std::thread> threads;
    // A slot that no thread filled would still hold "not run" and fail the check below.
    std::vector<Result<fs::path>> results(8, std::unexpected(Error("not run")));
    for (int i = 0; i < 8; ++i) {
        // `i` is captured by value because the loop goes on changing it. Each thread writes its
        // own element, so the vector needs no lock.
        threads.emplace_back([&, i] { results[i] = store_file(store, dir / "a.wav", h, never()); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r) << r.error().text();
        // One rename wins the name; a store that comes later finds it taken, compares the digest
        // and returns the same path.
        EXPECT_EQ(*r, store / (h.substr(0, 16) + ".wav"));
    }
    // A single name means that the losing threads removed their temporary files.
    EXPECT_EQ(names_in(store), std::vector<std::string>{h.substr(0, 16) + ".wav"});
    EXPECT_EQ(read_file(results[0].value()), bytes);
}

TEST(SoundStore, ConcurrentStoresOfClashingContentKeepBothFiles) {
    TempDir dir;
    const fs::path store = dir / "sounds";
    write_file(dir / "a.wav", testing::pattern_bytes(2 * 1024 * 1024, 1));
    write_file(dir / "b.wav", testing::pattern_bytes(2 * 1024 * 1024, 2));
    // Pretend both digests share one prefix: each store is told its own
    // digest, but the names are made from the same 16 digits.
    const std::string ha = hash_of(dir / "a.wav");
    // 16 digits come from a's digest and the other 48 from b's own. The result is the true digest
    // of neither file, so the store of b cannot take a's file for its own and moves to another
    // name.
    const std::string hb = ha.substr(0, 16) + hash_of(dir / "b.wav").substr(16);
    Result<fs::path> ra = std::unexpected(Error("")), rb = std::unexpected(Error(""));
    std::thread ta([&] { ra = store_file(store, dir / "a.wav", ha, never()); });
    std::thread tb([&] { rb = store_file(store, dir / "b.wav", hb, never()); });
    ta.join();
    tb.join();
    ASSERT_TRUE(ra && rb);
    // Which of the two gets the plain name depends on timing, so only the difference is checked.
    EXPECT_NE(*ra, *rb);
    EXPECT_EQ(read_file(*ra), read_file(dir / "a.wav"));
    EXPECT_EQ(read_file(*rb), read_file(dir / "b.wav"));
}

TEST(SoundStore, CopyIntoStoreGivesTheCanonicalStoredPath) {
    TempDir dir;
    write_file(dir / "in" / "Alkış.ogg", "ogg");
    SoundFileInfo info;
    info.path = (dir / "in" / "Alkış.ogg").string();
    info.hash = hash_of(info.path);
    info.name = "Alkış";
    // "x" does not exist at first. The store folder's parents are made one by one, "x" among them,
    // after which "x/.." can be resolved and "sounds" created beside it.
    auto r = copy_into_store(dir / "x" / ".." / "sounds", std::move(info));
    ASSERT_TRUE(r) << r.error().text();
    // `info` was moved from, so the digest is read from the result.
    EXPECT_EQ(r->path,
              fs::canonical(dir / "sounds").string() + "/" + r->hash.substr(0, 16) + ".ogg");
    EXPECT_EQ(r->name, "Alkış");
}

TEST(SoundStore, TrashFoldersAreSearchedBySizeThenDigest) {
    testing::DataDirScope scope;
    const fs::path files = scope.xdg() / "Trash" / "files";
    const std::string wanted = "the lost sound";
    write_file(files / "a" / "b" / "c" / "d" / "e" / "deep.wav", wanted);  // 5 levels
    // Passes the size test and must be turned down by its digest.
    write_file(files / "same-size-other.wav", std::string(wanted.size(), 'x'));
    // Holds the wanted bytes outside the "files" folder; the searches below that expect nothing
    // would fail if "info" were searched too.
    write_file(scope.xdg() / "Trash" / "info" / "x.trashinfo", wanted);
    const std::string h =
        blake3_hex(std::span(reinterpret_cast<const std::uint8_t*>(wanted.data()), wanted.size()));

    auto roots = recycle_bin_roots();
    ASSERT_FALSE(roots.empty());
    // Only the first root is fixed; volumes mounted on the machine running the test may add others
    // after it.
    EXPECT_EQ(roots.front(), files);
    auto found = find_in_recycle_bin(wanted.size(), h);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, files / "a" / "b" / "c" / "d" / "e" / "deep.wav");
    // The digest fits but the size does not, and the size is tested first.
    EXPECT_FALSE(find_in_recycle_bin(wanted.size() + 1, h));

    // Six levels down is out of reach.
    fs::rename(files / "a", files / "z");
    // "q" adds one level: the file sits in the sixth folder below the root, and the search opens
    // five.
    write_file(files / "q" / "a" / "b" / "c" / "d" / "e" / "deeper.wav", wanted);
    fs::remove_all(files / "z");
    EXPECT_FALSE(find_in_recycle_bin(wanted.size(), h));
    // A missing trash folder is no error.
    fs::remove_all(scope.xdg() / "Trash");
    EXPECT_FALSE(find_in_recycle_bin(wanted.size(), h));
}

TEST(SoundStore, LayerFilesAndFolders) {
    testing::DataDirScope scope;
    const fs::path layers = scope.data() / "layers";
    write_file(layers / "5-100" / "mic.wav", "m");
    // "layers-old" starts with the text "layers" but is another component, so nothing in it may
    // count as a layer.
    write_file(scope.data() / "layers-old" / "mic.wav", "m");
    fs::create_symlink(layers / "5-100" / "mic.wav", scope.data() / "link.wav");

    EXPECT_TRUE(is_layer_file(layers / "5-100" / "mic.wav"));
    EXPECT_TRUE(is_layer_file(scope.data() / "link.wav"));  // resolves inside
    EXPECT_FALSE(is_layer_file(layers / "5-100"));
    // This file was not written; a path that does not exist is no layer file, wherever it points.
    EXPECT_FALSE(is_layer_file(layers / "5-100" / "output.wav"));
    EXPECT_FALSE(is_layer_file(scope.data() / "layers-old" / "mic.wav"));

    EXPECT_TRUE(is_layer_folder(layers / "5-100"));
    EXPECT_TRUE(is_layer_folder(layers / "5-100" / "."));
    // The layers folder is not strictly below itself, and its ".." resolves to the data folder
    // above it.
    EXPECT_FALSE(is_layer_folder(layers));
    EXPECT_FALSE(is_layer_folder(layers / ".."));
    EXPECT_FALSE(is_layer_folder(scope.data() / "layers-old"));
    EXPECT_FALSE(is_layer_folder(layers / "5-100" / "mic.wav"));
}

}  // namespace
}  // namespace tulmo::core
