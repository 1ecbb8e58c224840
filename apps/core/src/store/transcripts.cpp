/*
 * Writes speech-to-text results and sound kinds into columns of the sounds table, and selects the
 * sounds that still lack one or the other. Segments and words travel as JSON arrays of small
 * tuples: save_transcript builds those texts and get_transcript checks their shape before
 * unpacking them. The database columns are the only shared state here. A NULL transcript_state or
 * a NULL kind puts a sound on a work list, storing a result takes it off, and the reset functions
 * put it back by writing NULL again.
 */
#include "store/transcripts.h"

#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json_read.h"

#include "store/settings_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

// Going through Json adds the quotes and escapes, so text holding a quote cannot break the arrays
// built by hand below.
std::string json_string(const std::string& s) { return compact_json_text(Json(s)); }

}  // namespace

// No segments gives "[]", not NULL. {1840, "a"} and {-5, "x"} give [[1840,"a"],[-5,"x"]], the
// two-element shape that read_tuples checks with n = 2.
std::string segments_text(const std::vector<TranscriptSegment>& segments) {
    std::string out = "[";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += ",";
        fmt::format_to(std::back_inserter(out), "[{},{}]", segments[i].start_ms,
                       json_string(segments[i].text));
    }
    return out + "]";
}

// Unlike segments_text, an empty list gives nothing, so the column becomes NULL instead of "[]".
std::optional<std::string> words_text(const std::vector<TranscriptWord>& words) {
    if (words.empty()) return std::nullopt;
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (i) out += ",";
        fmt::format_to(std::back_inserter(out), "[{},{},{}]", w.start_ms, w.end_ms,
                       json_string(w.text));
    }
    return out + "]";
}

// Replaces the whole transcript of one sound. Segments and words are written even when the text is
// blank.
Status save_transcript(const Library& lib, std::int64_t id, const Transcript& t) {
    // Trimming only decides between "done" and "empty"; the text itself is stored with its outer
    // spaces.
    bool empty = trim_white_space(t.text).empty();
    std::optional<std::string_view> text;
    if (!empty) text = t.text;
    std::optional<std::string_view> lang;
    if (!t.lang.empty()) lang = t.lang;
    // An UPDATE that matches no row is not an SQL error, so the row count is what reveals an
    // unknown id. The arguments follow the parameter numbers, not their places in the SQL: id is
    // ?6 and the words are ?7.
    return expect_one_row(
        execute(
            lib.db(),
            "UPDATE sounds SET transcript = ?1, transcript_segments = ?2, transcript_lang = ?3,\n"
            "transcript_state = ?4, transcript_ms = ?5, transcript_words = ?7 WHERE id = ?6",
            {text, segments_text(t.segments), lang, empty ? "empty" : "done", base::now_ms(), id,
             words_text(t.words)}),
        sound_not_found(id));
}

namespace {

// Reads an array whose every element is an array of `n` elements: n - 1
// integers, then a string. Nothing when the text is anything else.
std::optional<std::vector<std::vector<Json>>> read_tuples(const std::optional<std::string>& text,
                                                          std::size_t n) {
    if (!text) return std::nullopt;
    auto v = parse_json_text(*text);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::vector<Json>> out;
    for (const Json& e : *v) {
        // One bad element rejects the whole list, so a caller never gets part of it.
        if (!e.is_array() || e.size() != n) return std::nullopt;
        // For n = 3 this checks e[0] and e[1], leaving e[2] for the string check. A number written
        // as 1.0 does not pass as an integer.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!base::read_i64(e[i])) return std::nullopt;
        }
        if (!e[n - 1].is_string()) return std::nullopt;
        out.emplace_back(e.begin(), e.end());
    }
    return out;
}

}  // namespace

Result<std::optional<StoredTranscript>> get_transcript(const Library& lib, std::int64_t id) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(),
                                     "SELECT transcript, transcript_lang, transcript_segments, "
                                     "transcript_words FROM sounds WHERE id = ?1",
                                     {id}));
    // An unknown id is a success holding nothing, not an error.
    if (!TULMO_TRY(s.step())) return std::optional<StoredTranscript>();
    StoredTranscript t;
    // A failed read of the text or language ends the call with that error, while the two lists
    // below fall back to empty.
    t.text = TULMO_TRY(s.get_opt_text(0));
    t.lang = TULMO_TRY(s.get_opt_text(1));
    // Columns that do not hold readable text read as empty lists, like any
    // other unreadable content.
    auto segs = s.get_opt_text(2);
    auto words = s.get_opt_text(3);
    // Two layers are unwrapped: a failed column read and a NULL column both become nullopt. The
    // segments and words are judged separately, so one bad list does not empty the other.
    if (auto rows = read_tuples(segs ? *segs : std::nullopt, 2)) {
        for (auto& r : *rows)
            t.segments.emplace_back(*base::read_i64(r[0]), r[1].get<std::string>());
    }
    if (auto rows = read_tuples(words ? *words : std::nullopt, 3)) {
        for (auto& r : *rows) {
            // The dereferences need no check of their own because read_tuples has already tested
            // these elements.
            t.words.emplace_back(*base::read_i64(r[0]), *base::read_i64(r[1]),
                                 r[2].get<std::string>());
        }
    }
    return std::optional<StoredTranscript>(std::move(t));
}

