/*
 * Reads and writes the rows of the sounds table. The queries that give a whole Sound select
 * kSoundColumns and go through map_sound_row, which reads by position; it fetches texts through
 * SoundTexts, which under TextRule::mend repairs damaged ones instead of failing. New rows enter
 * through insert_sound, which looks for the path first, and the setters each change one row by id.
 * The only state shared between calls is the list of problems already logged, kept under a mutex,
 * and the query texts built at first use.
 */
#include "store/sounds.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/unicode.h"

#include "protocol/effects_json.h"

namespace tulmo::core {

// map_sound_row reads these by index, from id at 0 to the layer count at 29, so both must change
// together. The count refers to sounds.id, so a query using this list has to select from the table
// under that name.
const std::string_view kSoundColumns =
    "id, name, path, duration_ms, lufs, true_peak, volume, category_id, hotkey, play_count, "
    "added_ms, last_played_ms, trimmed, origin, target, effects, transcript, transcript_lang, "
    "transcript_state, pack_id, remote_id, favorite, file_size, source_rate, source_channels, "
    "looped, kind, kind_sure, kind_user, "
    "(SELECT COUNT(*) FROM sound_layers l WHERE l.sound_id = sounds.id)";

std::string sound_not_found(std::int64_t id) { return fmt::format("ses bulunamadı: #{}", id); }

namespace {

// Whether the file system cannot report metadata for the path (links
// followed; a folder counts as present).
bool file_missing(const std::string& path) {
    // The system reads a path only up to its first NUL, so "/a\0b" would be tested as "/a" and
    // might seem present.
    if (path.find('\0') != std::string::npos) return true;
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    // Any error counts as missing, for example a folder on the way that may not be entered.
    return ec || !std::filesystem::exists(st);
}

// Logs each mended or skipped row once per process: the list is read on
// every status request, and one line says all there is to say.
bool first_report(std::int64_t id, std::string_view what) {
    static std::mutex mutex;
    static std::set<std::pair<std::int64_t, std::string>> reported;
    std::lock_guard lock(mutex);
    // Bounded: a library damaged through and through logs its first rows only.
    if (reported.size() >= 1000) return false;
    // True only the first time a pair is seen. mended passes a column name and list_sounds an
    // empty text, so one row can be reported once for each damaged column and once more as
    // skipped.
    return reported.emplace(id, std::string(what)).second;
}

}  // namespace

Result<std::string> SoundTexts::text(int i) const {
    // A mended text wins; without one the ordinary getter runs and may report its own error.
    if (auto m = mended(i)) return std::move(*m);
    return r.get_text(i);
}

Result<std::optional<std::string>> SoundTexts::opt_text(int i) const {
    if (auto m = mended(i)) return std::optional<std::string>(std::move(*m));
    return r.get_opt_text(i);
}

// An empty result means that there is nothing to mend and the caller should read the column the
// usual way. That is the case under any rule but mend, for valid text, and for NULL or numbers.
std::optional<std::string> SoundTexts::mended(int i) const {
    if (rule != TextRule::mend) return std::nullopt;
    const int type = r.column_type(i);
    // A blob is taken as text whatever its bytes are, while a text column is touched only when its
    // bytes are not valid UTF-8.
    if (type != SQLITE_BLOB && (type != SQLITE_TEXT || base::valid_utf8(r.raw_text(i))))
        return std::nullopt;
    const std::string column = r.column_name(i);
    if (first_report(id, column)) {
        base::logf("ses #{}: {} sütunu geçerli metin değil; bozuk baytlar U+FFFD ile okunuyor", id,
                   column);
    }
    return base::sanitize_utf8(r.raw_text(i));
}

// One column that cannot be read fails the whole row; the callers decide whether that fails the
// request or only skips the sound.
Result<Sound> map_sound_row(const Stmt& r, TextRule rule) {
    Sound s;
    // The id is read first because SoundTexts names it in its log lines.
    s.id = TULMO_TRY(r.get_int(0));
    const SoundTexts t{r, rule, s.id};
    s.name = TULMO_TRY(t.text(1));
    s.path = TULMO_TRY(t.text(2));
    s.duration_ms = TULMO_TRY(r.get_int(3));
    s.lufs = TULMO_TRY(r.get_opt_float(4));
    s.true_peak = TULMO_TRY(r.get_float(5));
    s.volume = TULMO_TRY(r.get_float(6));
    s.category_id = TULMO_TRY(r.get_opt_int(7));
    s.hotkey = TULMO_TRY(t.opt_text(8));
    s.play_count = TULMO_TRY(r.get_int(9));
    s.added_ms = TULMO_TRY(r.get_int(10));
    s.last_played_ms = TULMO_TRY(r.get_opt_int(11));
    s.trimmed = TULMO_TRY(r.get_flag(12));
    s.origin = TULMO_TRY(t.opt_text(13));
    // A NULL column leaves the field at the default it has in a new Sound; the same goes for the
    // effects below.
    if (auto word = TULMO_TRY(t.opt_text(14))) s.target = target_from_word(*word);
    if (auto text = TULMO_TRY(t.opt_text(15))) {
        // Effects text that cannot be decoded becomes the neutral setting, so a damaged value
        // costs the effects and not the sound.
        s.effects = decode_effects(*text).value_or(engine::kNeutralEffects);
    }
    s.transcript = TULMO_TRY(t.opt_text(16));
    s.transcript_lang = TULMO_TRY(t.opt_text(17));
    s.transcript_state = TULMO_TRY(t.opt_text(18));
    s.pack_id = TULMO_TRY(t.opt_text(19));
    s.remote_id = TULMO_TRY(t.opt_text(20));
    // Not a column: the file system is asked for each row mapped, using the path read above, so
    // the answer is as fresh as the read.
    s.missing = file_missing(s.path);
    s.favorite = TULMO_TRY(r.get_flag(21));
    s.file_size = TULMO_TRY(r.get_int(22));
    s.source_rate = TULMO_TRY(r.get_int(23));
    s.source_channels = TULMO_TRY(r.get_int(24));
    s.looped = TULMO_TRY(r.get_flag(25));
    s.kind = TULMO_TRY(t.opt_text(26));
    s.kind_sure = TULMO_TRY(r.get_flag(27));
    s.kind_user = TULMO_TRY(r.get_flag(28));
    s.layers = TULMO_TRY(r.get_int(29));
    return s;
}

namespace {

Result<std::optional<Sound>> one_sound(const Library& lib, const std::string& sql,
                                       std::initializer_list<SqlArg> args) {
    auto s = TULMO_TRY(Stmt::prepare_kept(lib, sql, args));
    bool row = TULMO_TRY(s.step());
    // No row is a normal answer and gives an empty optional; an error is kept for a failed query
    // or an unreadable row.
    if (!row) return std::optional<Sound>();
    return std::optional<Sound>(TULMO_TRY(map_sound_row(s)));
}

}  // namespace

Result<std::optional<Sound>> get_sound(const Library& lib, std::int64_t id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM sounds WHERE id = ?1", kSoundColumns);
    return one_sound(lib, sql, {id});
}

Result<std::vector<Sound>> list_sounds(const Library& lib, TextRule rule) {
    // The id breaks ties in `sort`, so the order stays the same from one call to the next.
    static const std::string sql =
        fmt::format("SELECT {} FROM sounds ORDER BY sort, id", kSoundColumns);
    auto s = TULMO_TRY(Stmt::prepare_kept(lib, sql));
    std::vector<Sound> out;
    while (TULMO_TRY(s.step())) {
        auto sound = map_sound_row(s, rule);
        if (sound) {
            out.push_back(std::move(*sound));
            continue;
        }
        // The mapping failed, so there is no Sound to take the id from; it is read again from the
        // row itself.
        const std::int64_t id = s.raw_int(0);
        // The strict rule gives up the whole list at the first bad row and names it; the other
        // rule leaves the row out, logs it once and goes on.
        if (rule == TextRule::strict)
            return base::fail(std::move(sound).error().context(fmt::format("ses #{}", id)));
        if (first_report(id, "")) {
            base::logf("ses #{} okunamadı, listede gösterilmiyor: {}", id, sound.error().text());
        }
    }
    return out;
}

Result<std::optional<Sound>> find_sound_by_path(const Library& lib, std::string_view path) {
    // Paths compare as the file system here does, letter case included: two
    // names that differ only by case are two files. The plain comparison is
    // also the one the path's unique index serves.
    static const std::string sql =
        fmt::format("SELECT {} FROM sounds WHERE path = ?1", kSoundColumns);
    return one_sound(lib, sql, {path});
}

Result<std::optional<Sound>> find_sound_by_remote_id(const Library& lib,
                                                     std::string_view remote_id) {
    // The query takes one row at most and sets no order, so it does not say which it gives should
    // several share a remote id.
    static const std::string sql =
        fmt::format("SELECT {} FROM sounds WHERE remote_id = ?1 LIMIT 1", kSoundColumns);
    return one_sound(lib, sql, {remote_id});
}

Result<std::vector<SoundHashRow>> list_sound_hashes(const Library& lib) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT id, path, hash FROM sounds ORDER BY id"));
    std::vector<SoundHashRow> out;
    // Texts are read without mending here, so a single unreadable path or hash fails the whole
    // call.
    while (TULMO_TRY(s.step())) {
        SoundHashRow r;
        r.id = TULMO_TRY(s.get_int(0));
        r.path = TULMO_TRY(s.get_text(1));
        r.hash = TULMO_TRY(s.get_text(2));
        out.push_back(std::move(r));
    }
    return out;
}

