// The translator card's rules: what a turn shows and for how long, apart from
// React so that they can be checked on their own.

export type Phase = "listening" | "working" | "done" | "error" | "cancelled";

export interface Turn {
  phase?: string;
  mode?: string;
  source?: string;
  target?: string;
  heard?: string;
  text?: string;
  error?: string;
  stay_ms?: number;
  typed?: boolean;
  copied?: boolean;
  spoken?: boolean;
}

export interface TranslatorSettings {
  source?: string;
  target?: string;
  hotkey?: string | null;
  dictate_hotkey?: string | null;
  card_pos?: string;
}

export interface Grabbed {
  sound_id?: number | null;
  name?: string | null;
  error?: string | null;
}

export const kCancelledMs = 900;
export const kRecordMs = 4200;
export const kListenMs = 30_000;
export const kBars = 18;
export const kScrollDelayS = 2.2;
export const kScrollEndHoldS = 2.6;
export const kWordFadeMax = 180;

// How long a finished turn stays; nothing for phases that wait for the next
// event.
export function displayMs(turn: Turn): number | null {
  if (turn.phase === "cancelled") return kCancelledMs;
  if (turn.phase !== "done" && turn.phase !== "error") return null;
  if (typeof turn.stay_ms === "number" && Number.isFinite(turn.stay_ms)) return turn.stay_ms;
  if (turn.phase === "error") return 4000;
  return 4200 + 45 * Math.min(120, [...(turn.text ?? "")].length);
}

export function isDictate(turn: Turn): boolean {
  return turn.mode === "dictate";
}

export interface LangPair {
  source: string;
  target: string;
  // Voice typing in one language: one cap with the source.
  single: boolean;
}

export function langPair(turn: Turn, s: TranslatorSettings | null): LangPair {
  const source = (turn.source || s?.source || "tr").toUpperCase();
  const target = (turn.target || s?.target || "en").toUpperCase();
  const single = isDictate(turn) && source === target;
  return { source: !single && source === "AUTO" ? "?" : source, target, single };
}

export function shownHotkey(turn: Turn, s: TranslatorSettings | null): string | null {
  const hk = isDictate(turn) ? s?.dictate_hotkey : s?.hotkey;
  return typeof hk === "string" && hk !== "" ? hk : null;
}

export function errorKey(error: string | undefined): { key: string } | { text: string } {
  switch (error) {
    case undefined:
    case "":
      return { key: "mt.err.unknown" };
    case "too_short":
      return { key: "mt.err.tooShort" };
    case "silent":
      return { key: "mt.err.silent" };
    case "no_speech":
      return { key: "mt.err.noSpeech" };
    case "no_voice":
      return { key: "mt.err.noVoice" };
    case "lite_only_en":
      return { key: "dict.err.liteOnlyEn" };
    default:
      return { text: error };
  }
}

// The status line: text keys and where the hotkey's caps or "Ctrl V" go.
export type StatusPart = { key: string } | { caps: string } | { sep: true };

export function statusLine(turn: Turn, s: TranslatorSettings | null): StatusPart[] {
  const hk = shownHotkey(turn, s);
  const pair = langPair(turn, s);
  switch (turn.phase) {
    case "listening":
      if (!hk) return [{ key: "mt.holdHint" }];
      if (!isDictate(turn)) return [{ caps: hk }, { key: "ov.release" }];
      return [{ caps: hk }, { key: pair.single ? "ov.releaseDictate" : "ov.releaseDictateTo" }];
    case "working":
      return [{ key: isDictate(turn) && pair.single ? "ov.workingDictate" : "ov.working" }];
    case "done": {
      if (turn.mode === "read") return [{ key: "ov.readDone" }];
      if (turn.mode === "lang") return [];
      if (turn.typed) return [{ key: "ov.typed" }];
      if (turn.copied) {
        const out: StatusPart[] = [{ key: isDictate(turn) ? "ov.noBox" : "ov.copied" }, { caps: "Ctrl+V" }];
        if (turn.spoken) out.push({ sep: true }, { key: "ov.spoken" });
        return out;
      }
      if (turn.spoken) return [{ key: "ov.spoken" }];
      return [];
    }
    case "error":
      if (hk && (turn.error === "too_short" || turn.error === "no_speech")) {
        return [{ key: "ov.retryHold" }, { caps: hk }];
      }
      return [];
    default:
      return [];
  }
}

export function modeKey(turn: Turn): string {
  if (isDictate(turn)) return "ov.modeDictate";
  if (turn.mode === "read") return "ov.modeRead";
  return "ov.modeTranslate";
}

export function escKey(turn: Turn): string | null {
  if (turn.phase === "done") return "ov.escClose";
  if (turn.phase === "listening" || turn.phase === "working") return "ov.escCancel";
  return null;
}

export function barWeight(i: number): number {
  return 0.35 + 0.65 * Math.sin((Math.PI * (i + 0.5)) / kBars);
}

export function meterT(level: number): number {
  return Math.min(1, Math.max(0, level) * 3.2);
}

export function barScale(i: number, level: number, factor: number): number {
  return 0.08 + 0.92 * meterT(level) * barWeight(i) * factor;
}

// Words and runs of white space.
export function pieces(text: string): string[] {
  return text.match(/\s+|\S+/g) ?? [];
}

// The fade-in delay of each piece, or null: the text fades in as a whole.
export function fadeDelays(text: string): number[] | null {
  const p = pieces(text);
  if (p.length > kWordFadeMax) return null;
  const step = Math.min(0.022, 1 / Math.max(1, p.length));
  return p.map((_, i) => 0.1 + i * step);
}

export function lengthClass(text: string): string {
  const n = [...text].length;
  if (n > 360) return "is-longer";
  if (n > 160) return "is-long";
  return "";
}

// The scroll of a result taller than its box: how long it moves, and the
// two jumps that stand in for it under reduced motion (seconds).
export function scrollPlan(displayS: number): { delay: number; duration: number; jumps: [number, number] } {
  const duration = Math.max(1.5, displayS - kScrollDelayS - kScrollEndHoldS);
  return {
    delay: kScrollDelayS,
    duration,
    jumps: [kScrollDelayS + duration / 3, kScrollDelayS + (2 * duration) / 3],
  };
}

export function stageClass(cardPos: string | undefined, record: boolean): string {
  const pos = record ? "top" : cardPos;
  const known = pos === "top_left" || pos === "top_right" || pos === "bottom" ? pos : "top";
  return `pos-${known}`;
}
