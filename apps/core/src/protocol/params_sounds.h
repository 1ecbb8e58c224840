#pragma once

// Parameter records of the sound, category, trash and playback methods.
// Ids of sounds and categories are signed 64-bit, voice ids and play
// positions unsigned 64-bit, time ranges [start_ms, end_ms] pairs of doubles.
// Optional fields reach the operation as absent, never as a default.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

#include "protocol/enums.h"
#include "protocol/sound_edit.h"

namespace tulmo::core {

// A time range in milliseconds from the start of the sound.
using TimeRange = std::pair<double, double>;

// sounds.remove, trash.restore, categories.remove: {id} or [id].
struct IdParam {
    std::int64_t id = 0;
    bool operator==(const IdParam&) const = default;
};
base::Result<IdParam> decode_id_param(base::Json params);

// trash.purge: the one trashed sound to delete, or (absent) the whole trash.
struct PurgeParams {
    std::optional<std::int64_t> id;
    bool operator==(const PurgeParams&) const = default;
};
base::Result<PurgeParams> decode_purge_params(base::Json params);

// sounds.update: {id, ...edit fields}, object form only.
struct SoundUpdateParams {
    std::int64_t id = 0;
    SoundEdit edit;
    bool operator==(const SoundUpdateParams&) const = default;
};
base::Result<SoundUpdateParams> decode_sound_update_params(base::Json params);

// sounds.update_many: {ids, ...edit fields}, object form only; the same edit
// for every listed sound.
struct IdsEditParams {
    std::vector<std::int64_t> ids;
    SoundEdit edit;
    bool operator==(const IdsEditParams&) const = default;
};
base::Result<IdsEditParams> decode_ids_edit_params(base::Json params);

// sounds.relink: the file the sound uses from now on (checked as a local path
// by the dispatcher).
struct RelinkParams {
    std::int64_t id = 0;
    std::filesystem::path path;
    bool operator==(const RelinkParams&) const = default;
};
base::Result<RelinkParams> decode_relink_params(base::Json params);

// The number of peak buckets the dispatcher asks for when sounds.peaks gives none.
inline constexpr std::size_t kDefaultPeakBuckets = 600;

// sounds.peaks.
struct PeaksParams {
    std::int64_t id = 0;
    std::optional<std::size_t> buckets;
    bool operator==(const PeaksParams&) const = default;
};
base::Result<PeaksParams> decode_peaks_params(base::Json params);

// sounds.trim: the ranges to keep and where the result goes. Whether a range
// is sensible is the trim's check.
struct TrimParams {
    std::int64_t id = 0;
    std::vector<TimeRange> keep;
    SaveMode mode = SaveMode::Overwrite;
    std::optional<std::string> name;
    bool operator==(const TrimParams&) const = default;
};
base::Result<TrimParams> decode_trim_params(base::Json params);

// categories.create: absent parent, a top-level category.
struct CategoryCreateParams {
    std::string name;
    std::optional<std::int64_t> parent_id;
    bool operator==(const CategoryCreateParams&) const = default;
};
base::Result<CategoryCreateParams> decode_category_create_params(base::Json params);

// categories.parent: absent parent, the category becomes top-level.
struct CategoryParentParams {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    bool operator==(const CategoryParentParams&) const = default;
};
base::Result<CategoryParentParams> decode_category_parent_params(base::Json params);

// seek: the voice's new play position in milliseconds.
struct SeekParams {
    std::uint64_t voice = 0;
    std::uint64_t ms = 0;
    bool operator==(const SeekParams&) const = default;
};
base::Result<SeekParams> decode_seek_params(base::Json params);

// stop.
struct StopParams {
    std::uint64_t voice = 0;
    bool operator==(const StopParams&) const = default;
};
base::Result<StopParams> decode_voice_param(base::Json params);

}  // namespace tulmo::core