std::int64_t duration_ms_of(const engine::DecodedAudio& audio) {
    // Samples of all channels are counted together: 88200 samples in 2 channels are 44100 frames,
    // at 44100 Hz 1000 ms. Zero channels give zero frames instead of a division by zero.
    std::uint64_t frames = audio.channels ? audio.samples.size() / audio.channels : 0;
    // At least 1, so that a rate of 0 does not divide by zero.
    double rate = std::max<double>(audio.sample_rate, 1.0);
    double ms = std::round(static_cast<double>(frames) / rate * 1000.0);
    // Converting NaN or a value outside the integer's range is undefined in C++, so both cases are
    // settled before the cast.
    if (std::isnan(ms)) return 0;
    // 2^63 is the first double past the largest 64-bit integer.
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);
}

namespace {

std::optional<double> stored_lufs(double lufs) {
    // Silence has no finite loudness; it is stored as NULL, and map_sound_row reads that column as
    // optional.
    if (!std::isfinite(lufs)) return std::nullopt;
    return lufs;
}

}  // namespace

// Gives back the row together with the decoded audio when the row is new, or the row already there
// with no audio. The second part thus tells the caller whether anything was inserted.
Result<std::pair<Sound, std::optional<engine::DecodedAudio>>> insert_sound(const Library& lib,
                                                                           SoundFileInfo info) {
    using Out = std::pair<Sound, std::optional<engine::DecodedAudio>>;
    // Only the path decides: the same content under another path gets a row of its own.
    if (auto existing = TULMO_TRY(find_sound_by_path(lib, info.path))) {
        return Out(std::move(*existing), std::nullopt);
    }
    TULMO_CHECK(
        execute(lib.db(),
                "INSERT INTO sounds (path, name, hash, file_size, duration_ms, source_rate, "
                "source_channels, lufs, true_peak, added_ms) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                {info.path, info.name, info.hash, static_cast<std::int64_t>(info.file_size),
                 duration_ms_of(info.audio), info.audio.sample_rate,
                 static_cast<std::int64_t>(info.audio.channels), stored_lufs(info.lufs),
                 info.true_peak, base::now_ms()}));
    // Read back instead of built by hand, so the result carries the table's defaults and the layer
    // count. last_insert_id has to be asked before anything else is inserted on this connection.
    auto sound = TULMO_TRY(get_sound(lib, last_insert_id(lib.db())));
    if (!sound) return base::fail("az önce eklenen kayıt yok");
    // The audio can be moved out only now, as the insert above still reads its rate, channels and
    // length.
    return Out(std::move(*sound), std::move(info.audio));
}

