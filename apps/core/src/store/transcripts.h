#pragma once

// Transcripts and sound kinds as they are stored in the sounds rows, and the
// work lists of the transcription queue and the classifier.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

struct TranscriptSegment {
    std::int64_t start_ms = 0;
    std::string text;
};

struct TranscriptWord {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string text;
};

// What speech-to-text hands over.
struct Transcript {
    std::string text;
    std::string lang;
    std::vector<TranscriptSegment> segments;
    std::vector<TranscriptWord> words;
};

// What the library gives back.
struct StoredTranscript {
    std::optional<std::string> text;
    std::optional<std::string> lang;
    std::vector<std::pair<std::int64_t, std::string>> segments;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> words;
};

// State "done" (text kept as delivered) or "empty" (blank text, stored NULL).
Status save_transcript(const Library& lib, std::int64_t id, const Transcript& t);
// Nothing when no sound has the id; unreadable segments or words read empty.
Result<std::optional<StoredTranscript>> get_transcript(const Library& lib, std::int64_t id);
Status set_transcript_state(const Library& lib, std::int64_t id,
                            std::optional<std::string_view> state);
Result<std::int64_t> clear_all_transcripts(const Library& lib);
// (sounds whose state is "done" or "empty", all sounds).
Result<std::pair<std::int64_t, std::int64_t>> transcript_progress_counts(const Library& lib);
// Untranscribed sounds (with retry also "error", "queued" and "running"),
// newest first; unreadable rows are left out.
Result<std::vector<SoundPathRow>> sounds_needing_transcript(const Library& lib, bool retry);
// Sounds without a kind that the user did not choose, newest first.
Result<std::vector<SoundPathRow>> sounds_needing_kind(const Library& lib, std::int64_t limit);
// (sounds with a kind or a user kind, all sounds).
Result<std::pair<std::int64_t, std::int64_t>> kind_progress_counts(const Library& lib);
// Leaves a kind the user chose untouched.
Status store_detected_kind(const Library& lib, std::int64_t id, std::string_view kind, bool sure);
// With no kind the sound goes back to the classifier.
Status set_user_kind(const Library& lib, std::int64_t id, std::optional<std::string_view> kind);

// The stored texts of segments and words.
std::string segments_text(const std::vector<TranscriptSegment>& segments);
std::optional<std::string> words_text(const std::vector<TranscriptWord>& words);

}  // namespace tulmo::core
