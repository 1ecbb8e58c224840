#include "ui_flags.h"

#include <system_error>

#include "base/folders.h"
#include "base/json.h"
#include "base/json_write.h"
#include "platform/whole_file.h"

#include "ui_log.h"

namespace tulmo::ui {

namespace fs = std::filesystem;

namespace {

base::Json read_flags() {
    std::error_code ec;
    if (!fs::exists(ui_flags_path(), ec)) return base::Json::object();
    auto text = platform::read_file(ui_flags_path());
    if (!text) {
        ui_logf("{}", text.error().text());
        return base::Json::object();
    }
    auto v = base::parse_json(*text);
    if (!v || !v->is_object()) {
        ui_logf("ui-flags.json okunamadı, varsayılanlar geçerli");
        return base::Json::object();
    }
    return std::move(*v);
}

}  // namespace

fs::path ui_flags_path() { return base::resolve_data_dir() / "ui-flags.json"; }

bool read_gpu_enabled() {
    auto flags = read_flags();
    auto it = flags.find("gpu");
    if (it == flags.end() || !it->is_boolean()) return true;
    return it->get<bool>();
}

base::Status write_gpu_enabled(bool enabled) {
    auto flags = read_flags();
    flags["gpu"] = enabled;
    TULMO_CHECK(base::ensure_private_dir(base::resolve_data_dir()));
    return platform::replace_file(ui_flags_path(), base::json_to_text(flags));
}

}  // namespace tulmo::ui
