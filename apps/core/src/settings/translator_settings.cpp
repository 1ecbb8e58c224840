/*
 * Converts the translator part of the settings to and from JSON. A single table of keys drives the
 * reader, the text writer and the value writer, and the header registers these functions as the
 * codec for the type.
 */
#include "settings/translator_settings.h"

namespace tulmo::core {
namespace {

using base::json_field;
using T = TranslatorSettings;

// Row order fixes both the member order of the text form and the 21 array positions, so inserting
// a row in the middle shifts the meaning of stored arrays.
constexpr base::JsonField<T> kFields[] = {
    json_field<&T::enabled>("enabled"),
    json_field<&T::hotkey>("hotkey"),
    json_field<&T::source>("source"),
    json_field<&T::target>("target"),
    json_field<&T::output>("output"),
    json_field<&T::voice>("voice"),
    json_field<&T::tier>("tier"),
    json_field<&T::stt>("stt"),
    json_field<&T::overlay>("overlay"),
    json_field<&T::dictate>("dictate"),
    json_field<&T::dictate_hotkey>("dictate_hotkey"),
    json_field<&T::dictate_lang>("dictate_lang"),
    json_field<&T::dictate_target>("dictate_target"),
    json_field<&T::dictate_fix>("dictate_fix"),
    json_field<&T::smart>("smart"),
    json_field<&T::model>("model"),
    json_field<&T::hold_mode>("hold_mode"),
    json_field<&T::favorites>("favorites"),
    json_field<&T::lang_hotkey>("lang_hotkey"),
    json_field<&T::read_hotkey>("read_hotkey"),
    json_field<&T::card_pos>("card_pos"),
};
constexpr base::JsonRecordSpec<T> kSpec{"TranslatorSettings", kFields};

}  // namespace

TranslatorSettings default_translator_settings() { return TranslatorSettings{}; }

// Missing keys keep the defaults passed in, while a null for a plain string such as source is an
// error.
base::Result<TranslatorSettings> translator_settings_from_json(base::Json v) {
    return base::read_record(std::move(v), kSpec, default_translator_settings());
}

void write_translator_settings(base::JsonWriter& w, const TranslatorSettings& s) {
    base::write_record(w, s, kSpec);
}

base::Json translator_settings_to_json(const TranslatorSettings& s) {
    return base::record_to_value(s, kSpec);
}

}  // namespace tulmo::core
