// The rows the user has picked: plain click picks one, Ctrl-click toggles
// one, Shift-click picks the run from the anchor (added to the rest with
// Ctrl), Ctrl+A picks every row shown. Held as sound ids so a reload or a
// new order keeps the picks on their sounds.

export interface Selection {
  ids: ReadonlySet<number>;
  anchor: number | null;
}

export const kNoSelection: Selection = { ids: new Set(), anchor: null };

export interface ClickMods {
  ctrl: boolean;
  shift: boolean;
}

// `order` is the ids in the order the list shows them.
export function clickSelect(sel: Selection, order: readonly number[], id: number, mods: ClickMods): Selection {
  if (mods.shift && sel.anchor !== null) {
    const from = order.indexOf(sel.anchor);
    const to = order.indexOf(id);
    if (from >= 0 && to >= 0) {
      const run = order.slice(Math.min(from, to), Math.max(from, to) + 1);
      const ids = new Set(mods.ctrl ? sel.ids : []);
      for (const r of run) ids.add(r);
      return { ids, anchor: sel.anchor };
    }
  }
  if (mods.ctrl) {
    const ids = new Set(sel.ids);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    return { ids, anchor: id };
  }
  return { ids: new Set([id]), anchor: id };
}

export function selectAll(order: readonly number[]): Selection {
  return { ids: new Set(order), anchor: order[0] ?? null };
}

// Drops picks that are no longer shown (removed, filtered out); the same
// object comes back when nothing changed, so React keeps its state.
export function pruneSelection(sel: Selection, shown: readonly number[]): Selection {
  if (sel.ids.size === 0) return sel;
  const present = new Set(shown);
  let gone = false;
  for (const id of sel.ids) if (!present.has(id)) gone = true;
  if (!gone && (sel.anchor === null || present.has(sel.anchor))) return sel;
  const ids = new Set([...sel.ids].filter((id) => present.has(id)));
  return { ids, anchor: sel.anchor !== null && present.has(sel.anchor) ? sel.anchor : null };
}

// The picked ids in the list's order (what the bulk operations send).
export function selectedInOrder(sel: Selection, order: readonly number[]): number[] {
  return order.filter((id) => sel.ids.has(id));
}
