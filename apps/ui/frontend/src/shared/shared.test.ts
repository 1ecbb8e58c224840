import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import { categoryColorName, categoryTree, directChildren, withDescendants } from "./categories";
import { durationText, keyCaps, relativeTime } from "./format";
import { sameValue } from "./same";
import { matchScore, normaliseSearch, transcriptSnippet } from "./search";
import { rowTops, scrollToRow, visibleRows, visibleRowsBy } from "./virtual";

const tTr = makeT("tr", "windows");
const tEn = makeT("en", "windows");

describe("match score", () => {
  it.each([
    ["isik", "isik lambasi", null, null, 2],
    ["efekt", "kapi", "efekt", null, 2],
    ["merhaba", "kapi", "efekt", "merhaba dunya", 1],
    ["yok", "kapi", "efekt", "merhaba", 0],
    ["", "kapi", null, null, 2],
    ["kap", "kapi", null, "kapi", 2],
  ])("%j in %j / %j / %j", (q, name, cat, transcript, want) => {
    expect(matchScore(q, name, cat, transcript)).toBe(want);
  });
});

describe("transcript snippet", () => {
  const long = "Bugün hava çok güzel, dışarı çıkıp biraz yürüyüş yapalım ve sonra eve dönelim diye düşündük.";
  it("keeps 26 characters either side with ellipses", () => {
    const s = transcriptSnippet(long, normaliseSearch("YURUYUS"))!;
    expect(s.hit).toBe("yürüyüş");
    expect(s.before).toBe("…" + long.slice(long.indexOf("yürüyüş") - 26, long.indexOf("yürüyüş")));
    expect(Array.from(s.before).length).toBe(27);
    expect(s.after.endsWith("…")).toBe(true);
    expect(Array.from(s.after).length).toBe(27);
  });
  it("cuts nothing near the edges", () => {
    expect(transcriptSnippet("Işık yandı", "isik")).toEqual({ before: "", hit: "Işık", after: " yandı" });
    expect(transcriptSnippet("kısa metin", "yok")).toBeNull();
  });
  it("maps the hit back through characters whose fold changes length", () => {
    // Hangul syllables decompose into several letters; the hit after them
    // must still line up with the original text.
    const s = transcriptSnippet("한국어 ve Işık yandı", "isik")!;
    expect(s.hit).toBe("Işık");
    expect(s.before).toBe("한국어 ve ");
  });
});

describe("duration text", () => {
  it.each([
    [0, "0,0 sn", "0.0 s"],
    [1234, "1,2 sn", "1.2 s"],
    [9940, "9,9 sn", "9.9 s"],
    [9960, "10 sn", "10 s"],
    [12_400, "12 sn", "12 s"],
    [59_400, "59 sn", "59 s"],
    [59_600, "1:00", "1:00"],
    [65_000, "1:05", "1:05"],
    [3_723_000, "62:03", "62:03"],
  ])("%d ms", (ms, wantTr, wantEn) => {
    expect(durationText(ms, tTr, "tr")).toBe(wantTr);
    expect(durationText(ms, tEn, "en")).toBe(wantEn);
  });
});

describe("relative time", () => {
  const now = 10_000_000_000;
  it.each([
    [1000, "az önce"],
    [30_000, "30 sn önce"],
    [5 * 60_000, "5 dk önce"],
    [3 * 3_600_000, "3 sa önce"],
    [2 * 86_400_000, "2 gün önce"],
    [65 * 86_400_000, "2 ay önce"],
    [800 * 86_400_000, "2 yıl önce"],
  ])("%d ms ago", (ago, want) => {
    expect(relativeTime(now - ago, now, tTr)).toBe(want);
  });
});

describe("key caps", () => {
  it.each([
    ["Ctrl+Shift+K", ["Ctrl", "Shift", "K"], null],
    ["Numpad5", ["Num 5"], null],
    ["Alt+NumpadAdd", ["Alt", "Num +"], null],
    ["NumpadDivide", ["Num /"], null],
    ["Up", ["↑"], null],
    ["Ctrl+Left", ["Ctrl", "←"], null],
    ["Mouse4", ["Fare 4"], ["Mouse 4"]],
    ["Shift+Mouse3", ["Shift", "Fare 3"], ["Shift", "Mouse 3"]],
    ["F12", ["F12"], null],
    ["", [], null],
  ])("%s", (hotkey, wantTr, wantEn) => {
    expect(keyCaps(hotkey, tTr)).toEqual(wantTr);
    expect(keyCaps(hotkey, tEn)).toEqual(wantEn ?? wantTr);
  });
});

