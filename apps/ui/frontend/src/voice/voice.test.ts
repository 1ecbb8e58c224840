import { describe, expect, it } from "vitest";

import { en, makeT, tr } from "../texts";
import { voiceEn, voiceTr } from "./texts";
import {
  aiSemis,
  fromPosition,
  frequency,
  home,
  type KnobSpec,
  noiseGrade,
  noteName,
  percent,
  position,
  randomId,
  snap,
  snrGrade,
  speechGrade,
  stepBy,
} from "./format";
import { kEffectKnobs, kModules, moduleActive } from "./knobs";
import { buildVoices, readAiCatalog, readCatalog, readVoice, SerialSaver, shrinkRepair } from "./model";

describe("value texts", () => {
  it.each([
    [220, "A3"],
    [440, "A4"],
    [261.63, "C4"],
    [55, "A1"],
  ])("note of %d Hz is %s", (hz, want) => expect(noteName(hz)).toBe(want));

  it.each([
    [80, "80 Hz"],
    [999.4, "999 Hz"],
    [1500, "1.5 kHz"],
    [12000, "12 kHz"],
  ])("frequency %d is %s", (hz, want) => expect(frequency(hz)).toBe(want));

  it("percent rounds", () => expect(percent(0.555)).toBe("56%"));

  it.each([
    ["tr", -3.5, "\u22123,5 ton"],
    ["en", -3.5, "\u22123,5 st"],
    ["en", 2, "+2,0 st"],
    ["tr", 0, "0,0 ton"],
  ] as const)("AI semitones %s %d", (lang, n, want) => expect(aiSemis(makeT(lang, "linux"), n)).toBe(want));
});

describe("knob arithmetic", () => {
  const lowcut: KnobSpec = { min: 40, max: 300, step: 5, reset: 80, offable: true };
  const pitch: KnobSpec = { min: -12, max: 12, step: 0.1, reset: 0, centred: true };

  it("snaps to the step from the minimum and clamps", () => {
    expect(snap(pitch, 0.14)).toBe(0.1);
    expect(snap(pitch, 99)).toBe(12);
    expect(snap({ min: 0.5, max: 12, step: 0.1, reset: 5.5 }, 5.549)).toBe(5.5);
    expect(snap(lowcut, -3)).toBe(0);
  });

  it("steps in and out of off", () => {
    expect(stepBy(lowcut, 40, -1)).toBe(0);
    expect(stepBy(lowcut, 0, 1)).toBe(40);
    expect(stepBy(lowcut, 0, -1)).toBe(0);
    expect(stepBy(lowcut, 80, 10)).toBe(130);
    expect(stepBy(lowcut, 295, 10)).toBe(300);
    expect(home(lowcut)).toBe(0);
    expect(home(pitch)).toBe(-12);
  });

  it("maps off-able values onto 0.06 … 1 and treats positions below 0.03 as off", () => {
    expect(position(lowcut, 0)).toBe(0);
    expect(position(lowcut, 40)).toBeCloseTo(0.06);
    expect(position(lowcut, 300)).toBe(1);
    expect(fromPosition(lowcut, 0.02)).toBe(0);
    expect(fromPosition(lowcut, 0.04)).toBe(40);
    expect(fromPosition(lowcut, 1)).toBe(300);
    expect(position(pitch, 0)).toBeCloseTo(0.5);
  });
});

describe("voice check grades", () => {
  it.each([
    [-62, "good"],
    [-50, "ok"],
    [-40, "bad"],
  ] as const)("noise %d is %s", (db, want) => expect(noiseGrade(db)).toBe(want));
  it.each([
    [-20, 0, "good"],
    [-30, 0, "ok"],
    [-40, 0, "bad"],
    [-20, 3, "bad"],
  ] as const)("speech %d clipped %d is %s", (db, clipped, want) => expect(speechGrade(db, clipped)).toBe(want));
  it.each([
    [40, "good"],
    [25, "ok"],
    [10, "bad"],
  ] as const)("snr %d is %s", (db, want) => expect(snrGrade(db)).toBe(want));
});

it("random ids are 12 lower-case hex digits", () => {
  const ids = new Set(Array.from({ length: 50 }, randomId));
  for (const id of ids) expect(id).toMatch(/^[0-9a-f]{12}$/);
  expect(ids.size).toBe(50);
});

describe("the voice list", () => {
  const catalog = readCatalog({
    presets: [
      { id: "robot", group: "fun", tint: "slate", glyph: "robot", params: { robot: 1 } },
      { id: "deep", group: "pitch", tint: "ocean", glyph: "wave-low", params: { pitch: -3 } },
    ],
    defaults: { robot: 0, pitch: 0 },
    clean_profiles: [],
    eq_freqs: [1, 2],
  });
  const ai = readAiCatalog({
    present: true,
    voices: [
      { name: "A", gender: "f" },
      { name: "B", gender: "m" },
      { name: "C", gender: "f" },
      { name: "D", gender: "x" },
    ],
  });

  it("orders AI, presets, own voices, with tints per gender and overrides", () => {
    const local = readVoice({
      voice: {
        overrides: { deep: { pitch: -5 } },
        ai: { "2": { pitch: 1 } },
        custom: [{ id: "abc", name: "Mine", tint: "moss", glyph: "star", params: {} }],
      },
    });
    const list = buildVoices(local, catalog, ai, (id) => `name:${id}`);
    expect(list.map((v) => v.id)).toEqual([
      "ai:0",
      "ai:1",
      "ai:2",
      "ai:3",
      "builtin:robot",
      "builtin:deep",
      "custom:abc",
    ]);
    expect(list.slice(0, 4).map((v) => [v.tint, v.glyph])).toEqual([
      ["rose", "female"],
      ["ocean", "male"],
      ["coral", "female"],
      ["teal", "natural"],
    ]);
    expect(list[2]!.edited).toBe(true);
    expect(list[5]!.params).toEqual({ pitch: -5 });
    expect(list[5]!.edited).toBe(true);
    expect(list[4]!.name).toBe("name:robot");
    expect(catalog.eq_freqs).toEqual([100, 350, 1200, 3500, 9000]);
  });

  it("leaves the AI voices out while the model is absent", () => {
    const list = buildVoices(
      readVoice({}),
      catalog,
      readAiCatalog({ present: false, voices: [{ name: "A" }] }),
      (id) => id,
    );
    expect(list.every((v) => v.kind !== "ai")).toBe(true);
  });
});

