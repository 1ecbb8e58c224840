// The update status the core publishes, read defensively, and what the
// update dialog derives from it: whether it shows, busy, progress and the
// status line.

import type { Lang, Translate } from "../texts";

export type Phase = "idle" | "downloading" | "ready" | "installing" | "failed";

export interface Release {
  version: string;
  size: number | null;
  notes_tr: string;
  notes_en: string;
}

export interface UpdateState {
  phase: Phase;
  received: number;
  total: number | null;
  reason: string | null;
}

export interface UpdateStatus {
  current: string | null;
  latest: Release | null;
  available: boolean;
  update: UpdateState;
}

const kPhases: readonly Phase[] = ["idle", "downloading", "ready", "installing", "failed"];
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function readOnline(v: unknown): UpdateStatus | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  const l = o.latest as Record<string, unknown> | null | undefined;
  const latest =
    typeof l === "object" && l !== null && typeof l.version === "string" && l.version !== ""
      ? { version: l.version, size: num(l.size), notes_tr: str(l.notes_tr), notes_en: str(l.notes_en) }
      : null;
  const u = (typeof o.update === "object" && o.update !== null ? o.update : {}) as Record<string, unknown>;
  const phase = kPhases.includes(u.phase as Phase) ? (u.phase as Phase) : "idle";
  const total = num(u.total);
  return {
    current: typeof o.current === "string" ? o.current : null,
    latest,
    available: o.update_available === true,
    update: {
      phase,
      received: num(u.received) ?? 0,
      total: total && total > 0 ? total : null,
      reason: typeof u.reason === "string" && u.reason !== "" ? u.reason : null,
    },
  };
}

export function shouldShow(s: UpdateStatus | null, dismissed: string | null): boolean {
  return s !== null && s.latest !== null && s.available && s.latest.version !== dismissed;
}

export function isBusy(u: UpdateState, asked: boolean): boolean {
  return u.phase === "downloading" || u.phase === "installing" || (asked && u.phase === "ready");
}

export function progress(u: UpdateState): number {
  if (u.phase === "downloading" && u.total !== null) return Math.min(1, u.received / u.total);
  if (u.phase === "ready" || u.phase === "installing") return 1;
  return 0;
}

export const kUpdateSegments = 24;

export function litSegments(p: number): number {
  return Math.round(p * kUpdateSegments);
}

// Bytes as megabytes in the language's number format, at most one decimal.
export function mb(bytes: number, lang: Lang): string {
  return new Intl.NumberFormat(lang === "tr" ? "tr-TR" : "en-GB", { maximumFractionDigits: 1 }).format(bytes / 1048576);
}

export function statusLine(t: Translate, lang: Lang, u: UpdateState, asked: boolean, release: Release | null): string {
  if (u.phase === "downloading") {
    return u.total !== null
      ? t("upd.downloading", { got: mb(u.received, lang), total: mb(u.total, lang) })
      : t("upd.downloadingNoSize", { got: mb(u.received, lang) });
  }
  if (u.phase === "installing" || (asked && u.phase === "ready")) return t("upd.installing");
  return release?.size ? t("upd.size", { size: mb(release.size, lang) }) : "";
}

// The notes in the UI language, the other language's when that is empty.
export function releaseNotes(r: Release, lang: Lang): string {
  const [first, second] = lang === "tr" ? [r.notes_tr, r.notes_en] : [r.notes_en, r.notes_tr];
  return first.trim() !== "" ? first : second;
}
