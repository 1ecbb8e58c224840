// Time per keystroke of the library search over 10,000 names, against a
// plain `includes` loop over the same (already folded) names.

import { bench, describe } from "vitest";

import { buildLibrary, type Sound, visibleSounds } from "../src/library/model";
import { fold } from "../src/texts";

const words = [
  "Işık",
  "Kapı",
  "Alkış",
  "Gol",
  "Zil",
  "Davul",
  "Şimşek",
  "Öksürük",
  "Gülme",
  "Çığlık",
  "Müzik",
  "Efekt",
];
const sounds: Sound[] = Array.from({ length: 10_000 }, (_, i) => ({
  id: i + 1,
  name: `${words[i % words.length]} ${words[(i * 7) % words.length]} ${i}`,
  path: `/tmp/x/${i}.wav`,
  duration_ms: 1000 + (i % 5000),
  category_id: i % 3 === 0 ? (i % 4) + 1 : null,
  hotkey: null,
  missing: false,
}));
const cats = [1, 2, 3, 4].map((id) => ({ id, name: words[id]!, color: null, parent_id: null }));
const lib = buildLibrary(sounds, cats);
const folded = sounds.map((s) => fold(s.name));
// A user typing "şimşek" one letter at a time.
const keystrokes = ["ş", "şi", "şim", "şims", "şimşe", "şimşek"];

describe("search, per keystroke over 10,000 names", () => {
  let k = 0;
  bench("library search (fold, name and category match)", () => {
    visibleSounds(lib, { kind: "all" }, keystrokes[k++ % keystrokes.length]!);
  });
  let j = 0;
  bench("reference: plain includes loop", () => {
    const q = fold(keystrokes[j++ % keystrokes.length]!);
    const out: number[] = [];
    for (let i = 0; i < folded.length; ++i) if (folded[i]!.includes(q)) out.push(i);
  });
});
