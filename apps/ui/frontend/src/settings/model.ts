// The settings panel's fixed tables and the pure rules behind its rows.

import { fold } from "../texts";

export const kGroupIds = ["play", "mic", "record", "keys", "mt", "stt", "links", "backup", "look", "setup"] as const;
export type GroupId = (typeof kGroupIds)[number];

export const kSections: readonly { heading: string; groups: readonly GroupId[] }[] = [
  { heading: "cfg.nav.sound", groups: ["play", "mic", "record"] },
  { heading: "cfg.nav.control", groups: ["keys"] },
  { heading: "cfg.nav.ai", groups: ["mt", "stt"] },
  { heading: "cfg.nav.data", groups: ["links", "backup"] },
  { heading: "cfg.nav.app", groups: ["look", "setup"] },
];

export function isGroupId(v: unknown): v is GroupId {
  return typeof v === "string" && (kGroupIds as readonly string[]).includes(v);
}

export const kLoudness = [
  { id: "quiet", lufs: -23 },
  { id: "balanced", lufs: -18 },
  { id: "loud", lufs: -14 },
] as const;
export type LoudnessChoice = "off" | (typeof kLoudness)[number]["id"];

// The nearest preset; a tie keeps the earlier one.
export function loudnessChoice(normalize: unknown, lufs: unknown): LoudnessChoice {
  if (normalize !== true) return "off";
  const v = typeof lufs === "number" ? lufs : -18;
  let best: (typeof kLoudness)[number] = kLoudness[0];
  for (const p of kLoudness) if (Math.abs(p.lufs - v) < Math.abs(best.lufs - v)) best = p;
  return best.id;
}

export const kBoostSteps = [0, 3, 6, 10, 14, 20, 25, 30] as const;

// The nearest step; a tie keeps the lower one.
export function boostStep(db: unknown): number {
  const v = typeof db === "number" ? db : 0;
  let best: number = kBoostSteps[0];
  for (const s of kBoostSteps) if (Math.abs(s - v) < Math.abs(best - v)) best = s;
  return best;
}

export const kRecBuffer = [0, 15, 30, 60] as const;

// Shown before speech to text is set up, when the core gives no size.
export const kSttFallbackBytes = 190085487;

export function sttDownloadMb(stt: unknown): number {
  const b = (stt as { download_bytes?: unknown } | null)?.download_bytes;
  return Math.round((typeof b === "number" && b > 0 ? b : kSttFallbackBytes) / 1048576);
}

// Application names as the core compares them: ASCII case ignored and a
// trailing ".exe" dropped, so "Discord" and "Discord.exe" are one program.
export function appKey(name: string): string {
  return name.replace(/[A-Z]/g, (c) => c.toLowerCase()).replace(/\.exe$/, "");
}
export function appLabel(name: string): string {
  return name.replace(/\.exe$/i, "");
}

export type ScopeMode = "all" | "all_except" | "app";
export function scopeMode(recordSource: unknown): ScopeMode {
  return recordSource === "app" ? "app" : recordSource === "all_except" ? "all_except" : "all";
}
export const kDefaultExclude = "Discord.exe";

// The second list of the scope picker: playing programs, the current value
// first when it is not among them.
export function scopeEntries(
  playing: readonly string[],
  current: string | null,
): { value: string; playing: boolean }[] {
  const out = playing.map((p) => ({ value: p, playing: true }));
  if (current !== null && !playing.some((p) => appKey(p) === appKey(current)))
    out.unshift({ value: current, playing: false });
  return out;
}
export function firstOtherApp(playing: readonly string[]): string | null {
  return playing.find((p) => appKey(p) !== appKey(kDefaultExclude)) ?? null;
}
export function scopeValue(mode: ScopeMode, app: unknown, exclude: unknown): string | null {
  if (mode === "app") return typeof app === "string" ? app : null;
  if (mode === "all_except") return typeof exclude === "string" ? exclude : kDefaultExclude;
  return null;
}

// Capture devices the cable box offers as the voice microphone.
const kCableDevice = /cable (output|input)|vb-audio/i;
export function isCableDevice(name: string): boolean {
  return kCableDevice.test(name);
}

export interface SearchItem {
  group: GroupId;
  id: string;
  label: string;
  hint?: string;
}

// The panel's texts are a fixed set per language, so their folds are kept;
// the bound only matters for hints that carry changing numbers.
const foldCache = new Map<string, string>();
function foldKept(text: string): string {
  let f = foldCache.get(text);
  if (f === undefined) {
    if (foldCache.size > 4000) foldCache.clear();
    f = fold(text);
    foldCache.set(text, f);
  }
  return f;
}

// Each item matched on its label, hint and group title, folded.
export function searchHits<T extends SearchItem>(
  items: readonly T[],
  groupTitle: (g: GroupId) => string,
  query: string,
): T[] {
  const q = fold(query.trim());
  if (q === "") return [];
  return items.filter((i) => foldKept([i.label, i.hint ?? "", groupTitle(i.group)].join(" ")).includes(q));
}

export function mbText(bytes: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(bytes / 1048576);
}

export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

// The date part of a file name: the UTC day as ISO text.
export function isoDay(now: Date): string {
  return now.toISOString().slice(0, 10);
}

export function sttProgress(stt: Record<string, unknown>): number {
  const n = (v: unknown) => (typeof v === "number" ? v : 0);
  if (stt.state === "downloading") return Math.round((n(stt.received) / Math.max(n(stt.total) || 1, 1)) * 100);
  return Math.round((n(stt.done) / Math.max(n(stt.sounds), 1)) * 100);
}
