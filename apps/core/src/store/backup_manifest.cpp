/*
 * Maps the manifest structs to and from JSON through constexpr field tables, and finds the path of
 * a staged sound. The tables serve both directions: manifest_to_json writes by them, and
 * decode_manifest parses the text and reads the record by them. EntryCodec plugs the entry table
 * into the list of sounds inside the manifest.
 */
#include "store/backup_manifest.h"

#include <array>

#include "base/json_read.h"
#include "base/json_write.h"

namespace tulmo::core {

using base::FieldNeed;
using base::json_field;
using base::JsonField;
using base::JsonRecordSpec;
using base::Result;

namespace {

// The order counts: an entry may also come as a plain array, whose values are matched to these
// fields by position.
constexpr std::array<JsonField<Entry>, 4> kEntryFields = {
    json_field<&Entry::id>("id", FieldNeed::Required),
    json_field<&Entry::file>("file", FieldNeed::Required),
    json_field<&Entry::hash>("hash", FieldNeed::Required),
    json_field<&Entry::size>("size", FieldNeed::Required),
};
// The name appears in reader errors, as in "expected struct Entry with 4 elements".
constexpr JsonRecordSpec<Entry> kEntrySpec{"Entry", kEntryFields};

Result<Entry> read_entry(base::Json&& v) { return base::read_record(std::move(v), kEntrySpec, {}); }

struct EntryCodec {
    static Result<Entry> read(base::Json&& v) { return read_entry(std::move(v)); }
    static void write(base::JsonWriter& w, const Entry& e) { base::write_record(w, e, kEntrySpec); }
    static base::Json to_value(const Entry& e) { return base::record_to_value(e, kEntrySpec); }
};

using EntryListCodec = base::JsonListOf<Entry, EntryCodec>;

// As with the entries, the order here is the order of the array form and of the written text.
constexpr std::array<JsonField<Manifest>, 5> kManifestFields = {
    json_field<&Manifest::format>("format", FieldNeed::Required),
    json_field<&Manifest::app_version>("app_version", FieldNeed::Required),
    json_field<&Manifest::created_ms>("created_ms", FieldNeed::Required),
    json_field<&Manifest::schema>("schema", FieldNeed::Required),
    json_field<&Manifest::sounds, EntryListCodec>("sounds", FieldNeed::Required),
};
constexpr JsonRecordSpec<Manifest> kManifestSpec{"Manifest", kManifestFields};

}  // namespace

std::string manifest_to_json(const Manifest& m) {
    std::string out;
    base::JsonWriter w(out, base::JsonWriter::Layout::Pretty);
    base::write_record(w, m, kManifestSpec);
    return out;
}

Result<std::vector<Entry>> decode_manifest_entries(base::Json&& value) {
    return EntryListCodec::read(std::move(value));
}

Result<Manifest> decode_manifest(std::string_view text) {
    // Refusing repeated keys while parsing leaves no doubt about which of two values counts.
    auto v = TULMO_TRY(base::parse_json(text, base::RepeatedKeys::Refuse));
    return base::read_record(std::move(v), kManifestSpec, {});
}

std::optional<std::filesystem::path> staged_sound_path(const StagedBackup& staged,
                                                       std::int64_t id) {
    auto it = staged.files.find(id);
    // An id without a staged file is an ordinary outcome, since a manifest may leave sounds out.
    if (it == staged.files.end()) return std::nullopt;
    return staged.dir / "sounds" / it->second;
}

}  // namespace tulmo::core
