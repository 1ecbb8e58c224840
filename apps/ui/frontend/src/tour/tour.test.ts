import { describe, expect, it } from "vitest";

import { en, tr } from "../texts";
import { cardWidth, holeRadius, keepSteps, kTourSteps, placeCard, spotlight } from "./model";
import { tourEn, tourTr } from "./texts";

describe("tour geometry", () => {
  it("the card's width follows the window", () => {
    expect(cardWidth(600)).toBe(340);
    expect(cardWidth(360)).toBe(328);
  });

  it("the spotlight grows the box by 8 px, keeps it in the window and never goes thinner than 24 + 16", () => {
    expect(spotlight({ left: 100, top: 50, width: 80, bottom: 90 }, 700)).toEqual({ x: 92, y: 42, w: 96, h: 56 });
    expect(spotlight({ left: 10, top: 20, width: 30, bottom: 22 }, 700).h).toBe(40);
    // Partly above the window and partly below it.
    expect(spotlight({ left: 0, top: -100, width: 50, bottom: 40 }, 700)).toEqual({ x: -8, y: -8, w: 66, h: 56 });
    expect(spotlight({ left: 0, top: 650, width: 50, bottom: 900 }, 700)).toEqual({ x: -8, y: 642, w: 66, h: 66 });
    expect(holeRadius({ x: 0, y: 0, w: 200, h: 40 })).toBe(14);
    expect(holeRadius({ x: 0, y: 0, w: 200, h: 20 })).toBe(10);
  });

  const win = { w: 1000, h: 700 };
  const card = { w: 340, h: 180 };
  it.each([
    ["right when it fits", { x: 100, y: 100, w: 100, h: 40 }, { side: "right", x: 214, y: 100 }],
    ["right, its top kept inside the margins", { x: 100, y: 650, w: 100, h: 40 }, { side: "right", x: 214, y: 504 }],
    ["below when the right is full", { x: 700, y: 100, w: 200, h: 40 }, { side: "below", x: 644, y: 154 }],
    [
      "left when neither right nor below fits",
      { x: 600, y: 400, w: 380, h: 290 },
      { side: "left", x: 246, y: 400 - 0 },
    ],
    ["above when only that fits", { x: 10, y: 300, w: 980, h: 390 }, { side: "above", x: 16, y: 106 }],
    ["centred, clamped, when nothing fits", { x: 0, y: 0, w: 1000, h: 700 }, { side: "centre", x: 330, y: 260 }],
  ])("%s", (_name, r, want) => {
    const got = placeCard(r, card, win);
    expect(got.side).toBe(want.side);
    expect(got.x).toBe(want.x);
    expect(got.y).toBe(Math.min(want.y, win.h - card.h - 16));
  });

  it("keeps only the steps with a target, in order", () => {
    expect(kTourSteps).toHaveLength(14);
    const kept = keepSteps((target) => target !== "account");
    expect(kept).toHaveLength(13);
    expect(kept.map((s) => s.topic)).not.toContain("account");
    expect(keepSteps((target) => ["settings", "add", "pads"].includes(target)).map((s) => s.topic)).toEqual([
      "add",
      "pads",
      "settings",
    ]);
    // The market step points at the cloud entry.
    expect(keepSteps((target) => target === "cloud").map((s) => s.topic)).toEqual(["market"]);
  });
});

describe("tour texts", () => {
  it("every step and every label has a text in both languages with the same placeholders", () => {
    const holes = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.keys(tourTr).sort()).toEqual(Object.keys(tourEn).sort());
    for (const step of kTourSteps) {
      for (const k of [`help.${step.topic}.title`, `help.${step.topic}.body`]) {
        expect(tr[k], k).toBeTruthy();
        expect(en[k], k).toBeTruthy();
      }
    }
    for (const k of Object.keys(tourTr)) expect(holes(tr[k]!), k).toEqual(holes(en[k]!));
    expect(tr["tour.count"]).toBe("{n}. adım / {total}");
    expect(tr["wz.back"]).toBe("Geri");
  });
});
