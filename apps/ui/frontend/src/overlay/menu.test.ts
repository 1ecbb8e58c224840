import { describe, expect, it } from "vitest";

import { counts, menuKey, type MenuCategory, type MenuSound, packHue, packLetter, shownList } from "./menu";

const cats: MenuCategory[] = [
  { id: 1, name: "Efekt", color: null, parent_id: null },
  { id: 2, name: "Kapılar", color: null, parent_id: 1 },
  { id: 3, name: "Derin", color: null, parent_id: 2 },
];
const sounds: MenuSound[] = [
  { id: 1, name: "Işık", favorite: true, category_id: 1, last_played_ms: 10 },
  { id: 2, name: "Kapı", hotkey: "F7", category_id: 2, last_played_ms: 30 },
  { id: 3, name: "Alkış", category_id: 3, transcript: "ışık yanıyor" },
  { id: 4, name: "Kayıp", favorite: true, missing: true, last_played_ms: 99 },
  { id: 5, name: "Boş", pack_id: "p1", last_played_ms: 20 },
];
const ids = (l: MenuSound[]) => l.map((s) => s.id);

describe("in-game menu list", () => {
  it("filters by tab, category and pack, never listing missing sounds", () => {
    const src = (
      tab: "favorite" | "hotkey" | "recent" | "all",
      category: "any" | number | null = "any",
      pack: string | null = null,
    ) => ({ tab, category, pack });
    expect(ids(shownList(sounds, cats, src("favorite"), ""))).toEqual([1]);
    expect(ids(shownList(sounds, cats, src("hotkey"), ""))).toEqual([2]);
    expect(ids(shownList(sounds, cats, src("recent"), ""))).toEqual([2, 5, 1]);
    expect(ids(shownList(sounds, cats, src("all"), ""))).toEqual([1, 2, 3, 5]);
    // A category takes its direct sub-categories only.
    expect(ids(shownList(sounds, cats, src("all", 1), ""))).toEqual([1, 2]);
    expect(ids(shownList(sounds, cats, src("all", null), ""))).toEqual([5]);
    expect(ids(shownList(sounds, cats, src("all", "any", "p1"), ""))).toEqual([5]);
  });

  it("searches across tabs, names before transcripts", () => {
    const fav = { tab: "favorite" as const, category: "any" as const, pack: null };
    expect(ids(shownList(sounds, cats, fav, " isik "))).toEqual([1, 3]);
    expect(ids(shownList(sounds, cats, fav, "kapilar"))).toEqual([2]); // the category's name
    expect(ids(shownList(sounds, cats, fav, "zzz"))).toEqual([]);
  });

  it("counts", () => {
    const c = counts(sounds, cats);
    expect([c.favorite, c.hotkey, c.recent, c.all]).toEqual([1, 1, 3, 4]);
    expect(c.categories.get(1)).toBe(2);
    expect(c.categories.get(2)).toBe(2);
    expect(c.packs.get("p1")).toBe(1);
    const many = Array.from({ length: 50 }, (_, i) => ({ id: i, name: `s${i}`, last_played_ms: i }));
    expect(counts(many, []).recent).toBe(40);
    expect(ids(shownList(many, [], { tab: "recent", category: "any", pack: null }, "")).slice(0, 2)).toEqual([49, 48]);
    expect(shownList(many, [], { tab: "recent", category: "any", pack: null }, "").length).toBe(40);
  });

  it("reads the keyboard", () => {
    expect(menuKey({ key: "3" }, "", 0, 10)).toEqual({ kind: "play", index: 2 });
    for (const mod of [{ ctrl: true }, { alt: true }, { meta: true }])
      expect(menuKey({ key: "3", ...mod }, "", 0, 10)).toBeNull();
    expect(menuKey({ key: "3" }, "a", 0, 10)).toBeNull();
    expect(menuKey({ key: "ArrowRight" }, "", 9, 10)).toEqual({ kind: "select", index: 9 });
    expect(menuKey({ key: "ArrowLeft" }, "", 0, 10)).toEqual({ kind: "select", index: 0 });
    expect(menuKey({ key: "ArrowDown" }, "", 2, 10)).toEqual({ kind: "select", index: 7 });
    expect(menuKey({ key: "ArrowUp" }, "", 7, 10)).toEqual({ kind: "select", index: 2 });
    expect(menuKey({ key: "PageDown" }, "", 0, 40)).toEqual({ kind: "select", index: 15 });
    expect(menuKey({ key: "PageUp" }, "", 20, 40)).toEqual({ kind: "select", index: 5 });
    expect(menuKey({ key: "End" }, "", 0, 10)).toEqual({ kind: "select", index: 9 });
    expect(menuKey({ key: "Home" }, "x", 5, 10)).toBeNull();
    expect(menuKey({ key: "Escape" }, "x", 0, 10)).toEqual({ kind: "clear" });
    expect(menuKey({ key: "Escape" }, "", 0, 10)).toEqual({ kind: "close" });
    expect(menuKey({ key: "Enter" }, "", 4, 10)).toEqual({ kind: "play", index: 4 });
  });

  it("draws pack letters on the id's hue", () => {
    expect(packHue("AbCdEfGhIjKl")).toBe(85);
    expect(packLetter("  türkçe")).toBe("T");
    expect(packLetter("ilk")).toBe("İ");
    expect(packLetter("  ")).toBe("?");
  });
});