Status set_transcript_state(const Library& lib, std::int64_t id,
                            std::optional<std::string_view> state) {
    // No state binds as NULL, which returns the sound to sounds_needing_transcript. An id without
    // a row changes nothing and still succeeds, unlike in save_transcript.
    TULMO_CHECK(
        execute(lib.db(), "UPDATE sounds SET transcript_state = ?1 WHERE id = ?2", {state, id}));
    return {};
}

// With no WHERE clause the result counts every row of sounds, including those that had no
// transcript.
Result<std::int64_t> clear_all_transcripts(const Library& lib) {
    return execute(lib.db(),
                   "UPDATE sounds SET transcript = NULL, transcript_segments = NULL, "
                   "transcript_words = NULL, transcript_lang = NULL,\n"
                   "transcript_state = NULL, transcript_ms = NULL");
}

namespace {

// The query must yield two integer columns. Taking both counts from one statement keeps them
// consistent with each other.
Result<std::pair<std::int64_t, std::int64_t>> two_counts(const Library& lib, const char* sql) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), sql));
    if (!TULMO_TRY(s.step())) return base::fail("sorgu hiç satır döndürmedi");
    return std::pair(TULMO_TRY(s.get_int(0)), TULMO_TRY(s.get_int(1)));
}

}  // namespace

Result<std::pair<std::int64_t, std::int64_t>> transcript_progress_counts(const Library& lib) {
    return two_counts(lib,
                      "SELECT COUNT(*) FILTER (WHERE transcript_state IN ('done','empty')), "
                      "COUNT(*) FROM sounds");
}

Result<std::vector<SoundPathRow>> sounds_needing_transcript(const Library& lib, bool retry) {
    const char* sql =
        retry ? "SELECT id, path FROM sounds WHERE transcript_state IS NULL OR transcript_state "
                "IN ('error','queued','running') ORDER BY added_ms DESC"
              : "SELECT id, path FROM sounds WHERE transcript_state IS NULL ORDER BY added_ms DESC";
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), sql));
    std::vector<SoundPathRow> out;
    for (;;) {
        auto row = s.step();
        // A failed step ends the loop just as the last row does, so the rows gathered so far are
        // returned without an error.
        if (!row || !*row) break;
        auto id = s.get_int(0);
        auto path = s.get_text(1);
        if (id && path) out.push_back(SoundPathRow{*id, std::move(*path)});
    }
    return out;
}

Result<std::vector<SoundPathRow>> sounds_needing_kind(const Library& lib, std::int64_t limit) {
    // The user flag is tested as well as the kind, so a row with kind_user = 1 stays off the list
    // even when its kind is NULL. A negative limit means no limit in SQLite.
    auto s = TULMO_TRY(Stmt::prepare(lib.db(),
                                     "SELECT id, path FROM sounds WHERE kind IS NULL AND "
                                     "kind_user = 0 ORDER BY added_ms DESC LIMIT ?1",
                                     {limit}));
    std::vector<SoundPathRow> out;
    while (TULMO_TRY(s.step())) {
        SoundPathRow r;
        r.id = TULMO_TRY(s.get_int(0));
        r.path = TULMO_TRY(s.get_text(1));
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::pair<std::int64_t, std::int64_t>> kind_progress_counts(const Library& lib) {
    // While kind_user is 0 or 1, this filter is the exact opposite of the one in
    // sounds_needing_kind, so the difference of the two counts is the work left.
    return two_counts(lib,
                      "SELECT COUNT(*) FILTER (WHERE kind IS NOT NULL OR kind_user = 1), COUNT(*) "
                      "FROM sounds");
}

Status store_detected_kind(const Library& lib, std::int64_t id, std::string_view kind, bool sure) {
    // The kind_user test sits inside the UPDATE, so a choice the user makes while detection is
    // running still wins. Matching no row then counts as success.
    TULMO_CHECK(execute(
        lib.db(), "UPDATE sounds SET kind = ?1, kind_sure = ?2 WHERE id = ?3 AND kind_user = 0",
        {kind, flag(sure), id}));
    return {};
}

Status set_user_kind(const Library& lib, std::int64_t id, std::optional<std::string_view> kind) {
    if (kind) {
        TULMO_CHECK(execute(
            lib.db(), "UPDATE sounds SET kind = ?1, kind_sure = 1, kind_user = 1 WHERE id = ?2",
            {*kind, id}));
    } else {
        // All three columns are reset together: kind_user left at 1 would keep the sound off the
        // classifier's list and make store_detected_kind skip it.
        TULMO_CHECK(execute(
            lib.db(), "UPDATE sounds SET kind = NULL, kind_sure = 0, kind_user = 0 WHERE id = ?1",
            {id}));
    }
    return {};
}

}  // namespace tulmo::core
