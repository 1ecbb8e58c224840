// tulmo-devtool hardware: the translator's hardware probe of this machine
// (the graphics devices through the probe child) and the tier and speech
// quality it recommends.

#include "translator/hardware.h"

#include <cstdio>

#include "base/json_write.h"

#include "commands.h"

namespace tulmo::devtool {

int cmd_hardware(Args args) {
    if (!args.empty()) return usage("hardware");
    const core::HardwareInfo info = core::probe_hardware();
    const core::TranslatorChoice choice = core::recommend_translator_choice(info);
    base::Json plan = base::Json::object();
    plan["tier"] = core::translator_tier_to_json(choice.tier);
    core::put_quality_field(plan, "stt", choice.stt);
    plan["gpu"] = choice.gpu ? base::Json(*choice.gpu) : base::Json(nullptr);
    std::printf("%s\n%s\n", base::json_to_text(core::hardware_to_json(info)).c_str(),
                base::json_to_text(plan).c_str());
    return 0;
}

}  // namespace tulmo::devtool
