import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import { cardFor, cardLines, readTurn } from "./model";
import { translatorEn, translatorTr } from "./texts";

const t = makeT("tr", "linux");
const turn = (o: Record<string, unknown>) => readTurn({ mode: "translate", heard: "merhaba", text: "hello", ...o })!;

describe("translator status card", () => {
  it.each([
    ["listening", { show: true, hideAfterMs: null }],
    ["working", { show: true, hideAfterMs: null }],
    ["done", { show: true, hideAfterMs: 6000 }],
    ["error", { show: true, hideAfterMs: 3500 }],
    ["cancelled", { show: false, hideAfterMs: null }],
  ])("%s", (phase, want) => {
    expect(cardFor(turn({ phase }))).toEqual(want);
  });

  it("shows the translation with what happened to it, or the error", () => {
    expect(cardLines(turn({ phase: "done", copied: true, spoken: true }), t)).toEqual({
      status: null,
      text: "hello",
      meta: "panoya kopyalandı · seslendirildi",
      error: null,
    });
    expect(cardLines(turn({ phase: "done", error: "ses çalınamadı" }), t).meta).toBe("ses çalınamadı");
    expect(cardLines(turn({ phase: "done" }), t).meta).toBeNull();
    expect(cardLines(turn({ phase: "error", error: "mikrofon yok" }), t).error).toBe("mikrofon yok");
    expect(cardLines(turn({ phase: "error" }), t).error).toBe("Çevrilemedi.");
    expect(cardLines(turn({ phase: "listening" }), t).status).toBe("Dinliyorum…");
  });

  it("ignores what is not a turn", () => {
    expect([readTurn(null), readTurn({ phase: "later" }), readTurn("done")]).toEqual([null, null, null]);
    expect(readTurn({ phase: "done", text: 5, copied: "yes" })).toMatchObject({ text: "", copied: false });
    expect(Object.keys(translatorTr).sort()).toEqual(Object.keys(translatorEn).sort());
  });
});
