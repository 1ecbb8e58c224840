// Value texts of the voice screen's knobs and read-outs, and the knob's own
// arithmetic (snapping, dial positions, steps).

import type { Translate } from "../texts";

const kMinus = "\u2212";

export function percent(x: number): string {
  return `${Math.round(x * 100)}%`;
}

export function frequency(hz: number): string {
  if (hz < 1000) return `${Math.round(hz)} Hz`;
  const k = hz / 1000;
  return `${hz >= 10000 ? String(Math.round(k)) : k.toFixed(1)} kHz`;
}

export function decibel(db: number): string {
  return `${db > 0 ? "+" : ""}${db.toFixed(1)} dB`;
}

// The effect editor's semitones: "+" for positive values, one decimal.
export function semis(t: Translate, n: number): string {
  return t("voice.semis", { n: `${n > 0 ? "+" : ""}${n.toFixed(1)}` });
}

// The AI editor's semitones: a real minus sign and a decimal comma in every
// language.
export function aiSemis(t: Translate, n: number): string {
  const sign = n > 0 ? "+" : n < 0 ? kMinus : "";
  return t("voice.semis", { n: `${sign}${Math.abs(n).toFixed(1).replace(".", ",")}` });
}

const kNotes = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"] as const;

export function noteName(hz: number): string {
  const n = Math.round(12 * Math.log2(hz / 440)) + 69;
  return `${kNotes[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`;
}

export function gateDepth(t: Translate, x: number): string {
  return x >= 0.99 ? t("voice.k.full") : `${kMinus}${Math.round(60 * x)} dB`;
}

export function eqValue(db: number): string {
  return db === 0 ? "0" : `${db > 0 ? "+" : ""}${db.toFixed(1)}`;
}

export function eqFreq(hz: number): string {
  return hz >= 1000 ? `${+(hz / 1000).toFixed(1)}k` : String(hz);
}

// --- the knob ---

export interface KnobSpec {
  min: number;
  max: number;
  step: number;
  reset: number;
  // Values at or below 0 are "off", below the minimum.
  offable?: boolean;
  centred?: boolean;
}

export function snap(spec: KnobSpec, v: number): number {
  if (spec.offable && v <= 0) return 0;
  const stepped = spec.min + Math.round((v - spec.min) / spec.step) * spec.step;
  const r = Math.round(stepped * 10000) / 10000;
  return Math.min(spec.max, Math.max(spec.min, r));
}

export function isOff(spec: KnobSpec, v: number): boolean {
  return spec.offable === true && v <= 0;
}

// Dial position 0 … 1 of a value.
export function position(spec: KnobSpec, v: number): number {
  const span = spec.max - spec.min || 1;
  const f = Math.min(1, Math.max(0, (v - spec.min) / span));
  if (!spec.offable) return f;
  if (v <= 0) return 0;
  return 0.06 + f * 0.94;
}

// The value of a dial position; an off-able knob is off below 0.03.
export function fromPosition(spec: KnobSpec, p: number): number {
  const q = Math.min(1, Math.max(0, p));
  if (spec.offable) {
    if (q < 0.03) return 0;
    return snap(spec, spec.min + (Math.max(0, q - 0.06) / 0.94) * (spec.max - spec.min));
  }
  return snap(spec, spec.min + q * (spec.max - spec.min));
}

// One or more steps up (n > 0) or down: up from off goes to the minimum,
// below the minimum of an off-able knob is off.
export function stepBy(spec: KnobSpec, v: number, n: number): number {
  if (isOff(spec, v)) return n > 0 ? spec.min : 0;
  const next = v + n * spec.step;
  if (spec.offable && next < spec.min - 1e-9) return 0;
  return snap(spec, next);
}

export function home(spec: KnobSpec): number {
  return spec.offable ? 0 : spec.min;
}

export function changed(spec: KnobSpec, v: number): boolean {
  return Math.abs(v - spec.reset) > spec.step / 2;
}

// --- the voice check's grades ---

export type Grade = "good" | "ok" | "bad";

export function noiseGrade(noiseDb: number): Grade {
  return -noiseDb >= 60 ? "good" : -noiseDb >= 45 ? "ok" : "bad";
}

export function speechGrade(speechDb: number, clipped: number): Grade {
  if (clipped > 0) return "bad";
  return speechDb >= -26 ? "good" : speechDb >= -34 ? "ok" : "bad";
}

export function snrGrade(snrDb: number): Grade {
  return snrDb >= 35 ? "good" : snrDb >= 20 ? "ok" : "bad";
}

// 6 random bytes as 12 lower-case hexadecimal digits.
export function randomId(): string {
  const b = new Uint8Array(6);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
}