// Points an existing sound at another file. What was measured from the file is replaced and the
// transcript columns are cleared, since they describe the former audio; name, volume, hotkey and
// the like stay.
Status replace_sound_file_row(const Library& lib, std::int64_t id, const SoundFileInfo& info) {
    return expect_one_row(
        execute(lib.db(),
                "UPDATE sounds SET path = ?1, hash = ?2, file_size = ?3, duration_ms = ?4, "
                "source_rate = ?5, source_channels = ?6, lufs = ?7, true_peak = ?8, "
                "transcript = NULL, transcript_segments = NULL, transcript_words = NULL, "
                "transcript_lang = NULL, transcript_state = NULL, transcript_ms = NULL "
                "WHERE id = ?9",
                {info.path, info.hash, static_cast<std::int64_t>(info.file_size),
                 duration_ms_of(info.audio), info.audio.sample_rate,
                 static_cast<std::int64_t>(info.audio.channels), stored_lufs(info.lufs),
                 info.true_peak, id}),
        sound_not_found(id));
}

// Stores the text as given; find_sound_by_path compares exactly, so callers should pass the
// canonical form.
Status set_sound_path(const Library& lib, std::int64_t id, std::string_view path) {
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET path = ?1 WHERE id = ?2", {path, id}),
        sound_not_found(id));
}

