// The knob tables of the clean-up strip and the effect editor.

import type { Translate } from "../texts";
import { decibel, frequency, gateDepth, type KnobSpec, percent, semis } from "./format";

export interface KnobDef extends KnobSpec {
  field: string;
  label: string;
  display: (t: Translate, v: number) => string;
  offLabel?: string;
  // The field whose value 0 dims this knob.
  dimWhenZero?: string;
  // Counts for the module's "in use" mark.
  marked?: boolean;
}

const pct = (_t: Translate, v: number) => percent(v);
const freq = (_t: Translate, v: number) => frequency(v);
const unit =
  (u: string, digits = 0) =>
  (_t: Translate, v: number) =>
    `${digits ? v.toFixed(digits) : Math.round(v)} ${u}`;
const unit01 = (field: string, label: string, reset = 0, marked = true): KnobDef => ({
  field,
  label,
  min: 0,
  max: 1,
  step: 0.01,
  reset,
  display: pct,
  marked,
});

export const kCleanKnobs = {
  denoise: { field: "denoise", label: "voice.k.denoise", min: 0, max: 1, step: 0.01, reset: 0.9, display: pct },
  preserve: { field: "preserve", label: "voice.k.preserve", min: 0, max: 1, step: 0.01, reset: 0.4, display: pct },
  sensitivity: {
    field: "voice_gate_sensitivity",
    label: "voice.k.sensitivity",
    min: 0,
    max: 1,
    step: 0.01,
    reset: 0.5,
    display: pct,
  },
  gateDepth: {
    field: "gate_depth",
    label: "voice.k.gateDepth",
    min: 0.1,
    max: 1,
    step: 0.01,
    reset: 1,
    display: (t: Translate, v: number) => gateDepth(t, v),
  },
  // Shown as the knob value v: 0 is off, else gate_db + 90.
  gateDb: {
    field: "gate_db",
    label: "voice.k.gateDb",
    min: 10,
    max: 70,
    step: 1,
    reset: 0,
    offable: true,
    offLabel: "voice.off.short",
    display: (_t: Translate, v: number) => `${Math.round(v - 90)} dB`,
  },
  lowcut: {
    field: "low_cut_hz",
    label: "voice.k.lowcut",
    min: 40,
    max: 300,
    step: 5,
    reset: 80,
    offable: true,
    offLabel: "voice.off.short",
    display: freq,
  },
} satisfies Record<string, KnobDef>;

export const kToneKnobs: readonly KnobDef[] = ["body", "warmth", "clarity", "deesser", "leveler"].map((f) =>
  unit01(f, `voice.k.${f}`),
);

export const kModules = ["tone", "character", "filter", "motion", "space", "output"] as const;
export type Module = (typeof kModules)[number];

