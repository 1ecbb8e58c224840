// The sound editor's state, apart from its drawing: the selection on the
// waveform, the effect controls, the undo and redo counts the core answers,
// and the export file name. The editor component keeps one of these and
// hands every change through the functions below.

export interface Effects {
  semitones: number;
  speed: number;
  reverb: number;
  bass: number;
  treble: number;
  gain: number;
  reverse: boolean;
  radio: number;
  fade_in_ms: number;
  fade_out_ms: number;
  tremolo: number;
  chorus: number;
  drive: number;
  swirl: number;
  muffle: number;
}

export type NumericEffect = Exclude<keyof Effects, "reverse">;

export const kNeutralEffects: Readonly<Effects> = {
  semitones: 0,
  speed: 1,
  reverb: 0,
  bass: 0,
  treble: 0,
  gain: 0,
  reverse: false,
  radio: 0,
  fade_in_ms: 0,
  fade_out_ms: 0,
  tremolo: 0,
  chorus: 0,
  drive: 0,
  swirl: 0,
  muffle: 0,
};

// The controls in the order the editor shows them, with the range the
// engine holds each to (it clamps anything beyond) and a step a slider
// can move by.
export const kEffectControls: readonly { key: NumericEffect; min: number; max: number; step: number }[] = [
  { key: "gain", min: -24, max: 12, step: 0.5 },
  { key: "bass", min: -12, max: 12, step: 0.5 },
  { key: "treble", min: -12, max: 12, step: 0.5 },
  { key: "speed", min: 0.5, max: 2, step: 0.05 },
  { key: "semitones", min: -12, max: 12, step: 1 },
  { key: "reverb", min: 0, max: 1, step: 0.05 },
  { key: "chorus", min: 0, max: 1, step: 0.05 },
  { key: "drive", min: 0, max: 1, step: 0.05 },
  { key: "muffle", min: 0, max: 1, step: 0.05 },
  { key: "radio", min: 0, max: 1, step: 0.05 },
  { key: "swirl", min: 0, max: 1, step: 0.05 },
  { key: "tremolo", min: 0, max: 1, step: 0.05 },
  { key: "fade_in_ms", min: 0, max: 10000, step: 50 },
  { key: "fade_out_ms", min: 0, max: 10000, step: 50 },
];

export type SaveMode = "overwrite" | "new_file" | "new_sound";
export const kSaveModes: readonly SaveMode[] = ["overwrite", "new_file", "new_sound"];

export type ExportFormat = "wav" | "flac" | "ogg" | "mp3" | "m4a";
export const kExportFormats: readonly ExportFormat[] = ["wav", "flac", "ogg", "mp3", "m4a"];
// The lossy formats take a bit rate; the core's default is 192.
export const kLossy: ReadonlySet<ExportFormat> = new Set(["ogg", "mp3", "m4a"]);
export const kBitRates: readonly number[] = [96, 128, 160, 192, 256, 320];

export interface Layer {
  idx: number;
  kind: string;
  path: string;
  gain_db: number;
  muted: boolean;
}

// A stretch of the sound in milliseconds, start before end.
export interface Span {
  start: number;
  end: number;
}

export interface EditorState {
  durationMs: number;
  selection: Span | null;
  effects: Effects;
  undo: number;
  redo: number;
}

export function openState(durationMs: number, effects?: Partial<Effects> | null): EditorState {
  return { durationMs, selection: null, effects: { ...kNeutralEffects, ...(effects ?? {}) }, undo: 0, redo: 0 };
}

// The selection a drag from `fromPx` to `toPx` over a waveform `widthPx`
// wide makes, in either direction; a drag shorter than a pixel clears it.
export function selectionFromDrag(fromPx: number, toPx: number, widthPx: number, durationMs: number): Span | null {
  if (widthPx <= 0 || durationMs <= 0) return null;
  const a = Math.max(0, Math.min(widthPx, Math.min(fromPx, toPx)));
  const b = Math.max(0, Math.min(widthPx, Math.max(fromPx, toPx)));
  if (b - a < 1) return null;
  return { start: Math.round((a / widthPx) * durationMs), end: Math.round((b / widthPx) * durationMs) };
}

