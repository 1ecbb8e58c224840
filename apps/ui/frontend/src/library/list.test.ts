import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import { batches, importInBatches, kImportBatch } from "./importer";
import { buildLibrary, rankByMatch, rowSnippet, type Sound, visibleSounds } from "./model";
import { clickSelect, kNoSelection, pruneSelection, selectAll, selectedInOrder } from "./selection";
import { kSortStorageKey, nextSort, readSort, sortRows, writeSort, type SortState } from "./sort";

function sound(id: number, name: string, more: Partial<Sound> = {}): Sound {
  return {
    id,
    name,
    path: `/s/${id}.wav`,
    duration_ms: 1000,
    category_id: null,
    hotkey: null,
    missing: false,
    ...more,
  };
}

const cats = [
  { id: 1, name: "Şarkılar", color: null, parent_id: null },
  { id: 2, name: "Çocuk", color: null, parent_id: null },
  { id: 3, name: "Ilık", color: null, parent_id: null },
];

function order(sounds: Sound[], s: SortState): string[] {
  const lib = buildLibrary(sounds, cats);
  return sortRows(lib, [...lib.sounds.keys()], s).map((i) => lib.sounds[i]!.name);
}

describe("list order", () => {
  // Turkish order: c < ç, g < ğ, ı < i, o < ö, s < ş, u < ü; numbers by value.
  const names = ["şişe", "su", "çay", "cam", "ıslak", "iğne", "İpek", "ördek", "oda", "ses 10", "ses 2", "Zil"];
  it("sorts names by Turkish collation, and reverses on a second click", () => {
    const sounds = names.map((n, i) => sound(i + 1, n));
    const asc = order(sounds, { key: "name", desc: false });
    expect(asc).toEqual([
      "cam",
      "çay",
      "ıslak",
      "iğne",
      "İpek",
      "oda",
      "ördek",
      "ses 2",
      "ses 10",
      "su",
      "şişe",
      "Zil",
    ]);
    expect(order(sounds, nextSort({ key: "name", desc: false }, "name"))).toEqual([...asc].reverse());
  });

  it.each([
    // Numbers; equal values fall back to the name; never played / no date last.
    ["duration", false, ["b", "a", "c", "d"]],
    ["duration", true, ["d", "c", "a", "b"]],
    ["play_count", true, ["c", "a", "b", "d"]],
    ["last_played", false, ["b", "c", "a", "d"]],
    ["last_played", true, ["a", "c", "b", "d"]],
    ["added", true, ["d", "b", "c", "a"]],
    // Category by its name (Çocuk < Ilık < Şarkılar); no category last either way.
    ["category", false, ["c", "b", "a", "d"]],
    ["category", true, ["a", "b", "c", "d"]],
  ] as const)("sorts by %s (desc %s)", (key, desc, want) => {
    const sounds = [
      sound(1, "a", { duration_ms: 2000, play_count: 3, last_played_ms: 300, added_ms: 10, category_id: 1 }),
      sound(2, "b", { duration_ms: 500, play_count: 1, last_played_ms: 100, added_ms: 30, category_id: 3 }),
      sound(3, "c", { duration_ms: 3000, play_count: 9, last_played_ms: 200, added_ms: 20, category_id: 2 }),
      sound(4, "d", { duration_ms: 4000, play_count: 0, last_played_ms: null, added_ms: 40, category_id: null }),
    ];
    expect(order(sounds, { key, desc })).toEqual(want);
  });

  it("keeps the choice in local storage and falls back on a damaged value", () => {
    const m = new Map<string, string>();
    const store = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
    expect(readSort(store)).toEqual({ key: "name", desc: false });
    writeSort(store, { key: "play_count", desc: true });
    expect(m.has(kSortStorageKey)).toBe(true);
    expect(readSort(store)).toEqual({ key: "play_count", desc: true });
    m.set(kSortStorageKey, "{not json");
    expect(readSort(store)).toEqual({ key: "name", desc: false });
    m.set(kSortStorageKey, JSON.stringify({ key: "colour", desc: true }));
    expect(readSort(store)).toEqual({ key: "name", desc: false });
    expect(nextSort({ key: "name", desc: true }, "added")).toEqual({ key: "added", desc: false });
  });
});

describe("search with transcripts", () => {
  const sounds = [
    sound(1, "Kapı", { transcript: "Biri kapıyı çaldı, sonra IŞIK söndü", category_id: 2 }),
    sound(2, "ışık yandı", { transcript: null }),
    sound(3, "Zil", { transcript: "uzun bir konuşmanın ortasında ışıklar kapandı ve herkes sustu" }),
    sound(4, "Alkış", { transcript: "", category_id: 3 }),
    sound(5, "Ayak sesi", { transcript: "kimse yok" }),
  ];
  const lib = buildLibrary(sounds, cats);
  const names = (rows: number[]) => rows.map((i) => lib.sounds[i]!.name);
  const shown = (q: string, desc = false) =>
    names(rankByMatch(lib, sortRows(lib, visibleSounds(lib, { kind: "all" }, q), { key: "name", desc }), q));

  it.each([
    // The name first, then the words heard, each group in the sorted order.
    ["IŞIK", false, ["ışık yandı", "Kapı", "Zil"]],
    ["isik", true, ["ışık yandı", "Zil", "Kapı"]],
    // A category's name counts as the name does.
    ["ılık", false, ["Alkış"]],
    ["çocuk", false, ["Kapı"]],
    ["kimse", false, ["Ayak sesi"]],
    ["yok yok", false, []],
    ["", false, ["Alkış", "Ayak sesi", "ışık yandı", "Kapı", "Zil"]],
  ] as const)("%j (desc %s)", (q, desc, want) => {
    expect(shown(q, desc)).toEqual(want);
  });

  it("shows the words heard around the hit only where the transcript alone matched", () => {
    expect(rowSnippet(lib, 0, "isik")).toEqual({ before: "Biri kapıyı çaldı, sonra ", hit: "IŞIK", after: " söndü" });
    // Cut to 26 characters either side, with an ellipsis where it was cut.
    expect(rowSnippet(lib, 2, "ışık")).toEqual({
      before: "… bir konuşmanın ortasında ",
      hit: "ışık",
      after: "lar kapandı ve herkes sust…",
    });
    // The name holds it: no snippet; no query, no transcript: none either.
    expect(rowSnippet(lib, 1, "isik")).toBeNull();
    expect(rowSnippet(lib, 0, "kapi")).toBeNull();
    expect(rowSnippet(lib, 0, "")).toBeNull();
    expect(rowSnippet(lib, 3, "alk")).toBeNull();
  });
});

