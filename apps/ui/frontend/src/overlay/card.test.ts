import { describe, expect, it } from "vitest";

import { makeT, tables, linuxOverrides } from "../texts";
import {
  barWeight,
  displayMs,
  errorKey,
  fadeDelays,
  langPair,
  lengthClass,
  modeKey,
  scrollPlan,
  stageClass,
  statusLine,
  type Turn,
} from "./card";
import { cardEn, cardTr } from "./texts";

const settings = { source: "tr", target: "en", hotkey: "F8", dictate_hotkey: "F6", card_pos: "bottom" };

describe("translator card", () => {
  it("keeps each turn its display time", () => {
    const cases: Array<[Turn, number | null]> = [
      [{ phase: "done", text: "x".repeat(300) }, 9600],
      [{ phase: "done", text: "x".repeat(300), stay_ms: 2000 }, 2000],
      [{ phase: "error", error: "boom" }, 4000],
      [{ phase: "done", text: "merhaba" }, 4200 + 45 * 7],
      [{ phase: "done", text: "ışık" }, 4200 + 45 * 4],
      [{ phase: "cancelled" }, 900],
      [{ phase: "listening" }, null],
      [{ phase: "working" }, null],
    ];
    for (const [turn, want] of cases) expect(displayMs(turn)).toBe(want);
  });

  it("builds the status line by phase and mode", () => {
    const cases: Array<[Turn, unknown[]]> = [
      [{ phase: "listening" }, [{ caps: "F8" }, { key: "ov.release" }]],
      [
        { phase: "listening", mode: "dictate", source: "tr", target: "tr" },
        [{ caps: "F6" }, { key: "ov.releaseDictate" }],
      ],
      [
        { phase: "listening", mode: "dictate", source: "tr", target: "en" },
        [{ caps: "F6" }, { key: "ov.releaseDictateTo" }],
      ],
      [{ phase: "working" }, [{ key: "ov.working" }]],
      [{ phase: "working", mode: "dictate", source: "en", target: "en" }, [{ key: "ov.workingDictate" }]],
      [{ phase: "done", mode: "read" }, [{ key: "ov.readDone" }]],
      [{ phase: "done", mode: "lang" }, []],
      [{ phase: "done", typed: true, copied: true }, [{ key: "ov.typed" }]],
      [
        { phase: "done", copied: true, spoken: true },
        [{ key: "ov.copied" }, { caps: "Ctrl+V" }, { sep: true }, { key: "ov.spoken" }],
      ],
      [{ phase: "done", mode: "dictate", copied: true }, [{ key: "ov.noBox" }, { caps: "Ctrl+V" }]],
      [{ phase: "done", spoken: true }, [{ key: "ov.spoken" }]],
      [{ phase: "done" }, []],
      [{ phase: "error", error: "too_short" }, [{ key: "ov.retryHold" }, { caps: "F8" }]],
      [{ phase: "error", error: "no_speech", mode: "dictate" }, [{ key: "ov.retryHold" }, { caps: "F6" }]],
      [{ phase: "error", error: "silent" }, []],
    ];
    for (const [turn, want] of cases) expect(statusLine(turn, settings)).toEqual(want);
    expect(statusLine({ phase: "listening" }, { ...settings, hotkey: null })).toEqual([{ key: "mt.holdHint" }]);
    expect(statusLine({ phase: "error", error: "too_short" }, { ...settings, hotkey: null })).toEqual([]);
  });

  it("names errors, modes, pairs and stages", () => {
    expect(errorKey("too_short")).toEqual({ key: "mt.err.tooShort" });
    expect(errorKey("lite_only_en")).toEqual({ key: "dict.err.liteOnlyEn" });
    expect(errorKey("boom")).toEqual({ text: "boom" });
    expect(errorKey(undefined)).toEqual({ key: "mt.err.unknown" });
    expect(modeKey({ mode: "dictate" })).toBe("ov.modeDictate");
    expect(modeKey({ mode: "read" })).toBe("ov.modeRead");
    expect(modeKey({ mode: "lang" })).toBe("ov.modeTranslate");
    expect(langPair({ source: "auto" }, settings)).toEqual({ source: "?", target: "EN", single: false });
    expect(langPair({}, null)).toEqual({ source: "TR", target: "EN", single: false });
    expect(langPair({ mode: "dictate", source: "de", target: "de" }, settings)).toEqual({
      source: "DE",
      target: "DE",
      single: true,
    });
    expect(stageClass("bottom", false)).toBe("pos-bottom");
    expect(stageClass("bottom", true)).toBe("pos-top");
    expect(stageClass(undefined, false)).toBe("pos-top");
    expect(stageClass("x", false)).toBe("pos-top");
  });

  it("fades, sizes and scrolls the result", () => {
    const words = (n: number) => Array.from({ length: n }, () => "a").join(" ");
    expect(fadeDelays(words(90))?.length).toBe(179);
    expect(fadeDelays(words(91))).toBeNull(); // 181 pieces
    const d = fadeDelays("a b")!;
    expect(d[0]).toBeCloseTo(0.1);
    expect(d[1]).toBeCloseTo(0.1 + 0.022);
    expect(lengthClass("x".repeat(160))).toBe("");
    expect(lengthClass("x".repeat(161))).toBe("is-long");
    expect(lengthClass("x".repeat(361))).toBe("is-longer");
    const plan = scrollPlan(9.6);
    expect(plan.duration).toBeCloseTo(4.8);
    expect(plan.jumps[0]).toBeCloseTo(2.2 + 1.6);
    expect(plan.jumps[1]).toBeCloseTo(2.2 + 3.2);
    expect(scrollPlan(2).duration).toBe(1.5);
    expect(barWeight(0)).toBeCloseTo(0.35 + 0.65 * Math.sin(Math.PI / 36));
  });

  it("has every text in both tables, and the Linux voice text", () => {
    expect(Object.keys(cardEn).sort()).toEqual(Object.keys(cardTr).sort());
    for (const key of Object.keys(cardTr)) {
      expect(tables.tr[key]).toBe(cardTr[key]);
      expect(tables.en[key]).toBe(cardEn[key]);
    }
    expect(makeT("tr", "linux")("mt.err.noVoice")).toBe("Bu dilde konuşma sesi yok; çeviri panoya kondu.");
    expect(makeT("en", "linux")("mt.err.noVoice")).toBe(
      "No speech voice for this language; the translation is on the clipboard.",
    );
    expect(linuxOverrides.tr["mt.err.noVoice"]).toBeDefined();
  });
});
