/*
 * Turns transcription, translator, hardware, voice and link records into JSON values. A constexpr
 * table per record type pairs members with their keys, and result_record builds one object from a
 * record and its table, so a struct member without a table entry goes out only if its encoder adds
 * it by hand. Encoders with nested lists or specially written values start from the table's object
 * and then set the extra keys. No state is kept between calls, so the encoders can run in any
 * order.
 */
#include "protocol/results_speech.h"

#include <array>

#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

namespace {

using base::json_field;

// Units differ between neighbours: bytes is a byte count, while vram_mb and ram_mb are megabytes.
// fit goes out as its JsonEnum word, so ModelFit::Split reads "split"; that word list has to stay
// in enumerator order.
constexpr std::array kModelFields{
    json_field<&TranslatorModelInfo::id>("id"),
    json_field<&TranslatorModelInfo::bytes>("bytes"),
    json_field<&TranslatorModelInfo::vram_mb>("vram_mb"),
    json_field<&TranslatorModelInfo::ram_mb>("ram_mb"),
    json_field<&TranslatorModelInfo::quality>("quality"),
    json_field<&TranslatorModelInfo::speed>("speed"),
    json_field<&TranslatorModelInfo::ready>("ready"),
    json_field<&TranslatorModelInfo::fit>("fit"),
    json_field<&TranslatorModelInfo::recommended>("recommended"),
};

// total is optional and goes out as null while unset, whereas received is a plain count that
// starts at 0. A reader has to handle the null before working out a percentage.
constexpr std::array kTranscribeFields{
    json_field<&TranscribeStatus::state>("state"),
    json_field<&TranscribeStatus::stage>("stage"),
    json_field<&TranscribeStatus::received>("received"),
    json_field<&TranscribeStatus::total>("total"),
    json_field<&TranscribeStatus::pending>("pending"),
    json_field<&TranscribeStatus::done>("done"),
    json_field<&TranscribeStatus::sounds>("sounds"),
    json_field<&TranscribeStatus::current>("current"),
    json_field<&TranscribeStatus::error>("error"),
    json_field<&TranscribeStatus::ready>("ready"),
};

// "models" goes out beside the table, one model record each.
constexpr std::array kTranslatorFields{
    json_field<&TranslatorStatus::state>("state"),
    json_field<&TranslatorStatus::stage>("stage"),
    json_field<&TranslatorStatus::received>("received"),
    json_field<&TranslatorStatus::total>("total"),
    json_field<&TranslatorStatus::error>("error"),
    json_field<&TranslatorStatus::ready>("ready"),
    json_field<&TranslatorStatus::engine>("engine"),
    json_field<&TranslatorStatus::smart_ready>("smart_ready"),
};

// Only phase and the three flags are plain members; the others are optional and keep their key
// with a null value. A turn with nothing but its phase set therefore still writes all fourteen
// keys.
constexpr std::array kTurnFields{
    json_field<&TranslatorTurn::phase>("phase"),   json_field<&TranslatorTurn::heard>("heard"),
    json_field<&TranslatorTurn::text>("text"),     json_field<&TranslatorTurn::source>("source"),
    json_field<&TranslatorTurn::target>("target"), json_field<&TranslatorTurn::error>("error"),
    json_field<&TranslatorTurn::stt_ms>("stt_ms"), json_field<&TranslatorTurn::mt_ms>("mt_ms"),
    json_field<&TranslatorTurn::copied>("copied"), json_field<&TranslatorTurn::spoken>("spoken"),
    json_field<&TranslatorTurn::typed>("typed"),   json_field<&TranslatorTurn::mode>("mode"),
    json_field<&TranslatorTurn::at_ms>("at_ms"),   json_field<&TranslatorTurn::stay_ms>("stay_ms"),
};

// "tier" and "stt" go out beside the table by their own writers.
constexpr std::array kPlanFields{
    json_field<&SttPlan::gpu>("gpu"),
    json_field<&SttPlan::download_bytes>("download_bytes"),
};

constexpr std::array kGpuFields{
    json_field<&GpuInfo::name>("name"),
    json_field<&GpuInfo::vram_mb>("vram_mb"),
};

// "gpus" goes out beside the table, one GPU record each.
constexpr std::array kHardwareFields{
    json_field<&HardwareInfo::cpu>("cpu"),
    json_field<&HardwareInfo::threads>("threads"),
    json_field<&HardwareInfo::ram_gb>("ram_gb"),
    json_field<&HardwareInfo::vulkan>("vulkan"),
};

constexpr std::array kTtsVoiceFields{
    json_field<&TtsVoice::id>("id"),
    json_field<&TtsVoice::name>("name"),
    json_field<&TtsVoice::lang>("lang"),
};

// title and url are plain strings and go out even when empty. The other four members are optional
// and become null when the probe left them unset.
constexpr std::array kLinkFields{
    json_field<&LinkInfo::title>("title"),       json_field<&LinkInfo::duration_s>("duration_s"),
    json_field<&LinkInfo::uploader>("uploader"), json_field<&LinkInfo::thumbnail>("thumbnail"),
    json_field<&LinkInfo::site>("site"),         json_field<&LinkInfo::url>("url"),
};

// Builds an array with one object per record, in vector order. R is deduced from both arguments,
// so passing a table that belongs to another record type does not compile.
template <class R, std::size_t N>
Json record_list(const std::vector<R>& records, const std::array<base::JsonField<R>, N>& fields) {
    // Starting from an explicit array makes an empty vector go out as [] and not as null.
    Json out = Json::array();
    for (const R& r : records) out.push_back(result_record<R>(r, fields));
    return out;
}

}  // namespace

Json transcribe_status_to_json(const TranscribeStatus& s) {
    return result_record<TranscribeStatus>(s, kTranscribeFields);
}

Json transcribe_status_result_to_json(const TranscribeStatus& s, std::uint64_t download_bytes) {
    Json o = transcribe_status_to_json(s);
    // The byte count is not a member of TranscribeStatus, so it is added here after the shared
    // record. The event form goes through transcribe_status_to_json alone and does not carry this
    // key.
    o["download_bytes"] = download_bytes;
    return o;
}

Json translator_status_to_json(const TranslatorStatus& s) {
    Json o = result_record<TranslatorStatus>(s, kTranslatorFields);
    // The key is set even when there are no models, so readers always find an array here.
    o["models"] = record_list(s.models, kModelFields);
    return o;
}

Json translator_turn_to_json(const TranslatorTurn& t) {
    return result_record<TranslatorTurn>(t, kTurnFields);
}

Json stt_plan_to_json(const SttPlan& p) {
    Json o = result_record<SttPlan>(p, kPlanFields);
    o["tier"] = translator_tier_to_json(p.tier);
    put_quality_field(o, "stt", p.stt);
    return o;
}

Json hardware_to_json(const HardwareInfo& h) {
    Json o = result_record<HardwareInfo>(h, kHardwareFields);
    o["gpus"] = record_list(h.gpus, kGpuFields);
    return o;
}

// Nests the two records under their own keys instead of merging them. The plan's "gpu" is one
// adapter name or null, while the hardware's "gpus" is the full list.
Json translator_scan_to_json(const HardwareInfo& h, const SttPlan& p) {
    Json o = Json::object();
    o["hardware"] = hardware_to_json(h);
    o["plan"] = stt_plan_to_json(p);
    return o;
}

Json tts_voices_to_json(const std::vector<TtsVoice>& voices) {
    return record_list(voices, kTtsVoiceFields);
}

Json link_info_to_json(const LinkInfo& l) { return result_record<LinkInfo>(l, kLinkFields); }

}  // namespace tulmo::core