describe("selection", () => {
  const ids = [10, 20, 30, 40, 50];
  const plain = { ctrl: false, shift: false };
  const ctrl = { ctrl: true, shift: false };
  const shift = { ctrl: false, shift: true };
  const both = { ctrl: true, shift: true };
  const pick = (steps: [number, typeof plain][]) =>
    steps.reduce((sel, [id, mods]) => clickSelect(sel, ids, id, mods), kNoSelection);

  it.each([
    [
      "a click picks one",
      [
        [20, plain],
        [40, plain],
      ],
      [40],
    ],
    [
      "Ctrl-click adds and removes",
      [
        [20, plain],
        [40, ctrl],
        [50, ctrl],
        [20, ctrl],
      ],
      [40, 50],
    ],
    [
      "Shift-click picks the run from the anchor",
      [
        [40, plain],
        [20, shift],
      ],
      [20, 30, 40],
    ],
    [
      "a second Shift-click moves the run's end, not its start",
      [
        [20, plain],
        [50, shift],
        [30, shift],
      ],
      [20, 30],
    ],
    [
      "Ctrl-Shift adds the run to the picks",
      [
        [10, plain],
        [30, ctrl],
        [50, both],
      ],
      [10, 30, 40, 50],
    ],
    ["Shift without an anchor picks one", [[30, shift]], [30]],
  ] as const)("%s", (_, steps, want) => {
    expect(selectedInOrder(pick(steps as unknown as [number, typeof plain][]), ids)).toEqual(want);
  });

  it("Ctrl+A picks what is shown, and picks that leave the list drop out", () => {
    const all = selectAll(ids);
    expect(selectedInOrder(all, ids)).toEqual(ids);
    const pruned = pruneSelection(all, [10, 30]);
    expect([...pruned.ids]).toEqual([10, 30]);
    expect(pruneSelection(pruned, [10, 30, 99])).toBe(pruned);
    expect(pruneSelection(pick([[20, plain]]), [10]).anchor).toBeNull();
  });
});

describe("bulk import", () => {
  it("sends 50 paths per batch, counts new, known and refused files, and goes on after a failed batch", async () => {
    const paths = Array.from({ length: 123 }, (_, i) => `/in/${i}.wav`);
    expect(batches(paths).map((b) => b.length)).toEqual([kImportBatch, kImportBatch, 23]);
    const sent: number[] = [];
    const progress: string[] = [];
    const sum = await importInBatches(
      async (part) => {
        sent.push(part.length);
        if (sent.length === 2) throw new Error("bağlantı koptu");
        return {
          added: part.filter((p) => !p.endsWith("7.wav")).map((p) => ({ id: Number(p.match(/\d+/)![0]), name: p })),
          errors: part.filter((p) => p.endsWith("7.wav")).map((path) => ({ path, error: "desteklenmeyen" })),
        };
      },
      paths,
      new Set([0, 1]),
      (done, total) => progress.push(`${done}/${total}`),
      (e) => (e as Error).message,
    );
    expect(sent).toEqual([50, 50, 23]);
    expect(progress).toEqual(["1/3", "2/3", "3/3"]);
    expect(sum.already.map((s) => s.id)).toEqual([0, 1]);
    // First batch: 0–49 less 7, 17, 27, 37, 47 and the two known; last: 100–122 less 107, 117.
    expect(sum.added).toBe(45 - 2 + 21);
    expect(sum.refused.filter((r) => r.error === "bağlantı koptu")).toHaveLength(50);
    expect(sum.refused.filter((r) => r.error === "desteklenmeyen")).toHaveLength(7);
  });

  it.each([
    ["tr", 2000, 3, "2.000 ses eklendi, 3 reddedildi: x"],
    ["en", 2000, 3, "2,000 sounds added, 3 refused: x"],
    ["en", 1, 1, "1 sound added, 1 refused: x"],
    ["tr", 1, 1, "1 ses eklendi, 1 reddedildi: x"],
    ["en", 0, 1200, "0 sounds added, 1,200 refused: x"],
  ] as const)("summary in %s: %d added, %d refused", (lang, n, f, want) => {
    expect(makeT(lang, "linux")("lib.addedRefused", { n, f, list: "x" })).toBe(want);
  });

  it.each([
    ["tr", 1, "1 ses seçildi"],
    ["en", 1, "1 sound selected"],
    ["en", 1500, "1,500 sounds selected"],
    ["tr", 1500, "1.500 ses seçildi"],
  ] as const)("bulk count in %s: %d", (lang, n, want) => {
    expect(makeT(lang, "linux")("lib.bulk.count", { n })).toBe(want);
  });
});
