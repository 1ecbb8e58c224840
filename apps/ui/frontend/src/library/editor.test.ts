import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import { findDuplicates, mergeGroups } from "./duplicates";
import {
  afterApply,
  afterNothingToMove,
  afterTrim,
  afterUndoRedo,
  clampSelection,
  clock,
  exportName,
  exportParams,
  isNeutral,
  keepRanges,
  kEffectControls,
  kNeutralEffects,
  openState,
  selectionFromDrag,
  setEffect,
} from "./editorModel";
import type { Sound } from "./model";

describe("the editor's selection", () => {
  it.each([
    // from, to, width, duration → selection
    [100, 300, 1000, 10_000, { start: 1000, end: 3000 }],
    [300, 100, 1000, 10_000, { start: 1000, end: 3000 }],
    [-50, 2000, 1000, 10_000, { start: 0, end: 10_000 }],
    [500, 500.4, 1000, 10_000, null],
    [0, 10, 0, 10_000, null],
    [0, 10, 100, 0, null],
  ])("a drag from %d to %d over %d px of %d ms", (from, to, w, d, want) => {
    expect(selectionFromDrag(from, to, w, d)).toEqual(want);
  });

  it.each([
    [
      { start: 4000, end: 1000 },
      { start: 1000, end: 4000 },
    ],
    [
      { start: -5, end: 99_999 },
      { start: 0, end: 5000 },
    ],
    [{ start: 2000, end: 2000 }, null],
    [{ start: 6000, end: 7000 }, null],
  ])("typed %j on a 5 s sound", (span, want) => {
    expect(clampSelection(span, 5000)).toEqual(want);
  });

  it.each([
    [{ start: 1000, end: 2000 }, false, [[1000, 2000]]],
    [
      { start: 1000, end: 2000 },
      true,
      [
        [0, 1000],
        [2000, 5000],
      ],
    ],
    [{ start: 0, end: 2000 }, true, [[2000, 5000]]],
    [{ start: 3000, end: 5000 }, true, [[0, 3000]]],
    [{ start: 0, end: 5000 }, true, []],
  ])("keep ranges of %j (cut %s)", (sel, cut, want) => {
    expect(keepRanges(sel, 5000, cut)).toEqual(want);
  });
});

describe("the editor's undo and redo counts", () => {
  const edited = setEffect(openState(5000), "gain", -6);

  it.each([
    // mode, layered → undo, redo, controls back to neutral
    ["overwrite", false, 1, 0, true],
    ["overwrite", true, 1, 0, true],
    ["new_file", false, 0, 2, true],
    ["new_file", true, 1, 0, true],
    ["new_sound", false, 0, 2, false],
    ["new_sound", true, 0, 2, false],
  ] as const)("an effect application in %s mode (layered %s)", (mode, layered, undo, redo, neutral) => {
    const before = { ...edited, undo: 0, redo: 2 };
    const after = afterApply(before, mode, layered);
    expect([after.undo, after.redo]).toEqual([undo, redo]);
    expect(isNeutral(after.effects)).toBe(neutral);
  });

  it("takes the counts and the length from the core's answer and drops the selection", () => {
    const s = { ...openState(5000), selection: { start: 1, end: 2 }, undo: 3 };
    expect(afterUndoRedo(s, { undo: 2, redo: 1, sound: { duration_ms: 4200 } })).toMatchObject({
      undo: 2,
      redo: 1,
      durationMs: 4200,
      selection: null,
    });
    // Refused for want of a step: the history this window counted is gone.
    expect(afterNothingToMove({ ...s, undo: 3, redo: 1 })).toMatchObject({ undo: 0, redo: 0 });
    // A trim keeps the counts (it makes no step) but not the selection.
    expect(afterTrim(s, 1000)).toMatchObject({ undo: 3, durationMs: 1000, selection: null });
  });

  it("opens neutral, and every control starts inside its own range", () => {
    expect(isNeutral(openState(1).effects)).toBe(true);
    expect(isNeutral({ ...kNeutralEffects, reverse: true })).toBe(false);
    for (const c of kEffectControls) {
      const v = kNeutralEffects[c.key];
      expect(v, c.key).toBeGreaterThanOrEqual(c.min);
      expect(v, c.key).toBeLessThanOrEqual(c.max);
    }
    // Every member but reverse has a control; reverse has its switch.
    expect(kEffectControls.map((c) => c.key).sort()).toEqual(
      Object.keys(kNeutralEffects)
        .filter((k) => k !== "reverse")
        .sort(),
    );
  });
});

describe("the editor's export and clock", () => {
  it.each([
    ["Zil", "mp3", "Zil.mp3"],
    ["a.b", "ogg", "a.b.ogg"],
    ["AC/DC  ", "flac", "AC-DC.flac"],
    ["  ", "wav", "ses.wav"],
    ["..", "m4a", "ses.m4a"],
  ] as const)("%j as %s", (name, format, want) => {
    expect(exportName(name, format)).toBe(want);
  });

  it("sends a bit rate only for the lossy formats", () => {
    expect(exportParams(4, "/x.mp3", "mp3", 128)).toEqual({ sound_id: 4, dest: "/x.mp3", format: "mp3", kbps: 128 });
    expect(exportParams(4, "/x.flac", "flac", 128)).toEqual({ sound_id: 4, dest: "/x.flac", format: "flac" });
  });

  it.each([
    [0, "0:00.0"],
    [1049, "0:01.0"],
    [61_250, "1:01.3"],
    [600_000, "10:00.0"],
  ])("%d ms reads %s", (ms, want) => {
    expect(clock(ms)).toBe(want);
  });
});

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

describe("the duplicates finder", () => {
  it("groups one stored file, then one name and length, each sound once", () => {
    const sounds = [
      sound(1, "Zil", { path: "/s/zil.wav" }),
      sound(2, "Zil kopya", { path: "/s/zil.wav", play_count: 9 }),
      sound(3, "IŞIK", { duration_ms: 3000 }),
      sound(4, "ışık ", { duration_ms: 3040 }),
      sound(5, "Işık", { duration_ms: 3200 }),
      // The same name as a file group's member does not pull it in again.
      sound(6, "Zil", { duration_ms: 1000 }),
      sound(7, "Gong"),
    ];
    expect(findDuplicates(sounds)).toEqual([
      { why: "nameLength", ids: [3, 4] },
      { why: "file", ids: [2, 1] },
    ]);
  });

  it("chains no lengths: each run is measured from its first", () => {
    const sounds = [0, 40, 80, 120].map((d, i) => sound(i + 1, "Davul", { duration_ms: 1000 + d }));
    expect(findDuplicates(sounds).map((g) => g.ids)).toEqual([
      [1, 2],
      [3, 4],
    ]);
  });

  it("merges into the chosen keeper, the first where none was chosen", () => {
    const groups = [
      { why: "file" as const, ids: [2, 1] },
      { why: "nameLength" as const, ids: [3, 4, 5] },
    ];
    expect(mergeGroups(groups, new Map([[1, 5]]))).toEqual([
      { keep: 2, others: [1] },
      { keep: 5, others: [3, 4] },
    ]);
  });

  it("says the merge's counts in each language", () => {
    expect(makeT("tr", "linux")("dup.merged", { n: 1, skipped: 0 })).toBe("1 ses birleştirildi, 0 atlandı");
    expect(makeT("en", "linux")("dup.merged", { n: 1, skipped: 2 })).toBe("1 sound merged, 2 skipped");
    expect(makeT("en", "linux")("dup.merged", { n: 1200, skipped: 0 })).toBe("1,200 sounds merged, 0 skipped");
  });
});
