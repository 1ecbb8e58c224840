#include "protocol/results_speech.h"

#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

namespace {

template <class E>
Json word(E e) {
    return Json(std::string(base::enum_word(e)));
}

Json model_to_json(const TranslatorModelInfo& m) {
    Json o = Json::object();
    o["id"] = m.id;
    o["bytes"] = m.bytes;
    o["vram_mb"] = m.vram_mb;
    o["ram_mb"] = m.ram_mb;
    o["quality"] = result_value(m.quality);
    o["speed"] = result_value(m.speed);
    o["ready"] = m.ready;
    o["fit"] = word(m.fit);
    o["recommended"] = m.recommended;
    return o;
}

}  // namespace

Json transcribe_status_to_json(const TranscribeStatus& s) {
    Json o = Json::object();
    o["state"] = word(s.state);
    o["stage"] = result_value(s.stage);
    o["received"] = s.received;
    o["total"] = result_value(s.total);
    o["pending"] = s.pending;
    o["done"] = s.done;
    o["sounds"] = s.sounds;
    o["current"] = result_value(s.current);
    o["error"] = result_value(s.error);
    o["ready"] = s.ready;
    return o;
}

Json transcribe_status_result_to_json(const TranscribeStatus& s, std::uint64_t download_bytes) {
    Json o = transcribe_status_to_json(s);
    o["download_bytes"] = download_bytes;
    return o;
}

Json translator_status_to_json(const TranslatorStatus& s) {
    Json o = Json::object();
    o["state"] = word(s.state);
    o["stage"] = result_value(s.stage);
    o["received"] = s.received;
    o["total"] = result_value(s.total);
    o["error"] = result_value(s.error);
    o["ready"] = s.ready;
    o["engine"] = word(s.engine);
    o["smart_ready"] = s.smart_ready;
    Json models = Json::array();
    for (const auto& m : s.models) models.push_back(model_to_json(m));
    o["models"] = std::move(models);
    return o;
}

Json translator_turn_to_json(const TranslatorTurn& t) {
    Json o = Json::object();
    o["phase"] = t.phase;
    o["heard"] = result_value(t.heard);
    o["text"] = result_value(t.text);
    o["source"] = result_value(t.source);
    o["target"] = result_value(t.target);
    o["error"] = result_value(t.error);
    o["stt_ms"] = result_value(t.stt_ms);
    o["mt_ms"] = result_value(t.mt_ms);
    o["copied"] = t.copied;
    o["spoken"] = t.spoken;
    o["typed"] = t.typed;
    o["mode"] = result_value(t.mode);
    o["at_ms"] = result_value(t.at_ms);
    o["stay_ms"] = result_value(t.stay_ms);
    return o;
}

Json stt_plan_to_json(const SttPlan& p) {
    Json o = Json::object();
    o["tier"] = translator_tier_to_json(p.tier);
    o["gpu"] = result_value(p.gpu);
    put_quality_field(o, "stt", p.stt);
    o["download_bytes"] = p.download_bytes;
    return o;
}

Json hardware_to_json(const HardwareInfo& h) {
    Json o = Json::object();
    o["cpu"] = h.cpu;
    o["threads"] = result_value(h.threads);
    o["ram_gb"] = result_value(h.ram_gb);
    Json gpus = Json::array();
    for (const auto& g : h.gpus) {
        Json gpu = Json::object();
        gpu["name"] = g.name;
        gpu["vram_mb"] = g.vram_mb;
        gpus.push_back(std::move(gpu));
    }
    o["gpus"] = std::move(gpus);
    o["vulkan"] = h.vulkan;
    return o;
}

Json translator_scan_to_json(const HardwareInfo& h, const SttPlan& p) {
    Json o = Json::object();
    o["hardware"] = hardware_to_json(h);
    o["plan"] = stt_plan_to_json(p);
    return o;
}

Json tts_voices_to_json(const std::vector<TtsVoice>& voices) {
    Json out = Json::array();
    for (const auto& v : voices) {
        Json o = Json::object();
        o["id"] = v.id;
        o["name"] = v.name;
        o["lang"] = v.lang;
        out.push_back(std::move(o));
    }
    return out;
}

Json link_info_to_json(const LinkInfo& l) {
    Json o = Json::object();
    o["title"] = l.title;
    o["duration_s"] = result_value(l.duration_s);
    o["uploader"] = result_value(l.uploader);
    o["thumbnail"] = result_value(l.thumbnail);
    o["site"] = result_value(l.site);
    o["url"] = l.url;
    return o;
}

}  // namespace tulmo::core
