#pragma once

// The first record a thread reads while a watch is set on it: its name and
// its fields, in declaration order. Test builds hold every method's
// parameter record against the protocol's description with it; a decoder
// that takes a leading key by hand before reading the rest as a record
// notes that key first, and it joins the record read after it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_read.h"

namespace tulmo::base {

struct RecordWatch {
    std::string name;
    std::vector<std::pair<std::string, FieldNeed>> fields;
    bool taken = false;  // a record was read (later ones are not kept)
};
// Sets (or, with nullptr, ends) the calling thread's watch.
void watch_records(RecordWatch* watch);
// A key read by hand ahead of the record that follows it.
void note_leading_key(std::string_view key);

}  // namespace tulmo::base
