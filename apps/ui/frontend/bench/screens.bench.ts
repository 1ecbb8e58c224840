// The settings search per keystroke over every row text of the ten groups,
// against a plain `includes` loop over the same folded texts; and the
// shortcuts screen's derived sets for 10,000 sounds, against one pass that
// only copies the rows.

import { bench, describe } from "vitest";

import { kGroupIds, searchHits, type SearchItem } from "../src/settings/model";
import { buildRows, derive } from "../src/shortcuts/derive";
import { fold, makeT, tr } from "../src/texts";

const t = makeT("tr", "linux");
// Every label key of the panel with its hint, spread over the groups.
const labels = Object.keys(tr).filter(
  (k) => /^(set|cfg|stt|perf|rec|trash|lx)\./.test(k) && !k.endsWith("Hint") && !k.endsWith(".hint"),
);
const items: SearchItem[] = labels.map((k, i) => ({
  group: kGroupIds[i % kGroupIds.length]!,
  id: k,
  label: t(k),
  hint: tr[`${k}Hint`] ?? tr[`${k}.hint`],
}));
const title = (g: string) => t(`set.group.${g}`);
const folded = items.map((i) => fold([i.label, i.hint ?? "", title(i.group)].join(" ")));
const keystrokes = ["m", "mi", "mik", "mikr", "mikro", "mikrof", "mikrofo", "mikrofon"];

describe(`settings search, per keystroke over ${items.length} rows`, () => {
  let k = 0;
  bench("settings search (fold of label, hint and group title)", () => {
    searchHits(items, title, keystrokes[k++ % keystrokes.length]!);
  });
  let j = 0;
  bench("reference: plain includes loop over folded texts", () => {
    const q = fold(keystrokes[j++ % keystrokes.length]!);
    const out: number[] = [];
    for (let i = 0; i < folded.length; ++i) if (folded[i]!.includes(q)) out.push(i);
  });
});

const mods = ["Ctrl", "Shift", "Alt", "Ctrl+Shift", "Ctrl+Alt"];
const sounds = Array.from({ length: 10_000 }, (_, i) => ({
  id: i + 1,
  name: `Ses ${i}`,
  hotkey: `${mods[i % mods.length]}+${["F1", "A", "Numpad5", "Delete", "K", "Mouse4"][i % 6]}${i % 7 === 0 ? "" : ""}`,
  category_id: null,
}));
const rows = buildRows(t, {}, sounds);

describe("shortcuts screen, derived sets per change with 10,000 sounds", () => {
  bench("clashes, key ids and reach", () => {
    derive(rows, "60");
  });
  bench("reference: one pass copying the rows", () => {
    const out = [];
    for (const r of rows) out.push({ ...r });
  });
});