describe("categories", () => {
  const cats = [
    { id: 1, name: "Efekt", color: null, parent_id: null },
    { id: 2, name: "Kapılar", color: "ocean", parent_id: 1 },
    { id: 3, name: "Müzik", color: "pink", parent_id: null },
    { id: 4, name: "Zil", color: null, parent_id: 2 },
    { id: 5, name: "Yetim", color: null, parent_id: 99 },
    { id: 6, name: "Alt", color: null, parent_id: 1 },
  ];
  it("colours: own palette colour, else one of five by id", () => {
    expect(cats.map(categoryColorName)).toEqual(["indigo", "ocean", "plum", "sand", "teal", "indigo"]);
  });
  it("tree order: parents before children, depth first, siblings in list order", () => {
    expect(categoryTree(cats).map((r) => [r.cat.id, r.depth])).toEqual([
      [1, 0],
      [2, 1],
      [4, 2],
      [6, 1],
      [3, 0],
      [5, 0],
    ]);
  });
  it("direct children and descendants", () => {
    const kids = directChildren(cats);
    expect(kids.get(1)).toEqual([2, 6]);
    expect(kids.get(2)).toEqual([4]);
    expect(kids.has(99)).toBe(false);
    expect([...withDescendants(1, kids)].sort()).toEqual([1, 2, 4, 6]);
  });
  it("a cycle still lists every category once", () => {
    const loop = [
      { id: 1, name: "a", color: null, parent_id: 2 },
      { id: 2, name: "b", color: null, parent_id: 1 },
    ];
    expect(
      categoryTree(loop)
        .map((r) => r.cat.id)
        .sort(),
    ).toEqual([1, 2]);
    expect([...withDescendants(1, directChildren(loop))].sort()).toEqual([1, 2]);
  });
});

describe("row virtualisation", () => {
  it.each([
    [0, 360, 36, 1000, { first: 0, end: 18 }],
    [3600, 360, 36, 1000, { first: 92, end: 118 }],
    [35_900, 360, 36, 1000, { first: 989, end: 1000 }],
    [0, 360, 36, 5, { first: 0, end: 5 }],
    [0, 360, 36, 0, { first: 0, end: 0 }],
  ])("scroll %d, view %d", (top, view, h, n, want) => {
    const w = visibleRows(top, view, h, n);
    expect(w).toEqual(want);
    expect(w.end - w.first).toBeLessThanOrEqual(Math.ceil(view / h) + 1 + 16);
  });
  it("keeps a row in view", () => {
    expect(scrollToRow(5, 0, 360, 36)).toBe(0);
    expect(scrollToRow(20, 0, 360, 36)).toBe(21 * 36 - 360);
    expect(scrollToRow(2, 500, 360, 36)).toBe(72);
  });
});

describe("row virtualisation by measured heights", () => {
  // Ten rows of 46 px, the fourth measured at 146.
  const tops = rowTops(10, (i) => (i === 3 ? 146 : undefined), 46);
  it("lays rows out at their heights", () => {
    expect(tops.slice(0, 6)).toEqual([0, 46, 92, 138, 284, 330]);
    expect(tops[10]).toBe(9 * 46 + 146);
  });
  it.each([
    // scroll, view, overscan, window
    [0, 50, 0, { first: 0, end: 2 }],
    [140, 100, 0, { first: 3, end: 4 }],
    [284, 1, 0, { first: 4, end: 5 }],
    [283, 1, 1, { first: 2, end: 5 }],
    [-300, 400, 0, { first: 0, end: 3 }],
    [-500, 400, 2, { first: 0, end: 2 }],
    [5000, 400, 2, { first: 8, end: 10 }],
    [0, 10_000, 8, { first: 0, end: 10 }],
  ])("scroll %d, view %d, overscan %d", (top, view, over, want) =>
    expect(visibleRowsBy(top, view, tops, over)).toEqual(want),
  );
  it("an empty list renders nothing", () =>
    expect(
      visibleRowsBy(
        0,
        500,
        rowTops(0, () => undefined, 46),
      ),
    ).toEqual({ first: 0, end: 0 }));
});

describe("same value", () => {
  it.each([
    [{ a: 1, b: { c: [1, 2], d: "x" } }, { b: { d: "x", c: [1, 2] }, a: 1 }, true],
    [{ a: 1, b: 2 }, { a: 1 }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: [1, 2] }, { a: [2, 1] }, false],
    [{ a: [1] }, { a: { 0: 1 } }, false],
    [{ a: null }, { a: 0 }, false],
    [0.20000000298023224, 0.2, false],
    ["ai", "ai", true],
    [null, null, true],
  ])("%j and %j: %s", (a, b, want) => {
    expect(sameValue(a, b)).toBe(want);
    expect(sameValue(b, a)).toBe(want);
  });
});
