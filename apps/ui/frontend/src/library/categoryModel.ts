// What the sidebar's category actions send to the core: a drop of sounds or
// of a category on an entry, and the choices a category's menu offers. The
// core checks every change (a name taken, a category under itself, a third
// level); the window sends the user's choice and shows the core's answer.

import type { Category } from "../shared/categories";

// The drag data types: sound ids (a JSON array) from the list's rows and a
// category id from the sidebar's own entries.
export const kSoundDragType = "application/x-tulmo-sounds";
export const kCategoryDragType = "application/x-tulmo-category";

// Where a drop lands: a category, the uncategorised entry (no category) or
// "All sounds" (the top of the tree, for a category dragged out of its
// parent).
export type DropTarget = { kind: "category"; id: number } | { kind: "none" } | { kind: "top" };

export interface Request {
  method: string;
  params: Record<string, unknown>;
}

// The ids a row drag carries: numbers only, each once, in their order.
export function readSoundIds(data: string): number[] {
  let v: unknown;
  try {
    v = JSON.parse(data);
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  const out: number[] = [];
  for (const x of v) if (typeof x === "number" && Number.isInteger(x) && !out.includes(x)) out.push(x);
  return out;
}

// Sounds dropped on a target: one sound is one "sounds.update", more go in
// one "sounds.update_many". "All sounds" is no category change at all.
export function soundDropRequest(ids: readonly number[], target: DropTarget): Request | null {
  if (ids.length === 0 || target.kind === "top") return null;
  const category_id = target.kind === "category" ? target.id : null;
  if (ids.length === 1) return { method: "sounds.update", params: { id: ids[0], category_id } };
  return { method: "sounds.update_many", params: { ids: [...ids], category_id } };
}

// A category dropped on a target: under another category (itself too — the
// core refuses that in its own words) or back to the top. A drop on the
// uncategorised entry means nothing for a category.
export function categoryDropRequest(id: number, target: DropTarget): Request | null {
  if (target.kind === "none") return null;
  return {
    method: "categories.parent",
    params: { id, parent_id: target.kind === "category" ? target.id : null },
  };
}

// The parents a category's menu offers, in the tree's order: every other
// category but its present parent. Those the core would refuse stay offered,
// so the user reads why.
export function parentChoices(cat: Category, tree: readonly { cat: Category }[]): Category[] {
  return tree.map((r) => r.cat).filter((c) => c.id !== cat.id && c.id !== cat.parent_id);
}
