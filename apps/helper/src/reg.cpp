#include "reg.h"

#include <algorithm>

#include "platform/audio/ids.h"
#include "platform/virtual_mic.h"

namespace tulmo::helper {

using platform::RegHive;
using platform::Registry;
using platform::RegValue;

namespace {

constexpr RegHive kHive = RegHive::LocalMachine;

// The key and each of its parents that do not exist yet, deepest first.
base::Result<std::vector<std::string>> missing_keys(const Registry& reg, std::string key) {
    std::vector<std::string> out;
    while (!key.empty() && !TULMO_TRY(reg.key_exists(kHive, key))) {
        out.push_back(key);
        const auto slash = key.rfind('\\');
        if (slash == std::string::npos) break;
        key.resize(slash);
    }
    return out;
}

base::Status write_one(Registry& reg, const std::string& key, const std::string& name,
                       const RegValue& value, std::vector<KeyRecord>& records) {
    const bool known = std::any_of(records.begin(), records.end(), [&](const KeyRecord& r) {
        return r.key == key && r.name == name;
    });
    if (!known) {
        KeyRecord r;
        r.key = key;
        r.name = name;
        r.before = TULMO_TRY(reg.get(kHive, key, name));
        r.created_keys = TULMO_TRY(missing_keys(reg, key));
        records.push_back(std::move(r));
    }
    return reg.set(kHive, key, name, value);
}

std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

std::string registration_key() {
    return "SOFTWARE\\Classes\\CLSID\\" + std::string(kFeedClsid) + "\\InprocServer32";
}

std::string slot_key() {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\" +
           platform::audio::endpoint_key_part(platform::virtual_mic_source_id()) + "\\FxProperties";
}

std::string slot_value_name() {
    return std::string(kFxPropertySet) + "," + std::to_string(kFxSlot);
}

base::Status write_keys(Registry& reg, const std::string& component_file,
                        std::vector<KeyRecord>& records) {
    TULMO_CHECK(write_one(reg, registration_key(), "", RegValue::sz(component_file), records));
    TULMO_CHECK(write_one(reg, slot_key(), slot_value_name(), RegValue::sz(std::string(kFeedClsid)),
                          records));
    return {};
}

base::Status restore_keys(Registry& reg, std::vector<KeyRecord>& records) {
    base::Status first;
    std::vector<KeyRecord> left;
    // Last written first: a key the first write created may hold the keys of
    // a later one.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        KeyRecord& r = *it;
        base::Status st = r.before ? reg.set(kHive, r.key, r.name, *r.before)
                                   : reg.remove_value(kHive, r.key, r.name);
        for (const std::string& k : r.created_keys) {
            if (!st) break;
            auto names = reg.value_names(kHive, k);
            auto subs = reg.subkeys(kHive, k);
            if (!names || !subs) continue;  // gone already
            if (names->empty() && subs->empty()) st = reg.remove_key(kHive, k);
        }
        if (!st) {
            if (first) first = base::fail(st.error().context("kayıt değeri geri alınamadı"));
            left.push_back(std::move(r));
        }
    }
    std::reverse(left.begin(), left.end());
    records = std::move(left);
    return first;
}

std::optional<std::string> registered_path(const Registry& reg) {
    auto v = reg.get(kHive, registration_key(), "");
    if (!v || !*v || (*v)->type != platform::RegType::Sz || (*v)->strings.empty())
        return std::nullopt;
    std::string p = (*v)->strings[0];
    while (!p.empty() && p.front() == '"') p.erase(p.begin());
    while (!p.empty() && p.back() == '"') p.pop_back();
    return p;
}

bool slot_registered(const Registry& reg) {
    auto v = reg.get(kHive, slot_key(), slot_value_name());
    if (!v || !*v) return false;
    for (const std::string& s : (*v)->strings)
        if (ascii_upper(s).find(kFeedClsid) != std::string::npos) return true;
    return false;
}

}  // namespace tulmo::helper
