// The library as loaded: sounds and categories with what the list needs
// worked out once per load (normalised names, the category tree, counts).

import { type Category, categoryTree, directChildren, type TreeRow, withDescendants } from "../shared/categories";
import { matchScore, normaliseSearch, type Snippet, transcriptSnippet } from "../shared/search";

export interface Sound {
  id: number;
  name: string;
  path: string;
  duration_ms: number;
  category_id: number | null;
  hotkey: string | null;
  missing: boolean;
  // Set for sounds added from the cloud.
  remote_id?: string | null;
  origin?: string;
  // Set for sounds a pack brought.
  pack_id?: string | null;
  favorite?: boolean;
  // 0–4, 1 the file as it is.
  volume?: number;
  // null: the default output the settings choose.
  target?: SoundTarget | null;
  looped?: boolean;
  kind?: SoundKind | null;
  last_played_ms?: number | null;
  play_count?: number;
  added_ms?: number | null;
  // The words heard in the sound, once transcribed; the state is null
  // before a run, else "queued", "running", "done", "empty" or "error".
  transcript?: string | null;
  transcript_lang?: string | null;
  transcript_state?: string | null;
}

export type SoundTarget = "speaker" | "mic" | "both";
export type SoundKind = "music" | "speech" | "effect";
export const kSoundKinds: readonly SoundKind[] = ["music", "speech", "effect"];

export type Filter =
  | { kind: "all" }
  | { kind: "category"; id: number }
  | { kind: "uncategorised" }
  | { kind: "missing" }
  | { kind: "pack"; id: string };

export interface Library {
  sounds: readonly Sound[];
  categories: readonly Category[];
  tree: readonly TreeRow[];
  byId: ReadonlyMap<number, Category>;
  kids: ReadonlyMap<number, readonly number[]>;
  normNames: readonly string[];
  // null for a sound without words heard.
  normTranscripts: readonly (string | null)[];
  normCategory: ReadonlyMap<number, string>;
  // Sounds of each category, its descendants' included.
  counts: ReadonlyMap<number, number>;
  uncategorised: number;
  missing: number;
}

export function buildLibrary(sounds: readonly Sound[], categories: readonly Category[]): Library {
  const byId = new Map(categories.map((c) => [c.id, c]));
  const kids = directChildren(categories);
  const direct = new Map<number, number>();
  let uncategorised = 0;
  let missing = 0;
  for (const s of sounds) {
    if (s.category_id === null || !byId.has(s.category_id)) ++uncategorised;
    else direct.set(s.category_id, (direct.get(s.category_id) ?? 0) + 1);
    if (s.missing) ++missing;
  }
  const counts = new Map<number, number>();
  for (const c of categories) {
    let n = 0;
    for (const id of withDescendants(c.id, kids)) n += direct.get(id) ?? 0;
    counts.set(c.id, n);
  }
  return {
    sounds,
    categories,
    tree: categoryTree(categories),
    byId,
    kids,
    normNames: sounds.map((s) => normaliseSearch(s.name)),
    normTranscripts: sounds.map((s) => (s.transcript ? normaliseSearch(s.transcript) : null)),
    normCategory: new Map(categories.map((c) => [c.id, normaliseSearch(c.name)])),
    counts,
    uncategorised,
    missing,
  };
}

export const kEmptyLibrary: Library = buildLibrary([], []);

// The indices of the sounds the list shows, in the core's order (sort.ts
// puts them in the list's, rankByMatch then lifts the name matches).
export function visibleSounds(lib: Library, filter: Filter, query: string): number[] {
  const q = normaliseSearch(query);
  let inCategory: Set<number> | null = null;
  if (filter.kind === "category") inCategory = withDescendants(filter.id, lib.kids);
  const out: number[] = [];
  lib.sounds.forEach((s, i) => {
    switch (filter.kind) {
      case "category":
        if (s.category_id === null || !inCategory!.has(s.category_id)) return;
        break;
      case "uncategorised":
        if (s.category_id !== null && lib.byId.has(s.category_id)) return;
        break;
      case "missing":
        if (!s.missing) return;
        break;
      case "pack":
        if (s.pack_id !== filter.id) return;
        break;
      case "all":
        break;
    }
    if (scoreOf(lib, i, q) > 0) out.push(i);
  });
  return out;
}

function scoreOf(lib: Library, i: number, q: string): number {
  const s = lib.sounds[i]!;
  const cat = s.category_id === null ? null : (lib.normCategory.get(s.category_id) ?? null);
  return matchScore(q, lib.normNames[i]!, cat, lib.normTranscripts[i] ?? null);
}

// As the in-game menu ranks a search: sounds whose name or category holds
// the query come before those only their words heard hold; each group keeps
// the order it came in (the column the user sorted by).
export function rankByMatch(lib: Library, rows: number[], query: string): number[] {
  const q = normaliseSearch(query);
  if (q === "") return rows;
  const named = rows.filter((i) => scoreOf(lib, i, q) >= 2);
  if (named.length === rows.length) return rows;
  return [...named, ...rows.filter((i) => scoreOf(lib, i, q) < 2)];
}

// The words heard around the query, for a row that only its transcript
// brought into a search.
export function rowSnippet(lib: Library, i: number, query: string): Snippet | null {
  const q = normaliseSearch(query);
  const s = lib.sounds[i]!;
  if (q === "" || !s.transcript || scoreOf(lib, i, q) !== 1) return null;
  return transcriptSnippet(s.transcript, q);
}

export function readSounds(v: unknown): Sound[] {
  if (!Array.isArray(v)) return [];
  return v.filter((s): s is Sound => typeof s === "object" && s !== null && typeof s.id === "number");
}

export function readCategories(v: unknown): Category[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((c): c is Category => typeof c === "object" && c !== null && typeof c.id === "number")
    .map((c) => ({ id: c.id, name: String(c.name ?? ""), color: c.color ?? null, parent_id: c.parent_id ?? null }));
}

export function baseName(path: string): string {
  const i = path.lastIndexOf("/");
  return i >= 0 ? path.slice(i + 1) : path;
}