// A selection typed as two numbers: held to the sound and put in order;
// an empty stretch is no selection.
export function clampSelection(span: Span, durationMs: number): Span | null {
  const a = Math.max(0, Math.min(durationMs, Math.min(span.start, span.end)));
  const b = Math.max(0, Math.min(durationMs, Math.max(span.start, span.end)));
  return b > a ? { start: a, end: b } : null;
}

// The ranges a trim keeps: the selection itself, or everything around it
// when the selection is cut. Cutting the whole sound keeps nothing, which
// the editor refuses before asking the core.
export function keepRanges(sel: Span, durationMs: number, cut: boolean): [number, number][] {
  if (!cut) return [[sel.start, sel.end]];
  const out: [number, number][] = [];
  if (sel.start > 0) out.push([0, sel.start]);
  if (sel.end < durationMs) out.push([sel.end, durationMs]);
  return out;
}

export function isNeutral(e: Effects): boolean {
  return (Object.keys(kNeutralEffects) as (keyof Effects)[]).every((k) => e[k] === kNeutralEffects[k]);
}

export function setEffect(s: EditorState, key: NumericEffect, value: number): EditorState {
  return { ...s, effects: { ...s.effects, [key]: value } };
}

// The counts after an effect application the core accepted: an overwrite,
// or a new file for a layered sound, leaves an undo step, and a new step
// drops what could be redone.
export function afterApply(s: EditorState, mode: SaveMode, layered: boolean): EditorState {
  const step = mode === "overwrite" || (mode === "new_file" && layered);
  const counts = step ? { undo: s.undo + 1, redo: 0 } : {};
  // Saved in place, the effects are in the audio now; a new sound leaves
  // this one as it was, with the controls still set for another try.
  return mode === "new_sound" ? s : { ...s, ...counts, effects: { ...kNeutralEffects } };
}

// The core's answer to an undo or redo carries the counts and the sound.
export function afterUndoRedo(
  s: EditorState,
  reply: { undo?: number; redo?: number; sound?: { duration_ms?: number } },
) {
  return {
    ...s,
    undo: reply.undo ?? 0,
    redo: reply.redo ?? 0,
    durationMs: reply.sound?.duration_ms ?? s.durationMs,
    selection: null,
  };
}

// An undo or redo the core found nothing for: its history is gone (the
// session ended elsewhere), so the buttons start again from nothing.
export function afterNothingToMove(s: EditorState): EditorState {
  return { ...s, undo: 0, redo: 0 };
}

// A trim rewrote the sound: the old selection means nothing on the new audio.
export function afterTrim(s: EditorState, durationMs: number): EditorState {
  return { ...s, durationMs, selection: null };
}

// The file name the export dialog offers: the sound's name with the
// format's extension. The stored file's own name is the library's content
// key, which means nothing to the user; the dialog starts in its own folder.
export function exportName(soundName: string, format: ExportFormat): string {
  const safe = [...soundName]
    .map((c) => (c === "/" || c.charCodeAt(0) < 0x20 ? "-" : c))
    .join("")
    .trim();
  return `${safe === "" || safe === "." || safe === ".." ? "ses" : safe}.${format}`;
}

// The parameters of "convert.run" for a library sound.
export function exportParams(soundId: number, dest: string, format: ExportFormat, kbps: number) {
  return kLossy.has(format) ? { sound_id: soundId, dest, format, kbps } : { sound_id: soundId, dest, format };
}

// m:ss.t of a position on the timeline.
export function clock(ms: number): string {
  const tenths = Math.max(0, Math.round(ms / 100));
  const m = Math.floor(tenths / 600);
  const s = Math.floor((tenths % 600) / 10);
  return `${m}:${String(s).padStart(2, "0")}.${tenths % 10}`;
}