describe("the AI shrink repair", () => {
  it("moves the effect and the first stale hotkey to the last voice and drops the rest", () => {
    const local = readVoice({
      voice: {
        effect: "ai:4",
        hotkeys: { "ai:3": "F3", "ai:4": "F4", "builtin:robot": "F9" },
        ai: { "1": {}, "3": { pitch: 2 } },
      },
    });
    const fixed = shrinkRepair(local, 3)!;
    expect(fixed.effect).toBe("ai:2");
    expect(fixed.hotkeys).toEqual({ "builtin:robot": "F9", "ai:2": "F3" });
    expect(Object.keys(fixed.ai)).toEqual(["1"]);
  });

  it("keeps a hotkey the last voice already has, and needs nothing when all ids fit", () => {
    const local = readVoice({ voice: { effect: "builtin:robot", hotkeys: { "ai:2": "F2", "ai:5": "F5" } } });
    expect(shrinkRepair(local, 3)!.hotkeys).toEqual({ "ai:2": "F2" });
    expect(shrinkRepair(readVoice({ voice: { effect: "ai:1" } }), 3)).toBeNull();
    expect(shrinkRepair(local, 0)).toBeNull();
  });
});

describe("the serial saver", () => {
  it("runs one save at a time and sends only the newest waiting record after the gap", async () => {
    const sent: number[] = [];
    const gaps: number[] = [];
    let release: () => void = () => {};
    const saver = new SerialSaver<number>(
      (v) => {
        sent.push(v);
        return v === 1 ? new Promise<void>((r) => (release = r)) : Promise.resolve();
      },
      80,
      (ms) => {
        gaps.push(ms);
        return Promise.resolve();
      },
    );
    saver.push(1);
    saver.push(2);
    saver.push(3);
    expect(sent).toEqual([1]);
    release();
    await expect.poll(() => sent).toEqual([1, 3]);
    await expect.poll(() => gaps.length).toBe(2);
    expect(gaps).toEqual([80, 80]);
    saver.push(4);
    await expect.poll(() => sent).toEqual([1, 3, 4]);
  });

  it("goes on after a failed save", async () => {
    const sent: number[] = [];
    const saver = new SerialSaver<number>(
      (v) => {
        sent.push(v);
        return v === 1 ? Promise.reject(new Error("x")) : Promise.resolve();
      },
      0,
      () => Promise.resolve(),
    );
    saver.push(1);
    saver.push(2);
    await expect.poll(() => sent).toEqual([1, 2]);
  });
});

it("a module is active when a marked field differs from the defaults", () => {
  const defaults = { pitch: 0, robot_hz: 110, eq: [0, 0, 0, 0, 0] };
  expect(moduleActive("tone", { pitch: 0, robot_hz: 300 }, defaults)).toBe(false);
  expect(moduleActive("tone", { pitch: 2 }, defaults)).toBe(true);
  expect(moduleActive("filter", { eq: [0, 1, 0, 0, 0] }, defaults)).toBe(true);
  expect(kModules.flatMap((m) => kEffectKnobs[m]).length).toBe(34);
});

describe("texts", () => {
  const presets = [
    "radio_host",
    "deep",
    "giant",
    "female",
    "male",
    "child",
    "chipmunk",
    "demon",
    "robot",
    "vocoder",
    "dalek",
    "alien",
    "ghost",
    "whisper",
    "autotune",
    "radio",
    "phone",
    "megaphone",
    "retro",
    "cave",
    "stadium",
    "bass",
  ];
  const holes = (k: string) => [...k.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

  it("has every key of the screen in both languages with the same placeholders", () => {
    expect(Object.keys(voiceTr).sort()).toEqual(Object.keys(voiceEn).sort());
    for (const k of Object.keys(voiceTr)) expect(holes(voiceEn[k]!), k).toEqual(holes(voiceTr[k]!));
    for (const id of presets) {
      for (const key of [`voice.preset.${id}`, `voice.preset.${id}.hint`]) {
        expect(tr[key], key).toBeTruthy();
        expect(en[key], key).toBeTruthy();
      }
    }
    // Every label key of the knob tables has a text.
    for (const def of kModules.flatMap((m) => kEffectKnobs[m])) expect(voiceTr[def.label], def.label).toBeTruthy();
    // The preset names live in the shortcuts screen's tables.
    expect(Object.keys(voiceTr).length + presets.length).toBe(240);
  });

  it("gives the Linux texts on Linux", () => {
    expect(makeT("tr", "linux")("voice.st.no_apo")).toBe(
      "Tulmo'nin sanal mikrofonu kurulu değil. Tulmo doktorunda Onar'a bas.",
    );
    expect(makeT("en", "linux")("voice.engine.aiHint")).toBe(
      "AI noise removal isn't available on this system; the light engine runs instead.",
    );
    expect(makeT("tr", "windows")("voice.st.no_apo")).toBe(
      "Mikrofon bileşeni kurulu değil. Kurulum sihirbazından kur.",
    );
  });
});
