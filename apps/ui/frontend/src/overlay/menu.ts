// The in-game menu's rules apart from React: the shown list and its counts,
// the keyboard table and the pack tiles.

import { normaliseSearch, matchScore } from "../shared/search";

export interface MenuSound {
  id: number;
  name: string;
  favorite?: boolean;
  hotkey?: string | null;
  last_played_ms?: number | null;
  category_id?: number | null;
  pack_id?: string | null;
  duration_ms?: number;
  missing?: boolean;
  transcript?: string | null;
}

export interface MenuCategory {
  id: number;
  name: string;
  color: string | null;
  parent_id: number | null;
}

export type Tab = "favorite" | "hotkey" | "recent" | "all";
export const kTabs: readonly Tab[] = ["favorite", "hotkey", "recent", "all"];

export interface Source {
  tab: Tab;
  // "any", a category id, or null for sounds without a category.
  category: "any" | number | null;
  pack: string | null;
}

export const kRecentMax = 40;
export const kColumns = 5;
export const kRowPx = 76;
export const kPitchPx = 84;
export const kVirtualAbove = 8; // rows

function inCategory(s: MenuSound, id: number, cats: readonly MenuCategory[]): boolean {
  if (s.category_id === id) return true;
  const own = cats.find((c) => c.id === s.category_id);
  return own !== undefined && own.parent_id === id;
}

export function listed(sounds: readonly MenuSound[]): MenuSound[] {
  return sounds.filter((s) => !s.missing);
}

function recent(sounds: readonly MenuSound[]): MenuSound[] {
  return sounds
    .filter((s) => typeof s.last_played_ms === "number")
    .map((s, i) => ({ s, i }))
    .sort((a, b) => b.s.last_played_ms! - a.s.last_played_ms! || a.i - b.i)
    .slice(0, kRecentMax)
    .map((x) => x.s);
}

export function shownList(
  sounds: readonly MenuSound[],
  cats: readonly MenuCategory[],
  source: Source,
  query: string,
): MenuSound[] {
  const all = listed(sounds);
  const q = normaliseSearch(query);
  if (q !== "") {
    const catName = new Map(cats.map((c) => [c.id, normaliseSearch(c.name)]));
    return all
      .map((s, i) => ({
        s,
        i,
        score: matchScore(
          q,
          normaliseSearch(s.name),
          s.category_id != null ? (catName.get(s.category_id) ?? null) : null,
          s.transcript ? normaliseSearch(s.transcript) : null,
        ),
      }))
      .filter((x) => x.score > 0)
      .sort((a, b) => b.score - a.score || a.i - b.i)
      .map((x) => x.s);
  }
  switch (source.tab) {
    case "favorite":
      return all.filter((s) => s.favorite);
    case "hotkey":
      return all.filter((s) => s.hotkey);
    case "recent":
      return recent(all);
    case "all":
      if (source.pack !== null) return all.filter((s) => s.pack_id === source.pack);
      if (source.category === "any") return all;
      if (source.category === null) return all.filter((s) => s.category_id == null);
      return all.filter((s) => inCategory(s, source.category as number, cats));
  }
}

export interface Counts {
  favorite: number;
  hotkey: number;
  recent: number;
  all: number;
  categories: Map<number, number>;
  packs: Map<string, number>;
}

export function counts(sounds: readonly MenuSound[], cats: readonly MenuCategory[]): Counts {
  const all = listed(sounds);
  const categories = new Map<number, number>();
  for (const c of cats) categories.set(c.id, all.filter((s) => inCategory(s, c.id, cats)).length);
  const packs = new Map<string, number>();
  for (const s of all) if (s.pack_id) packs.set(s.pack_id, (packs.get(s.pack_id) ?? 0) + 1);
  return {
    favorite: all.filter((s) => s.favorite).length,
    hotkey: all.filter((s) => s.hotkey).length,
    recent: Math.min(kRecentMax, all.filter((s) => typeof s.last_played_ms === "number").length),
    all: all.length,
    categories,
    packs,
  };
}

export interface KeyInput {
  key: string;
  ctrl?: boolean;
  alt?: boolean;
  meta?: boolean;
}

export type KeyAction =
  { kind: "select"; index: number } | { kind: "play"; index: number } | { kind: "clear" } | { kind: "close" } | null;

const kSteps: Record<string, number> = {
  ArrowRight: 1,
  ArrowLeft: -1,
  ArrowDown: 5,
  ArrowUp: -5,
  PageDown: 15,
  PageUp: -15,
};

function clamp(i: number, n: number): number {
  return n <= 0 ? 0 : Math.max(0, Math.min(n - 1, i));
}

export function menuKey(k: KeyInput, query: string, selection: number, n: number): KeyAction {
  if (/^[1-9]$/.test(k.key)) {
    if (k.ctrl || k.alt || k.meta || query !== "") return null;
    const i = Number(k.key) - 1;
    return i < n ? { kind: "play", index: i } : null;
  }
  if (k.key === "Escape") return query !== "" ? { kind: "clear" } : { kind: "close" };
  if (k.key === "Enter") return n > 0 ? { kind: "play", index: clamp(selection, n) } : null;
  if (k.key in kSteps) return { kind: "select", index: clamp(selection + kSteps[k.key]!, n) };
  if ((k.key === "Home" || k.key === "End") && query === "") {
    return { kind: "select", index: k.key === "Home" ? 0 : clamp(n - 1, n) };
  }
  return null;
}

// The letter tile of a pack without a cover.
export function packHue(id: string): number {
  let h = 7;
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % 360;
  return h;
}

export function packLetter(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toLocaleUpperCase("tr") : "?";
}

// Fader values: 0 to 2 in steps of 0.05, shown as whole percent.
export function faderShown(v: number): number {
  return Math.round(v * 100);
}
