// A translator turn as the core reports it, read defensively, and what the
// main window's status card does with it.

import type { Translate } from "../texts";

export type TurnPhase = "listening" | "working" | "done" | "error" | "cancelled";

export interface Turn {
  phase: TurnPhase;
  mode: string;
  heard: string;
  text: string;
  copied: boolean;
  spoken: boolean;
  error: string;
  source: string;
  target: string;
  stt_ms: number | null;
  mt_ms: number | null;
}

const kPhases: readonly TurnPhase[] = ["listening", "working", "done", "error", "cancelled"];

export function readTurn(v: unknown): Turn | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (!kPhases.includes(o.phase as TurnPhase)) return null;
  const s = (x: unknown) => (typeof x === "string" ? x : "");
  const ms = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : null);
  return {
    phase: o.phase as TurnPhase,
    mode: s(o.mode),
    heard: s(o.heard),
    text: s(o.text),
    copied: o.copied === true,
    spoken: o.spoken === true,
    error: s(o.error),
    source: s(o.source),
    target: s(o.target),
    stt_ms: ms(o.stt_ms),
    mt_ms: ms(o.mt_ms),
  };
}

export const kDoneHideMs = 6000;
export const kErrorHideMs = 3500;

// Whether a turn shows the card, and after how long it hides by itself.
export function cardFor(turn: Turn): { show: boolean; hideAfterMs: number | null } {
  if (turn.phase === "cancelled") return { show: false, hideAfterMs: null };
  if (turn.phase === "done") return { show: true, hideAfterMs: kDoneHideMs };
  if (turn.phase === "error") return { show: true, hideAfterMs: kErrorHideMs };
  return { show: true, hideAfterMs: null };
}

// The card's lines: a status, or the translation in bold with its meta line,
// or the error text.
export function cardLines(
  turn: Turn,
  t: Translate,
): { status: string | null; text: string | null; meta: string | null; error: string | null } {
  if (turn.phase === "listening") return { status: t("mt.listening"), text: null, meta: null, error: null };
  if (turn.phase === "working") return { status: t("mt.working"), text: null, meta: null, error: null };
  if (turn.phase === "error")
    return { status: null, text: null, meta: null, error: turn.error !== "" ? turn.error : t("mt.err.unknown") };
  const meta = [
    turn.copied ? t("mt.meta.copied") : null,
    turn.spoken ? t("mt.meta.spoken") : null,
    turn.error !== "" ? turn.error : null,
  ].filter((x): x is string => x !== null);
  return { status: null, text: turn.text, meta: meta.length > 0 ? meta.join(" · ") : null, error: null };
}
