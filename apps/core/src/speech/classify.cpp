/*
 * Decides the kind of a sound file in two stages. The file is decoded and cut to its analysed
 * slice, then EfficientAT scores chunks of it at 32 kHz and the per-class maxima give an answer.
 * Only an unsure answer brings in YAMNet on the same slice at 16 kHz, and that can raise the
 * certainty but not change the kind. Both models live in shared slots whose lock is taken for
 * loading and for each chunk's run, not for the whole sound.
 */
#include "speech/classify.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/log.h"
#include "engine/decode.h"
#include "platform/net/crypto.h"

#include "speech/classify_models.h"
#include "speech/classify_stft.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

// One second more than the 60 s that YAMNet's six chunks of 10 s can take in.
constexpr std::size_t kSliceSeconds = 61;

std::unexpected<ClassifyError> model_error(Error e) {
    return std::unexpected(ClassifyError{ClassifyErrorClass::ClassifierModelError,
                                         std::move(e).context(std::string(kModelNotWorking))});
}

std::unexpected<ClassifyError> other_error(Error e) {
    return std::unexpected(ClassifyError{ClassifyErrorClass::Other, std::move(e)});
}

// The threshold itself counts as audible; a NaN compares false and does not.
bool any_audible(std::span<const float> s) {
    return std::any_of(s.begin(), s.end(), [](float v) { return std::fabs(v) >= kAudibleLevel; });
}

// A load that failed may be a corrupt download: when the file can be read and
// its digest differs from the pin, it goes, so that the worker fetches it
// again. Without a pin nothing is compared and nothing removed.
void remove_if_corrupt(const ClassifierModel& model) {
    if (model.sha256.empty()) return;
    const fs::path path = classifier_model_path(model);
    auto digest = platform::net::sha256_file_hex(path);
    // A file that cannot be read gives no digest and is left alone, since nothing shows that it is
    // corrupt.
    if (!digest || *digest == model.sha256) return;
    base::logf("ses türü: {} bozuk (özet tutmuyor), yeniden indirilecek", model.file);
    std::error_code ec;
    // The error_code form does not throw on a file system error; a file that cannot be removed
    // simply stays.
    fs::remove(path, ec);
}

// Loads the slot's model when it holds none; the slot's lock is held.
Status ensure_loaded(ModelSlot& slot, const ClassifierModel& model,
                     std::span<const std::int64_t> shape) {
    // The shape matters only for the first load; later calls keep the model as it is. After a
    // failed load the slot stays empty, so the next sound tries again.
    if (slot.model) return {};
    slot.model = TULMO_TRY(load_classifier_model(model, shape));
    return {};
}

std::expected<std::vector<float>, ClassifyError> efficientat_maxima(std::span<const float> mono) {
    ModelSlot& slot = efficientat_slot();
    {
        std::lock_guard lock(slot.lock);
        if (auto st = ensure_loaded(slot, efficientat_model(), kEfficientAtShape); !st) {
            // Still under the slot's lock, so no other user of the slot loads the file while it is
            // compared and removed.
            remove_if_corrupt(efficientat_model());
            return model_error(std::move(st).error());
        }
    }
    std::vector<float> maxima(kEfficientAtClasses, 0.0f);
    // For example, 700,000 samples give 3 chunks; the last starts at 640,000 and holds 60,000
    // samples followed by 260,000 zeros.
    const std::size_t chunks = efficientat_chunk_count(mono.size());
    for (std::size_t k = 0; k < chunks; ++k) {
        std::vector<float> chunk(kEfficientAtChunk, 0.0f);
        const std::size_t first = k * kEfficientAtChunk;
        // The chunk count is rounded up from the length, so first lies below mono.size() and the
        // subtraction cannot wrap.
        const std::size_t have = std::min(kEfficientAtChunk, mono.size() - first);
        std::copy_n(mono.begin() + std::ptrdiff_t(first), have, chunk.begin());
        auto spec = stft_power_frames(chunk);
        if (!spec) return model_error(std::move(spec).error());
        // The model's input is 513 bins by 1000 frames; a spectrogram of another size is refused
        // before it reaches the model.
        if (spec->size() != kStftBins * 1000)
            return model_error(
                Error(fmt::format("spektrogram {} değer, beklenen 513000", spec->size())));
        // Taken only after the spectrogram is done, so the lock covers the model run and the
        // folding.
        std::lock_guard lock(slot.lock);
        auto out = slot.model->run(*spec);
        if (!out) return model_error(std::move(out).error());
        fold_class_maxima(maxima, out->values);
    }
    return maxima;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> classify_slice(const engine::DecodedAudio& a) {
    const auto& s = a.samples;
    auto it =
        std::find_if(s.begin(), s.end(), [](float v) { return std::fabs(v) >= kAudibleLevel; });
    if (it == s.end()) return std::nullopt;
    const std::size_t c = std::max<std::size_t>(a.channels, 1);
    std::size_t first = std::size_t(it - s.begin());
    // Keeps the channels aligned: in stereo, a first audible sample at index 7 moves back to 6,
    // the left sample of that frame.
    first -= first % c;
    // Counted in interleaved samples: 48 kHz stereo gives 48,000 * 2 * 61 = 5,856,000.
    const std::size_t span = std::size_t(a.sample_rate) * c * kSliceSeconds;
    // Compares what is left with the span, so the end never passes the last sample.
    const std::size_t last = s.size() - first > span ? first + span : s.size();
    return std::pair{first, last};
}

std::size_t efficientat_chunk_count(std::size_t n) {
    // Rounds up: 320,001 samples make 2 chunks, 0 samples make none. Audio past the third chunk is
    // not scored.
    return std::min((n + kEfficientAtChunk - 1) / kEfficientAtChunk, kEfficientAtMaxChunks);
}

std::size_t yamnet_chunk_count(std::size_t m) {
    // Empty input still makes one chunk, which run_yamnet fills with zeros.
    return std::clamp<std::size_t>((m + kYamnetChunk - 1) / kYamnetChunk, 1, kYamnetMaxChunks);
}

void fold_class_maxima(std::span<float> maxima, std::span<const float> scores) {
    const std::size_t n = std::min(maxima.size(), scores.size());
    for (std::size_t i = 0; i < n; ++i)
        if (scores[i] > maxima[i]) maxima[i] = scores[i];  // false for a NaN
}

Status keep_yamnet_rows(std::span<const float> chunk, std::size_t index, std::size_t real,
                        const engine::OnnxOutput& output, std::vector<std::vector<float>>& rows) {
    // The values are read below as rows of kYamnetClasses; another last dimension would mix up the
    // classes.
    if (output.dims.empty() || output.dims.back() != std::int64_t(kYamnetClasses))
        return fail("YAMNet çıkışı beklenen biçimde değil (son boyut {} değil)", kYamnetClasses);
    const std::size_t count = output.values.size() / kYamnetClasses;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lo = kYamnetHop * i;
        // In later chunks, rows that start in the padding are dropped: with 20,000 real samples,
        // those at 0, 7680 and 15,360 are examined and the one at 23,040 ends the loop. The first
        // chunk has no such cut; its silent rows fall to the level test below.
        if (index > 0 && lo >= real) break;
        const std::size_t hi = std::min(lo + kYamnetRowSpan, chunk.size());
        double sum = 0.0;
        for (std::size_t j = lo; j < hi; ++j) sum += double(chunk[j]) * double(chunk[j]);
        // At least 1, so that a row starting past the chunk's end gives a level of 0 instead of a
        // division by zero.
        const auto covered = double(std::max<std::size_t>(hi > lo ? hi - lo : 0, 1));
        const auto rms = float(std::sqrt(sum / covered));
        const float* row = output.values.data() + i * kYamnetClasses;
        // A row counts only when its stretch of audio is loud enough and the model itself scores
        // silence below one half.
        if (rms > 0.003f && row[kYamnetSilence] < 0.5f)
            rows.emplace_back(row, row + kYamnetClasses);
    }
    return {};
}

