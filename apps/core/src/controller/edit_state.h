#pragma once

// The Controller's share of sound edits: which sounds are being edited, whose
// session end waits for that edit, and the undo history of every open edit
// session. A field of `Controller` (controller.h); read and changed only
// under the Controller lock. The operations are in edit.h.

#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tulmo::core {

// One layer file of a sound and the copy of its content before a change.
struct LayerSnapshot {
    std::filesystem::path path;
    std::filesystem::path snapshot;
};

// One step of an edit session: restoring it copies `snapshot` back to `path`
// (and each layer's snapshot over its layer file), and the sound then points
// at `path` again.
struct UndoEntry {
    std::filesystem::path path;
    std::filesystem::path snapshot;
    std::vector<LayerSnapshot> layers;  // empty for a sound without layers
};

struct UndoHistory {
    std::vector<UndoEntry> undo;  // the last one is undone next
    std::vector<UndoEntry> redo;  // the last one is redone next
    // Files an overwrite wrote under a new path (a non-WAV sound, or a file
    // another sound or trash entry shares). At the session's end those that
    // nothing uses any more are deleted.
    std::vector<std::filesystem::path> created_files;
};

struct EditState {
    // Sounds under a live EditGuard (or an undo or redo in progress).
    std::unordered_set<std::int64_t> editing_sounds;
    // Sounds whose session end was asked for while they were being edited.
    std::unordered_set<std::int64_t> edit_end_requested;
    // One entry per open edit session; removed only by end_edit_session.
    std::unordered_map<std::int64_t, UndoHistory> undo_histories;
};

}  // namespace tulmo::core