export const kEffectKnobs: Readonly<Record<Module, readonly KnobDef[]>> = {
  tone: [
    {
      field: "pitch_target_hz",
      label: "voice.k.target",
      min: 60,
      max: 400,
      step: 1,
      reset: 0,
      offable: true,
      offLabel: "voice.k.targetOff",
      display: freq,
      marked: true,
    },
    {
      field: "pitch",
      label: "voice.k.pitch",
      min: -12,
      max: 12,
      step: 0.1,
      reset: 0,
      centred: true,
      display: semis,
      marked: true,
    },
    {
      field: "formant",
      label: "voice.k.formant",
      min: -12,
      max: 12,
      step: 0.1,
      reset: 0,
      centred: true,
      display: semis,
      marked: true,
    },
    unit01("tune", "voice.k.tune"),
    unit01("robot", "voice.k.robot"),
    {
      field: "robot_hz",
      label: "voice.k.robotHz",
      min: 40,
      max: 500,
      step: 1,
      reset: 110,
      display: freq,
      dimWhenZero: "robot",
    },
    {
      field: "vibrato_cents",
      label: "voice.k.vibrato",
      min: 0,
      max: 200,
      step: 1,
      reset: 0,
      display: unit("ct"),
      marked: true,
    },
    {
      field: "vibrato_hz",
      label: "voice.k.vibratoHz",
      min: 0.5,
      max: 12,
      step: 0.1,
      reset: 5.5,
      display: unit("Hz", 1),
      dimWhenZero: "vibrato_cents",
    },
  ],
  character: [
    unit01("breath", "voice.k.breath"),
    unit01("whisper", "voice.k.whisper"),
    unit01("vocoder", "voice.k.vocoder"),
    {
      field: "vocoder_hz",
      label: "voice.k.vocoderHz",
      min: 40,
      max: 500,
      step: 1,
      reset: 110,
      display: freq,
      dimWhenZero: "vocoder",
    },
    unit01("ring_mix", "voice.k.ring"),
    {
      field: "ring_hz",
      label: "voice.k.ringHz",
      min: 5,
      max: 2000,
      step: 1,
      reset: 60,
      display: freq,
      dimWhenZero: "ring_mix",
    },
    {
      field: "bass_boost_db",
      label: "voice.k.bass",
      min: 0,
      max: 24,
      step: 0.5,
      reset: 0,
      display: (_t, v) => `+${v.toFixed(1)} dB`,
      marked: true,
    },
    unit01("drive", "voice.k.drive"),
    unit01("crackle", "voice.k.crackle"),
    {
      field: "crush_bits",
      label: "voice.k.bits",
      min: 2,
      max: 16,
      step: 1,
      reset: 0,
      offable: true,
      offLabel: "voice.off.short",
      display: unit("bit"),
      marked: true,
    },
    {
      field: "crush_rate",
      label: "voice.k.rate",
      min: 1000,
      max: 24000,
      step: 100,
      reset: 0,
      offable: true,
      offLabel: "voice.off.short",
      display: freq,
      marked: true,
    },
  ],
  filter: [
    {
      field: "band_low_hz",
      label: "voice.k.bandLow",
      min: 50,
      max: 3000,
      step: 10,
      reset: 0,
      offable: true,
      offLabel: "voice.off.short",
      display: freq,
      marked: true,
    },
    {
      field: "band_high_hz",
      label: "voice.k.bandHigh",
      min: 800,
      max: 16000,
      step: 100,
      reset: 0,
      offable: true,
      offLabel: "voice.off.short",
      display: freq,
      marked: true,
    },
    unit01("radio_noise", "voice.k.static"),
    unit01("comp", "voice.k.comp"),
  ],
  motion: [
    unit01("chorus", "voice.k.chorus"),
    unit01("flanger", "voice.k.flanger"),
    unit01("tremolo", "voice.k.tremolo"),
    {
      field: "tremolo_hz",
      label: "voice.k.tremoloHz",
      min: 0.5,
      max: 20,
      step: 0.1,
      reset: 6,
      display: unit("Hz", 1),
      dimWhenZero: "tremolo",
    },
  ],
  space: [
    unit01("echo_mix", "voice.k.echo"),
    {
      field: "echo_ms",
      label: "voice.k.echoMs",
      min: 20,
      max: 1000,
      step: 5,
      reset: 260,
      display: unit("ms"),
      dimWhenZero: "echo_mix",
    },
    {
      field: "echo_feedback",
      label: "voice.k.echoFb",
      min: 0,
      max: 0.9,
      step: 0.01,
      reset: 0.35,
      display: pct,
      dimWhenZero: "echo_mix",
    },
    unit01("reverb_mix", "voice.k.reverb"),
    {
      field: "reverb_size",
      label: "voice.k.room",
      min: 0,
      max: 1,
      step: 0.01,
      reset: 0.5,
      display: pct,
      dimWhenZero: "reverb_mix",
    },
  ],
  output: [
    unit01("dry", "voice.k.dry"),
    {
      field: "output_db",
      label: "voice.k.gain",
      min: -24,
      max: 12,
      step: 0.5,
      reset: 0,
      centred: true,
      display: (_t, v) => decibel(v),
      marked: true,
    },
  ],
};

// Fields that count for a module's "in use" mark; the filter's EQ counts too.
export function markedFields(m: Module): string[] {
  const f = kEffectKnobs[m].filter((k) => k.marked).map((k) => k.field);
  return m === "filter" ? [...f, "eq"] : f;
}

export function moduleActive(m: Module, params: Record<string, unknown>, defaults: Record<string, unknown>): boolean {
  return markedFields(m).some((f) => JSON.stringify(params[f] ?? null) !== JSON.stringify(defaults[f] ?? null));
}

export function num(v: unknown, fallback = 0): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}