Result<std::vector<std::vector<float>>> run_yamnet(std::span<const float> mono) {
    const auto in_context = [](Error e) {
        return fail(std::move(e).context(std::string(kModelNotWorking)));
    };
    ModelSlot& slot = yamnet_slot();
    {
        std::lock_guard lock(slot.lock);
        if (auto st = ensure_loaded(slot, yamnet_model(), kYamnetShape); !st)
            return in_context(std::move(st).error());
    }
    std::vector<std::vector<float>> rows;
    const std::size_t chunks = yamnet_chunk_count(mono.size());
    for (std::size_t k = 0; k < chunks; ++k) {
        std::vector<float> chunk(kYamnetChunk, 0.0f);
        const std::size_t first = k * kYamnetChunk;
        // Only empty input reaches the 0 here, through its one forced chunk; the plain subtraction
        // is fine for the rest.
        const std::size_t real =
            first < mono.size() ? std::min(kYamnetChunk, mono.size() - first) : 0;
        std::copy_n(mono.begin() + std::ptrdiff_t(std::min(first, mono.size())), real,
                    chunk.begin());
        std::lock_guard lock(slot.lock);
        auto out = slot.model->run(chunk);
        if (!out) return in_context(std::move(out).error());
        if (auto st = keep_yamnet_rows(chunk, k, real, *out, rows); !st)
            return in_context(std::move(st).error());
    }
    return rows;
}

std::expected<std::optional<SoundKindResult>, ClassifyError> classify_sound(const fs::path& path) {
    auto decoded = engine::decode_audio_file(path);
    if (!decoded) return other_error(std::move(decoded).error());
    auto slice = classify_slice(*decoded);
    // Silence is a successful result without a kind, not an error.
    if (!slice) return std::optional<SoundKindResult>{};
    // A view into the decoded audio, not a copy.
    const engine::AudioView view{std::span<const float>(decoded->samples)
                                     .subspan(slice->first, slice->second - slice->first),
                                 decoded->sample_rate, decoded->channels};
    auto mono = mono_at_rate(view, 32'000);
    if (!mono) return other_error(std::move(mono).error());
    // The slice had an audible sample, but the converted signal may have none left, so the level
    // is tested again before a model is loaded.
    if (!any_audible(*mono)) return std::optional<SoundKindResult>{};

    auto maxima = efficientat_maxima(*mono);
    if (!maxima) return std::unexpected(std::move(maxima).error());
    // The 32 kHz samples are no longer needed; their memory is released before YAMNet's copy is
    // made.
    mono->clear();
    mono->shrink_to_fit();
    SoundKindResult answer = efficientat_kind(*maxima);
    if (answer.sure) return answer;

    // Converted again from the decoded slice, not from the 32 kHz samples.
    auto mono16 = mono_at_rate(view, 16'000);
    if (!mono16) return other_error(std::move(mono16).error());
    auto rows = run_yamnet(*mono16);
    // The second opinion is optional: when it fails, the unsure first answer stands and the caller
    // gets no error.
    if (!rows) {
        base::logf("ses türü: ikinci görüş (YAMNet) çalışmadı ({})", rows.error().text());
        return answer;
    }
    // Only a sure opinion for the same kind counts; a different one leaves the answer unsure.
    if (auto opinion = yamnet_kind(*rows);
        opinion && opinion->sure && opinion->kind == answer.kind) {
        answer.sure = true;
        answer.confirmed = true;
    }
    return answer;
}

}  // namespace tulmo::core
