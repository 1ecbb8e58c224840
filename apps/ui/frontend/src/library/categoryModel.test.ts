import { describe, expect, it } from "vitest";

import { categoryTree } from "../shared/categories";
import { categoryDropRequest, parentChoices, readSoundIds, soundDropRequest } from "./categoryModel";
import { buildLibrary, type Sound } from "./model";

const cat = (id: number, name: string, parent_id: number | null = null) => ({ id, name, color: null, parent_id });
const sound = (id: number, category_id: number | null): Sound => ({
  id,
  name: `s${id}`,
  path: `/s/${id}.wav`,
  duration_ms: 1000,
  category_id,
  hotkey: null,
  missing: false,
});

describe("a drop on the sidebar", () => {
  it.each([
    [
      "one sound on a category",
      [7],
      { kind: "category", id: 3 },
      { method: "sounds.update", params: { id: 7, category_id: 3 } },
    ],
    [
      "several sounds on a category",
      [7, 8, 9],
      { kind: "category", id: 3 },
      { method: "sounds.update_many", params: { ids: [7, 8, 9], category_id: 3 } },
    ],
    [
      "one sound on Uncategorised",
      [7],
      { kind: "none" },
      { method: "sounds.update", params: { id: 7, category_id: null } },
    ],
    [
      "several on Uncategorised",
      [7, 8],
      { kind: "none" },
      { method: "sounds.update_many", params: { ids: [7, 8], category_id: null } },
    ],
    ["sounds on All sounds", [7], { kind: "top" }, null],
    ["no sounds", [], { kind: "category", id: 3 }, null],
  ] as const)("%s", (_, ids, target, want) => {
    expect(soundDropRequest(ids, target)).toEqual(want);
  });

  it.each([
    ["under another", { kind: "category", id: 2 }, { method: "categories.parent", params: { id: 5, parent_id: 2 } }],
    // Sent as it is: the core's refusal says why in its own words.
    ["under itself", { kind: "category", id: 5 }, { method: "categories.parent", params: { id: 5, parent_id: 5 } }],
    ["on All sounds", { kind: "top" }, { method: "categories.parent", params: { id: 5, parent_id: null } }],
    ["on Uncategorised", { kind: "none" }, null],
  ] as const)("a category %s", (_, target, want) => {
    expect(categoryDropRequest(5, target)).toEqual(want);
  });

  it("reads only whole numbers, once each, from a row's drag data", () => {
    expect(readSoundIds('[3, 3, 1.5, "4", 9]')).toEqual([3, 9]);
    expect(readSoundIds("not json")).toEqual([]);
    expect(readSoundIds('{"id": 3}')).toEqual([]);
  });
});

describe("the tree after a nest", () => {
  // The core answers the moved category with its new parent; the list read
  // after it is what the sidebar shows.
  const before = [cat(1, "Memes"), cat(2, "Games"), cat(3, "Horns", 1)];
  const after = [cat(1, "Memes"), cat(2, "Games", 1), cat(3, "Horns", 1)];

  it("puts the moved category under its parent, its sounds counted there", () => {
    const sounds = [sound(10, 1), sound(11, 2), sound(12, 2), sound(13, 3), sound(14, null)];
    const lib0 = buildLibrary(sounds, before);
    expect(lib0.tree.map((r) => [r.cat.name, r.depth])).toEqual([
      ["Memes", 0],
      ["Horns", 1],
      ["Games", 0],
    ]);
    expect(lib0.counts.get(1)).toBe(2);
    const lib = buildLibrary(sounds, after);
    expect(lib.tree.map((r) => [r.cat.name, r.depth])).toEqual([
      ["Memes", 0],
      ["Games", 1],
      ["Horns", 1],
    ]);
    expect(lib.counts.get(1)).toBe(4);
    expect(lib.counts.get(2)).toBe(2);
    expect(lib.uncategorised).toBe(1);
  });

  it("offers every other category as a parent but the present one", () => {
    const tree = categoryTree(before);
    expect(parentChoices(before[2]!, tree).map((c) => c.name)).toEqual(["Games"]);
    expect(parentChoices(before[0]!, tree).map((c) => c.name)).toEqual(["Horns", "Games"]);
  });

  it("drops a removed category's sounds to uncategorised", () => {
    const sounds = [sound(10, 1), sound(13, 3)];
    const lib = buildLibrary(
      sounds,
      before.filter((c) => c.id !== 1).map((c) => (c.parent_id === 1 ? { ...c, parent_id: null } : c)),
    );
    // The core clears the category of the removed one's sounds; one that
    // still names it is counted uncategorised all the same.
    expect(lib.uncategorised).toBe(1);
    expect(lib.tree.map((r) => [r.cat.name, r.depth])).toEqual([
      ["Games", 0],
      ["Horns", 0],
    ]);
  });
});
