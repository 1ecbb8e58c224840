// Category colours, the tree order of the category list and the sets of
// direct children.

export interface Category {
  id: number;
  name: string;
  color: string | null;
  parent_id: number | null;
}

// The palette a category's colour is chosen from, as CSS colours.
export const kPalette: Readonly<Record<string, string>> = {
  sand: "#c9a66b",
  moss: "#7d9a4f",
  teal: "#2a9d8f",
  plum: "#8e4f8a",
  rose: "#d36a85",
  indigo: "#5661b3",
  coral: "#e07a5f",
  brick: "#b5523b",
  olive: "#8a8a3c",
  ocean: "#2f7fb5",
  grape: "#6b4fa0",
  slate: "#64748b",
};

const kFallback = ["teal", "indigo", "olive", "plum", "sand"] as const;

// The category's own palette colour, else one of five chosen by its id.
export function categoryColorName(cat: Pick<Category, "id" | "color">): string {
  if (cat.color !== null && Object.prototype.hasOwnProperty.call(kPalette, cat.color)) return cat.color;
  const i = ((cat.id % kFallback.length) + kFallback.length) % kFallback.length;
  return kFallback[i]!;
}

export function categoryColor(cat: Pick<Category, "id" | "color">): string {
  return kPalette[categoryColorName(cat)]!;
}

export interface TreeRow {
  cat: Category;
  depth: number;
}

// Direct children of every category, in list order. A category whose parent
// is not in the list counts as a top-level one.
export function directChildren(cats: readonly Category[]): Map<number, number[]> {
  const ids = new Set(cats.map((c) => c.id));
  const out = new Map<number, number[]>();
  for (const c of cats) {
    if (c.parent_id === null || !ids.has(c.parent_id) || c.parent_id === c.id) continue;
    const list = out.get(c.parent_id) ?? [];
    list.push(c.id);
    out.set(c.parent_id, list);
  }
  return out;
}

// Parents first, each followed by its children (depth first), keeping the
// core's order among siblings. A cycle (which the core refuses to make) is
// broken where it is found, so every category appears exactly once.
export function categoryTree(cats: readonly Category[]): TreeRow[] {
  const byId = new Map(cats.map((c) => [c.id, c]));
  const kids = directChildren(cats);
  const out: TreeRow[] = [];
  const seen = new Set<number>();
  const walk = (c: Category, depth: number) => {
    if (seen.has(c.id)) return;
    seen.add(c.id);
    out.push({ cat: c, depth });
    for (const k of kids.get(c.id) ?? []) walk(byId.get(k)!, depth + 1);
  };
  for (const c of cats) {
    if (c.parent_id === null || !byId.has(c.parent_id) || c.parent_id === c.id) walk(c, 0);
  }
  for (const c of cats) walk(c, 0);
  return out;
}

// The category and all its descendants.
export function withDescendants(id: number, kids: ReadonlyMap<number, readonly number[]>): Set<number> {
  const out = new Set<number>();
  const stack = [id];
  while (stack.length > 0) {
    const cur = stack.pop()!;
    if (out.has(cur)) continue;
    out.add(cur);
    for (const k of kids.get(cur) ?? []) stack.push(k);
  }
  return out;
}
