// The list's order: a column and a direction, kept between runs. Names sort
// as Turkish does (ç after c, ı before i, İ with i), whatever the window's
// language, because the names are the user's own.

import type { Library, Sound } from "./model";

export type SortKey = "name" | "category" | "duration" | "last_played" | "play_count" | "added";
export interface SortState {
  key: SortKey;
  desc: boolean;
}

export const kSortStorageKey = "tulmo.lib.sort";
export const kSortKeys: readonly SortKey[] = ["name", "category", "duration", "last_played", "play_count", "added"];
export const kDefaultSort: SortState = { key: "name", desc: false };

const kCollator = new Intl.Collator("tr", { sensitivity: "base", numeric: true });

export function compareNames(a: string, b: string): number {
  return kCollator.compare(a, b);
}

// A click on a header: the same column reverses, another starts ascending.
export function nextSort(cur: SortState, key: SortKey): SortState {
  return cur.key === key ? { key, desc: !cur.desc } : { key, desc: false };
}

export function readSort(store: Pick<Storage, "getItem"> | null): SortState {
  try {
    const v = JSON.parse(store?.getItem(kSortStorageKey) ?? "null") as Partial<SortState> | null;
    if (v && kSortKeys.includes(v.key as SortKey)) return { key: v.key as SortKey, desc: v.desc === true };
  } catch {
    // A damaged value falls back to the default order.
  }
  return kDefaultSort;
}

export function writeSort(store: Pick<Storage, "setItem"> | null, s: SortState): void {
  try {
    store?.setItem(kSortStorageKey, JSON.stringify(s));
  } catch {
    // Storage may be full or refused; the order still holds for this run.
  }
}

// The value a column sorts on; null sorts last in both directions (a sound
// never played, a sound without a category).
function numberOf(s: Sound, key: SortKey): number | null {
  switch (key) {
    case "duration":
      return s.duration_ms;
    case "last_played":
      return s.last_played_ms ?? null;
    case "play_count":
      return s.play_count ?? 0;
    case "added":
      return s.added_ms ?? null;
    default:
      return null;
  }
}

// Sorts the indices `rows` (into lib.sounds) in place and returns them. Ties
// fall back to the name, then to the id, so the order is stable across loads.
export function sortRows(lib: Library, rows: number[], sort: SortState): number[] {
  const dir = sort.desc ? -1 : 1;
  const byName = (a: Sound, b: Sound) => compareNames(a.name, b.name) || a.id - b.id;
  const catName = (s: Sound) => (s.category_id === null ? null : (lib.byId.get(s.category_id)?.name ?? null));
  rows.sort((ia, ib) => {
    const a = lib.sounds[ia]!;
    const b = lib.sounds[ib]!;
    if (sort.key === "name") return dir * byName(a, b);
    if (sort.key === "category") {
      const ca = catName(a);
      const cb = catName(b);
      if (ca === null || cb === null) return ca === cb ? byName(a, b) : ca === null ? 1 : -1;
      return dir * compareNames(ca, cb) || byName(a, b);
    }
    const na = numberOf(a, sort.key);
    const nb = numberOf(b, sort.key);
    if (na === null || nb === null) return na === nb ? byName(a, b) : na === null ? 1 : -1;
    return dir * (na - nb) || byName(a, b);
  });
  return rows;
}
