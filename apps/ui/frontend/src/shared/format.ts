// Texts built from numbers and hotkeys: durations, relative times, key caps.

import type { Lang, Translate } from "../texts";

// Below 60 s: seconds, with one decimal under 10 s, and the unit; else m:ss.
export function durationText(ms: number, t: Translate, lang: Lang): string {
  const unit = t("dur.unit");
  const safe = Number.isFinite(ms) && ms > 0 ? ms : 0;
  const tenths = Math.round(safe / 100);
  if (tenths < 100) {
    const n = (tenths / 10).toFixed(1);
    return `${lang === "tr" ? n.replace(".", ",") : n} ${unit}`;
  }
  const secs = Math.round(safe / 1000);
  if (secs < 60) return `${secs} ${unit}`;
  const m = Math.floor(secs / 60);
  const s = secs % 60;
  return `${m}:${String(s).padStart(2, "0")}`;
}

const kSteps: [limitSecs: number, perUnit: number, key: string][] = [
  [60, 1, "rel.s"],
  [3600, 60, "rel.m"],
  [86400, 3600, "rel.h"],
  [30 * 86400, 86400, "rel.d"],
  [365 * 86400, 30 * 86400, "rel.mo"],
  [Infinity, 365 * 86400, "rel.y"],
];

// How long ago `thenMs` was, from seconds to years.
export function relativeTime(thenMs: number, nowMs: number, t: Translate): string {
  const secs = Math.floor(Math.max(0, nowMs - thenMs) / 1000);
  if (secs < 5) return t("rel.now");
  for (const [limit, per, key] of kSteps) {
    if (secs < limit) return t(key, { n: Math.floor(secs / per) });
  }
  return t("rel.now");
}

const kNumpad: Record<string, string> = {
  NumpadMultiply: "*",
  NumpadAdd: "+",
  NumpadSubtract: "-",
  NumpadDecimal: ".",
  NumpadDivide: "/",
};
const kArrows: Record<string, string> = { Left: "←", Up: "↑", Right: "→", Down: "↓" };

// One cap per part of a hotkey text.
export function keyCaps(hotkey: string, t: Translate): string[] {
  if (hotkey === "") return [];
  return hotkey.split("+").map((part) => {
    const num = /^Numpad(\d)$/.exec(part);
    if (num) return `Num ${num[1]}`;
    if (kNumpad[part]) return `Num ${kNumpad[part]}`;
    if (kArrows[part]) return kArrows[part]!;
    const mouse = /^Mouse([345])$/.exec(part);
    if (mouse) return `${t("hk.mouse")} ${mouse[1]}`;
    return part;
  });
}
