// Fuzz targets over what the core reads from files and shared memory: the
// audio decoders, the backup archive reader, the duck journal, and the feed
// and tap section headers another process writes.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "engine/decode.h"
#include "engine/export.h"
#include "engine/wav.h"
#include "feed/feed.h"
#include "feed/layout.h"
#include "feed/tap.h"
#include "platform/blake3.h"
#include "platform/shm.h"

#include "audio/duck_journal.h"
#include "fuzz/targets.h"
#include "store/backup_archive.h"
#include "store/backup_reader.h"
#include "store/backup_zip.h"

namespace tulmo::fuzz {
namespace {

namespace fs = std::filesystem;

// The view shares the input's memory, so it holds only as long as the caller's bytes do.
std::string_view text_of(std::span<const std::uint8_t> in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

// One folder per process for the files the targets read, removed at exit.
// The path is never destroyed: the clean-up runs after the statics made
// before it are gone, and a destroyed path named no folder (it was left
// behind by every run).
const fs::path& scratch() {
    // The lambda runs once, on the first call, and the reference is bound to a heap object, so
    // later calls, the exit handler's among them, get the same path back.
    static const fs::path& dir = *[] {
        auto* d =
            new fs::path(fs::temp_directory_path() / fmt::format("tulmo-fuzz-{}", ::getpid()));
        fs::create_directories(*d);
        // atexit takes a plain function, so the handler captures nothing and finds the folder
        // through scratch() again. The error_code form keeps a failed removal from throwing during
        // exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return d;
    }();
    return dir;
}

// A file that is missing or cannot be opened reads as an empty string, which decode_seeds takes as
// "no seed".
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so a caller can
// open the file straight after. Truncating matters because one path is reused, and a shorter input
// must not keep the tail of a longer one.
void put_file(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// --- the audio decoders: the first byte picks the container hint ---

constexpr const char* kHints[] = {"wav", "flac", "ogg", "mp3", "m4a", "aiff", nullptr};

void run_decode(std::span<const std::uint8_t> in) {
    if (in.empty()) return;
    // The modulo makes every byte a valid choice: of the seven entries, 9 picks index 2, "ogg",
    // and 6 picks the null entry, which goes on as no hint. The numbers given to add() in
    // decode_seeds are positions in kHints, so reordering the list would pair seeds with the wrong
    // hint.
    const char* hint = kHints[in[0] % std::size(kHints)];
    auto body = in.subspan(1);
    engine::MemorySource src(std::as_bytes(body));
    (void)engine::decode_stream(src, hint ? std::optional<std::string_view>(hint) : std::nullopt);
}

engine::DecodedAudio tone(std::uint16_t channels) {
    engine::DecodedAudio a;
    a.sample_rate = 48000;
    a.channels = channels;
    const std::size_t frames = 960;  // 20 ms: small seeds mutate well
    a.samples.resize(frames * channels);
    // Samples are interleaved, and the whole-number division gives the channels of one frame the
    // same value: in stereo, samples 6 and 7 both belong to frame 3.
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        a.samples[i] = 0.4f * std::sin(float(i / channels) * 0.13f);
    return a;
}

std::vector<std::string> decode_seeds() {
    std::vector<std::string> out;
    const fs::path dir = scratch();
    // Puts the hint byte that run_decode strips in front of the file's bytes.
    auto add = [&](std::uint8_t hint, const fs::path& p) {
        std::string bytes = slurp(p);
        if (!bytes.empty()) out.push_back(std::string(1, char(hint)) + bytes);
    };
    // Each encoder's file becomes a seed only when the encoder reports success, so one that fails
    // here costs its seed and not the run.
    if (engine::write_wav_file(tone(2), dir / "seed.wav")) add(0, dir / "seed.wav");
    if (engine::export_flac(tone(1), dir / "seed.flac")) add(1, dir / "seed.flac");
    if (engine::export_ogg_vorbis(tone(2), dir / "seed.ogg", 96)) add(2, dir / "seed.ogg");
    if (engine::encode_media_foundation(tone(1), engine::EncodeContainer::mp3, 64,
                                        dir / "seed.mp3"))
        add(3, dir / "seed.mp3");
    out.push_back(std::string(1, '\6') + "RIFF\x24\0\0\0WAVEfmt ");
    return out;
}

// --- the backup archive reader: the bytes as a file, every entry read ---

void run_backup_archive(std::span<const std::uint8_t> in) {
    const fs::path file = scratch() / "archive.zip";
    put_file(file, text_of(in));
    auto archive = core::BackupArchive::open(file);
    if (!archive) return;
    std::uint8_t buf[4096];
    // These are the names the seeds use. A mutated archive may have lost any of them, so a name
    // that does not open is skipped and the rest are still tried.
    for (std::string_view name : {"manifest.json", "library.db", "sounds/1.wav"}) {
        (void)archive->declared_size(name);
        auto entry = archive->open_entry(name);
        if (!entry) continue;
        // An entry's stream stops at its declared size; the cap only keeps a
        // mutated size field from making one input slow.
        for (int i = 0; i < 256; ++i) {
            // With a 4096-byte buffer, 256 rounds read at most 1 MiB of an entry; an error or a
            // read of zero bytes ends it earlier.
            auto n = core::read_entry(*entry, buf);
            if (!n || *n == 0) break;
        }
    }
    // The same archive then goes through the unpacking path, once without an expectation and once
    // with one. Both calls name the same output file.
    const fs::path out = scratch() / "entry.out";
    (void)core::unpack_backup_entry(*archive, "manifest.json", out, std::nullopt);
    (void)core::unpack_backup_entry(*archive, "sounds/1.wav", out,
                                    core::EntryExpectation{5, std::string(64, '0')});
}

std::vector<std::string> backup_archive_seeds() {
    std::vector<std::string> out;
    const fs::path file = scratch() / "seed.zip";
    // Each call writes seed.zip anew. A step that fails leaves the lambda without adding anything,
    // so a half-written archive never becomes a seed.
    auto make = [&](std::vector<std::pair<std::string, std::string>> entries) {
        auto w = core::ZipWriter::create(file);
        if (!w) return;
        for (const auto& [name, body] : entries) {
            if (!w->begin_entry(name)) return;
            if (!w->write({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}))
                return;
            if (!w->end_entry()) return;
        }
        if (w->finish()) out.push_back(slurp(file));
    };
    make({{"manifest.json", R"({"format":1,"sounds":[]})"}});
    make({{"manifest.json", R"({"format":1,"sounds":[{"id":1,"file":"sounds/1.wav"}]})"},
          {"library.db", "SQLite format 3"},
          {"sounds/1.wav", "RIFF"}});
    // The four signature bytes and 18 zeros make the 22-byte end record of a zip, which alone is
    // an archive without entries.
    out.push_back("PK\x05\x06" + std::string(18, '\0'));
    return out;
}

// --- the backup staging checks: a whole backup staged, the first byte
// choosing whether the rest is its database or its manifest ---

constexpr std::string_view kStagedSound = "RIFF staged sound";

// The container is built by the writer from whole parts, so mutation reaches the manifest or the
// database but not the zip structure, which run_backup_archive covers.
void write_backup(const fs::path& file, std::string_view manifest, std::string_view db) {
    auto w = core::ZipWriter::create(file);
    if (!w) return;
    auto entry = [&](std::string_view name, std::string_view body) {
        return w->begin_entry(name) &&
               w->write({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}) &&
               w->end_entry();
    };
    // The chain stops at the first entry that fails, and finish() is reached only when all three
    // were written.
    if (entry(core::kManifestEntry, manifest) && entry(core::kDatabaseEntry, db) &&
        entry("sounds/1.wav", kStagedSound))
        (void)w->finish();
}

// Both the manifest and the library row take the hash from here, so the two agree with the sound
// in the archive.
std::string staged_sound_hash() {
    return platform::blake3_hex(
        {reinterpret_cast<const std::uint8_t*>(kStagedSound.data()), kStagedSound.size()});
}

// The manifest of the one sound below.
std::string staging_manifest() {
    // Doubled braces come out as single ones in fmt; only the two plain pairs are filled, the last
    // with 17, the length of kStagedSound.
    return fmt::format(R"({{"format":1,"app_version":"1","created_ms":1,"schema":19,"sounds":[)"
                       R"({{"id":1,"file":"sounds/1.wav","hash":"{}","size":{}}}]}})",
                       staged_sound_hash(), kStagedSound.size());
}

// A migrated library holding that sound, named by the SQL expression, and a
// category, as an export writes it.
std::string library_with_sound_named(std::string_view name_sql) {
    // The expression goes into the SQL as it stands, so a text must bring its own quotes. The
    // file_size of 17 in the row is kStagedSound's length written by hand and has to change with
    // it, while the manifest's size follows by itself.
    const fs::path file = scratch() / "staging-seed.db";
    // The rows have fixed ids, so a database left by the previous call would clash with the
    // insert. Removing a file that is not there is no error.
    fs::remove(file);
    {
        auto lib = core::open_library(file);
        if (!lib) return {};
        (void)core::execute_script(
            lib->db(),
            fmt::format("INSERT INTO categories (id, name) VALUES (1, 'Memler');"
                        "INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, "
                        "source_rate, source_channels, true_peak, added_ms, category_id) "
                        "VALUES (1, '/x/1.wav', {}, '{}', 17, 10, 48000, 2, 0.5, 1, 1);"
                        "PRAGMA journal_mode = DELETE;",
                        name_sql, staged_sound_hash()));
    }
    return slurp(file);
}

// Made once and kept, since every input with an odd first byte needs it. The views taken of it
// stay valid for the whole process.
const std::string& staging_library() {
    static const std::string bytes = library_with_sound_named("'ses'");
    return bytes;
}

void run_backup_staging(std::span<const std::uint8_t> in) {
    if (in.empty()) return;
    const std::string_view body = text_of(in.subspan(1));
    // An even first byte makes the rest the database beside a good manifest, an odd one makes it
    // the manifest beside a good database. The mutated half thus always meets an intact partner.
    const bool db_given = in[0] % 2 == 0;
    const fs::path file = scratch() / "staging.tulmo";
    // The manifest text may be a temporary; it lives until the end of this full statement, so the
    // view of it is good throughout write_backup but must not be stored in a variable first.
    write_backup(file, db_given ? std::string_view(staging_manifest()) : body,
                 db_given ? body : std::string_view(staging_library()));
    (void)core::stage_backup(file, scratch() / "staging");
}

std::vector<std::string> backup_staging_seeds() {
    const std::string& db = staging_library();
    std::string damaged = db;
    // Starts after SQLite's 100-byte file header, so the file still looks like a database, and
    // then overwrites bytes 100, 1097, 2094 and so on.
    for (std::size_t i = 100; i < damaged.size(); i += 997) damaged[i] = '\xA5';
    // The two odd names are a text whose bytes are not UTF-8 and a blob where a text is expected.
    // The last manifest gives its sounds as arrays and lists the same one twice.
    return {
        std::string(1, '\0') + db,
        std::string(1, '\0') + damaged,
        std::string(1, '\0') + library_with_sound_named("CAST(X'FFFE80C0' AS TEXT)"),
        std::string(1, '\0') + library_with_sound_named("X'00FF'"),
        std::string(1, '\1') + staging_manifest(),
        std::string(1, '\1') + R"({"format":1,"app_version":"1","created_ms":1,"schema":19,)"
                               R"("sounds":[[1,"sounds/1.wav","00",1],[1,"sounds/1.wav","00",1]]})",
    };
}

// --- the duck journal ---

void run_duck_journal(std::span<const std::uint8_t> in) {
    (void)core::parse_duck_journal(text_of(in));
}

// The first seed comes from duck_journal_text, so it follows the writer's own form; the second
// mixes an array entry with an object entry that has a null and a nested array.
std::vector<std::string> duck_journal_seeds() {
    return {
        core::duck_journal_text(
            {core::Saved{"{0.0.0}.{a}|1", 0.8f, 0.2f}, core::Saved{"sink-input 7", 1.0f, 1e-7f}}),
        R"([ ["x", 0.5, 0.1], {"instance":"y","original":null,"set":1,"extra":[1]} ])",
        "[]",
    };
}

// --- the feed and tap section headers, as the component might leave them ---

// Both sections of a prefix of this process's own, made once; each input
// overwrites their headers (and a few ring words) before they are opened.
struct Sections {
    // Either member stays default-made when its section cannot be created; run_feed_headers checks
    // valid() for that.
    platform::SharedMemory feed;
    platform::SharedMemory tap;
};

Sections& sections() {
    static Sections* s = [] {
        // The prefix has to be set before any section is named, so that the removals and creations
        // below touch this process's sections and not those of a running program.
        platform::set_shm_name_prefix(fmt::format("tulmo-fuzz-{}.", ::getpid()));
        auto* out = new Sections;
        (void)platform::shm_remove(feed::kFeedName);
        (void)platform::shm_remove(feed::kTapName);
        if (auto f = platform::SharedMemory::create(feed::kFeedName, feed::kFeedSectionBytes))
            out->feed = std::move(*f);
        if (auto t = platform::SharedMemory::create(feed::kTapName, feed::kTapSectionBytes))
            out->tap = std::move(*t);
        std::atexit([] {
            (void)platform::shm_remove(feed::kFeedName);
            (void)platform::shm_remove(feed::kTapName);
        });
        return out;
    }();
    return *s;
}

void run_feed_headers(std::span<const std::uint8_t> in) {
    Sections& s = sections();
    // Without both sections no input would test anything, so the run stops here instead of
    // passing.
    if (!s.feed.valid() || !s.tap.valid()) std::abort();
    // Header bytes from the input, zeros past its end.
    auto fill = [&](void* dst, std::size_t n, std::size_t from) {
        std::memset(dst, 0, n);
        // The comparison comes first because the subtraction is unsigned and would wrap for an
        // input that ends before this header.
        if (from < in.size()) std::memcpy(dst, in.data() + from, std::min(n, in.size() - from));
    };
    // The feed header takes the first kFeedHeaderBytes bytes and the tap header those after them,
    // the order feed_header_seeds writes. An input ending 10 bytes into the tap header leaves the
    // rest of it zero. Bytes past the two headers are not reset here.
    fill(s.feed.data(), feed::kFeedHeaderBytes, 0);
    fill(s.tap.data(), feed::kTapHeaderBytes, feed::kFeedHeaderBytes);

    if (auto f = feed::feed_open_or_create()) {
        (void)f->apo_format();
        (void)f->apo_activity();
        (void)f->buffered();
        // The calls below vary the second argument: 960 floats divide evenly by 2, the span of 7
        // is as long as its argument, and 960 by 9 leaves 6 over.
        const float frames[2 * 480] = {};
        (void)f->write(frames, 2);
        (void)f->write({frames, 7}, 7);
        (void)f->write(frames, 9);
        f->set_mic_gain(NAN);
        f->heartbeat();
        (void)f->starvation_count();
        (void)f->buffered();
    }
    if (auto t = feed::tap_open()) {
        std::vector<float> out;
        (void)t->sample_rate();
        (void)feed::tap_read(*t, out, 480);
        // The component moves on between two reads.
        auto* h = static_cast<feed::MicTapHeader*>(s.tap.data());
        std::int64_t w;
        std::memcpy(&w, &h->write_pos, sizeof w);
        // Added as unsigned, because the input may set the position to the largest signed value,
        // where a signed sum would overflow; here it wraps to the negative end. A fourth byte of 2
        // moves it by 2000, of 0 not at all, and an input of three bytes or fewer moves it by 1.
        w = std::int64_t(std::uint64_t(w) + (in.size() > 3 ? std::uint64_t(in[3]) * 1000 : 1));
        std::memcpy(&h->write_pos, &w, sizeof w);
        (void)feed::tap_read(*t, out, 1u << 20);
        t->skip_to_latest();
    }
}

std::vector<std::string> feed_header_seeds() {
    // Value-initialised, so the fields not set below are zero.
    feed::MicFeedHeader f{};
    f.magic = feed::kFeedMagic;
    f.version = feed::kFeedVersion;
    f.capacity_frames = feed::kFeedCapacityFrames;
    f.slot_channels = feed::kFeedSlotChannels;
    f.apo_rate = 48000;
    f.apo_channels = 2;
    f.feed_gain = 1.0f;
    f.mic_gain = 1.0f;
    feed::MicTapHeader t{};
    t.magic = feed::kTapMagic;
    t.version = feed::kTapVersion;
    t.capacity = feed::kTapCapacity;
    t.rate = 48000;
    t.write_pos = 100000;
    // Captures both structs by reference: each call is a snapshot of the fields as they stand
    // then, so the order of the changes below decides what each seed holds.
    auto both = [&] {
        std::string s(reinterpret_cast<const char*>(&f), sizeof f);
        s.append(reinterpret_cast<const char*>(&t), sizeof t);
        return s;
    };
    std::vector<std::string> out{both()};
    // Positions at the edges of the range: the write position less the read position is 4 short of
    // the largest signed value.
    f.write_pos = -5;
    f.read_pos = std::numeric_limits<std::int64_t>::min();
    t.write_pos = std::numeric_limits<std::int64_t>::max();
    out.push_back(both());
    // Only three frames are left before the feed's write position would pass the largest value, so
    // a longer write has to cope with the end of the range.
    f.write_pos = std::numeric_limits<std::int64_t>::max() - 3;
    f.read_pos = -1;
    t.write_pos = std::numeric_limits<std::int64_t>::min();
    t.rate = std::uint32_t(-1);
    out.push_back(both());
    return out;
}

}  // namespace

const std::vector<Target>& file_targets() {
    // The fourth value replaces the default of 20000 rounds. It is lowest for backup_staging,
    // where each input writes a whole archive and stages it; the last two targets touch no files
    // and keep the default.
    static const std::vector<Target> all = {
        {"decode", run_decode, decode_seeds, 5000},
        {"backup_archive", run_backup_archive, backup_archive_seeds, 3000},
        {"backup_staging", run_backup_staging, backup_staging_seeds, 250},
        {"duck_journal", run_duck_journal, duck_journal_seeds},
        {"feed_headers", run_feed_headers, feed_header_seeds},
    };
    return all;
}

}  // namespace tulmo::fuzz