Status set_sound_name(const Library& lib, std::int64_t id, std::string_view name) {
    // A view into `name`, not a copy, used up before the function returns. A name of nothing but
    // white space is refused like an empty one.
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return base::fail("ad boş olamaz");
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET name = ?1 WHERE id = ?2", {trimmed, id}),
        sound_not_found(id));
}

namespace {

// A float in its plain decimal form, as the messages show it.
std::string decimal_text(double v) {
    // Spelled out because fmt would write "nan" in small letters.
    if (std::isnan(v)) return "NaN";
    return fmt::format("{}", v);
}

}  // namespace

Status set_sound_volume(const Library& lib, std::int64_t id, double volume) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. 0 and 4 themselves are allowed.
    if (!(volume >= 0.0 && volume <= 4.0)) {
        return base::fail("ses seviyesi 0–4 arası olmalı ({})", decimal_text(volume));
    }
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET volume = ?1 WHERE id = ?2", {volume, id}),
        sound_not_found(id));
}

Status set_sound_target(const Library& lib, std::int64_t id, std::optional<PlayTarget> target) {
    // Without a target the word stays empty and the column becomes NULL, which map_sound_row reads
    // as no choice.
    std::optional<std::string> word;
    if (target) word = target_word(*target);
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET target = ?1 WHERE id = ?2", {word, id}),
        sound_not_found(id));
}

// Differences below the tolerances count as none: a speed of 1.004 is neutral, 1.01 is not. The
// amounts compared without fabs count as neutral when negative, so clamp the effects before
// asking. Fades must be exactly 0.
bool effects_are_neutral(const engine::Effects& e) {
    using std::fabs;
    return fabs(e.semitones) < 0.01f && fabs(e.speed - 1.0f) < 0.005f && e.reverb < 0.005f &&
           fabs(e.bass) < 0.05f && fabs(e.treble) < 0.05f && e.radio < 0.005f &&
           e.tremolo < 0.005f && e.chorus < 0.005f && e.drive < 0.005f && e.swirl < 0.005f &&
           e.muffle < 0.005f && e.fade_in_ms == 0 && e.fade_out_ms == 0 && fabs(e.gain) < 0.05f &&
           !e.reverse;
}

Status set_sound_effects(const Library& lib, std::int64_t id, const engine::Effects& effects) {
    // Clamped before the test and before writing, so the neutral check judges the very values that
    // would be stored.
    const engine::Effects clamped = engine::clamp_effects(effects);
    std::optional<std::string> text;
    // Neutral effects are stored as NULL instead of a text that says nothing; setting them is
    // therefore how effects are removed.
    if (!effects_are_neutral(clamped)) text = effects_text(clamped);
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET effects = ?1 WHERE id = ?2", {text, id}),
        sound_not_found(id));
}

// An empty category writes NULL, which takes the sound out of its category.
Status set_sound_category(const Library& lib, std::int64_t id,
                          std::optional<std::int64_t> category_id) {
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET category_id = ?1 WHERE id = ?2", {category_id, id}),
        sound_not_found(id));
}

Status set_sound_favorite(const Library& lib, std::int64_t id, bool favorite) {
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET favorite = ?1 WHERE id = ?2", {flag(favorite), id}),
        sound_not_found(id));
}

Status set_sound_looped(const Library& lib, std::int64_t id, bool looped) {
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET looped = ?1 WHERE id = ?2", {flag(looped), id}),
        sound_not_found(id));
}

// Works in one direction: the flag is set, and setting it again changes nothing.
Status mark_sound_trimmed(const Library& lib, std::int64_t id) {
    return expect_one_row(execute(lib.db(), "UPDATE sounds SET trimmed = 1 WHERE id = ?1", {id}),
                          sound_not_found(id));
}

Status set_sound_origin_if_unset(const Library& lib, std::int64_t id, std::string_view origin) {
    // The first origin stays. No changed row is fine here, whether the origin was set before or
    // the id is unknown, so the count is not checked as in the other setters.
    TULMO_CHECK(execute(lib.db(), "UPDATE sounds SET origin = ?1 WHERE id = ?2 AND origin IS NULL",
                        {origin, id}));
    return {};
}

// Several rows can share a digest under different paths, so this may fill in more than one; rows
// that have an origin keep it. The number from execute is passed on to the caller.
Result<std::int64_t> set_origin_by_hash(const Library& lib, std::string_view hash,
                                        std::string_view origin) {
    return execute(lib.db(), "UPDATE sounds SET origin = ?1 WHERE hash = ?2 AND origin IS NULL",
                   {origin, hash});
}

}  // namespace tulmo::core
