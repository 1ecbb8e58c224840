// Groups of sounds that are the same sound: several rows on one stored
// file, or the same name (as searches fold it) with lengths within a
// twentieth of a second. Each sound is in one group at most, and each group
// says why it formed.

import { fold } from "../texts";
import type { Sound } from "./model";

export type DuplicateWhy = "file" | "nameLength";

export interface DuplicateGroup {
  why: DuplicateWhy;
  // In the order the finder lists them: the suggested keeper first.
  ids: number[];
}

// Lengths closer than this are one length: a re-encode or a re-import of
// the same recording differs by a few milliseconds of padding.
export const kSameLengthMs = 50;

// The one to keep unless the user chooses: the most played, then the
// oldest (the one hotkeys and habits grew around).
function keeperOrder(a: Sound, b: Sound): number {
  return (b.play_count ?? 0) - (a.play_count ?? 0) || a.id - b.id;
}

export function findDuplicates(sounds: readonly Sound[]): DuplicateGroup[] {
  const groups: DuplicateGroup[] = [];
  const taken = new Set<number>();
  const byPath = new Map<string, Sound[]>();
  for (const s of sounds) byPath.set(s.path, [...(byPath.get(s.path) ?? []), s]);
  for (const list of byPath.values()) {
    if (list.length < 2) continue;
    list.sort(keeperOrder);
    groups.push({ why: "file", ids: list.map((s) => s.id) });
    for (const s of list) taken.add(s.id);
  }
  const byName = new Map<string, Sound[]>();
  for (const s of sounds) {
    if (taken.has(s.id)) continue;
    const key = fold(s.name.trim());
    byName.set(key, [...(byName.get(key) ?? []), s]);
  }
  for (const list of byName.values()) {
    if (list.length < 2) continue;
    list.sort((a, b) => a.duration_ms - b.duration_ms || a.id - b.id);
    // Runs of lengths each within the tolerance of the run's first.
    let run: Sound[] = [];
    const flush = () => {
      if (run.length >= 2) groups.push({ why: "nameLength", ids: [...run].sort(keeperOrder).map((s) => s.id) });
      run = [];
    };
    for (const s of list) {
      if (run.length > 0 && s.duration_ms - run[0]!.duration_ms > kSameLengthMs) flush();
      run.push(s);
    }
    flush();
  }
  // Groups stand in the order of their keeper's name.
  const name = new Map(sounds.map((s) => [s.id, s.name]));
  return groups.sort((a, b) => name.get(a.ids[0]!)!.localeCompare(name.get(b.ids[0]!)!, "tr"));
}

// The "sounds.merge" groups for the chosen keepers (a group's first sound
// when none was chosen).
export function mergeGroups(
  groups: readonly DuplicateGroup[],
  keep: ReadonlyMap<number, number>,
): { keep: number; others: number[] }[] {
  return groups.map((g, i) => {
    const k = keep.get(i) ?? g.ids[0]!;
    return { keep: k, others: g.ids.filter((id) => id !== k) };
  });
}
