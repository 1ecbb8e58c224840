// The translator group's pure rules: language lists and names, size texts,
// the set-up status and scan read defensively, the download view, voices,
// the model cards, turn texts, history lines and the ordered hold calls.

import type { Lang, Translate } from "../texts";
import type { Turn } from "./model";

export const kSpokenLangs = ["tr", "en", "de", "ru", "fr", "es", "ar", "az"] as const;
export const kTargetLangs = [
  "en",
  "ru",
  "de",
  "fr",
  "es",
  "it",
  "pt",
  "pl",
  "uk",
  "nl",
  "sv",
  "ro",
  "el",
  "bg",
  "cs",
  "hu",
  "az",
  "ar",
  "fa",
  "ja",
  "ko",
  "zh",
  "hi",
  "id",
  "vi",
  "th",
  "tr",
] as const;

export type Tier = "gpu" | "cpu" | "lite";
export const kTiers: readonly Tier[] = ["gpu", "cpu", "lite"];
export function readTier(v: unknown): Tier | null {
  return kTiers.includes(v as Tier) ? (v as Tier) : null;
}

export function targetLangs(tier: Tier | null): readonly string[] {
  return tier === "lite" ? ["en"] : kTargetLangs;
}

// The first letter in upper case by the rules of `lang` ("i" is "İ" in Turkish).
export function upperFirst(text: string, lang: Lang): string {
  const first = [...text][0];
  if (first === undefined) return text;
  return first.toLocaleUpperCase(lang) + text.slice(first.length);
}

const namers = new Map<Lang, Intl.DisplayNames | null>();
function namer(lang: Lang): Intl.DisplayNames | null {
  if (!namers.has(lang)) {
    let n: Intl.DisplayNames | null = null;
    try {
      n = new Intl.DisplayNames([lang], { type: "language", fallback: "none" });
    } catch {
      n = null;
    }
    namers.set(lang, n);
  }
  return namers.get(lang) ?? null;
}

// The UI language's name of a language code; the bare code without one.
export function langName(code: string, lang: Lang, names: Intl.DisplayNames | null = namer(lang)): string {
  let name: string | undefined;
  try {
    name = names?.of(code);
  } catch {
    name = undefined;
  }
  return name ? upperFirst(name, lang) : code;
}

function num(lang: Lang, digits: { min?: number; max: number }, v: number): string {
  return new Intl.NumberFormat(lang, {
    minimumFractionDigits: digits.min ?? 0,
    maximumFractionDigits: digits.max,
  }).format(v);
}

// From 10^9 bytes up in GB with one decimal, below in whole MB (at least 1).
export function sizeText(bytes: number, lang: Lang): string {
  if (bytes >= 1e9) return `${num(lang, { min: 1, max: 1 }, bytes / 1073741824)} GB`;
  return `${num(lang, { max: 0 }, Math.max(1, Math.round(bytes / 1048576)))} MB`;
}

export function secondsText(ms: number, lang: Lang): string {
  return num(lang, { min: 1, max: 1 }, ms / 1000);
}

export function percentText(fraction: number, lang: Lang): string {
  return new Intl.NumberFormat(lang, { style: "percent", maximumFractionDigits: 0 }).format(fraction);
}

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const s = (v: unknown): string => (typeof v === "string" ? v : "");
const o = (v: unknown): Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export type Fit = "gpu" | "split" | "cpu" | "no";
export interface ModelInfo {
  id: string;
  ready: boolean;
  recommended: boolean;
  fit: Fit;
  quality: number;
  speed: number;
  bytes: number;
  vram_mb: number;
}

export interface SetupStatus {
  state: "downloading" | "error" | "idle";
  stage: string;
  received: number;
  total: number;
  error: string;
  engine: "warm" | "starting" | "off";
  ready: boolean;
  smart_ready: boolean;
  models: ModelInfo[];
}

export function readStatus(v: unknown): SetupStatus {
  const r = o(v);
  const fits: readonly Fit[] = ["gpu", "split", "cpu", "no"];
  return {
    state: r.state === "downloading" || r.state === "error" ? r.state : "idle",
    stage: s(r.stage),
    received: n(r.received),
    total: n(r.total),
    error: s(r.error),
    engine: r.engine === "warm" || r.engine === "starting" ? r.engine : "off",
    ready: r.ready === true,
    smart_ready: r.smart_ready === true,
    models: (Array.isArray(r.models) ? r.models : [])
      .map(o)
      .filter((m) => typeof m.id === "string")
      .map((m) => ({
        id: m.id as string,
        ready: m.ready === true,
        recommended: m.recommended === true,
        fit: fits.includes(m.fit as Fit) ? (m.fit as Fit) : "no",
        quality: n(m.quality),
        speed: n(m.speed),
        bytes: n(m.bytes),
        vram_mb: n(m.vram_mb),
      })),
  };
}

export interface Scan {
  cpu: string;
  threads: number;
  ram_gb: number;
  gpus: { name: string; vram_mb: number }[];
  vulkan: boolean;
  plan: { tier: Tier; stt: string; download_bytes: number };
}

export function readScan(v: unknown): Scan | null {
  const r = o(v);
  const hw = o(r.hardware);
  const plan = o(r.plan);
  const tier = readTier(plan.tier);
  if (tier === null) return null;
  return {
    cpu: s(hw.cpu),
    threads: n(hw.threads),
    ram_gb: n(hw.ram_gb),
    gpus: (Array.isArray(hw.gpus) ? hw.gpus : []).map(o).map((g) => ({ name: s(g.name), vram_mb: n(g.vram_mb) })),
    vulkan: hw.vulkan === true,
    plan: { tier, stt: s(plan.stt) || "fast", download_bytes: n(plan.download_bytes) },
  };
}

// The scan card's three rows and its verdict.
export function scanRows(
  scan: Scan,
  t: Translate,
  lang: Lang,
): { cpu: string; ram: string; gpu: string; tier: string; tierHint: string; size: string } {
  const card = scan.gpus.reduce<Scan["gpus"][number] | null>(
    (best, g) => (best === null || g.vram_mb > best.vram_mb ? g : best),
    null,
  );
  const vram = card
    ? card.vram_mb >= 1024
      ? num(lang, { max: 0 }, Math.round(card.vram_mb / 1024))
      : num(lang, { min: 1, max: 1 }, card.vram_mb / 1024)
    : "";
  return {
    cpu: `${scan.cpu} · ${t("mt.hw.threads", { n: scan.threads })}`,
    ram: `${num(lang, { max: 0 }, Math.round(scan.ram_gb))} GB`,
    gpu: card ? `${card.name} · ${vram} GB${scan.vulkan ? " · Vulkan" : ""}` : t("mt.hw.none"),
    tier: t(`mt.tier.${scan.plan.tier}`),
    tierHint: t(`mt.tier.${scan.plan.tier}Hint`),
    size: scan.plan.download_bytes > 0 ? sizeText(scan.plan.download_bytes, lang) : t("mt.nothingToDownload"),
  };
}

export const kStages = ["stt_tool", "stt_model", "stt_gpu", "engine", "model", "smart"] as const;
const kStageKey: Readonly<Record<string, string>> = {
  stt_tool: "mt.stage.sttTool",
  stt_model: "mt.stage.sttModel",
  stt_gpu: "mt.stage.sttGpu",
  engine: "mt.stage.engine",
  smart: "mt.stage.smart",
};
export function stageText(stage: string, t: Translate): string {
  return t(kStageKey[stage] ?? "mt.stage.model");
}

export function progressOf(st: SetupStatus): number {
  return st.total > 0 ? Math.min(1, st.received / st.total) : 0;
}

// Each step dot: done before the current stage, the current one marked.
export function stageDots(stage: string): ("done" | "now" | "todo")[] {
  const at = kStages.indexOf(stage as (typeof kStages)[number]);
  return kStages.map((_, i) => (i < at ? "done" : i === at ? "now" : "todo"));
}

export function downloadLine(st: SetupStatus, t: Translate, lang: Lang): string {
  return [
    stageText(st.stage, t),
    percentText(progressOf(st), lang),
    `${sizeText(st.received, lang)} / ${sizeText(st.total, lang)}`,
  ].join(" · ");
}

// The core's word for a set-up the user stopped.
export const kCancelledWord = "vazgeçildi";
export function setupWarning(st: SetupStatus, t: Translate): string | null {
  if (st.state !== "error" || st.error === "") return null;
  return st.error === kCancelledWord ? t("mt.cancelled") : t("mt.setupError", { error: st.error });
}

export interface Voice {
  id: string;
  name: string;
  lang: string;
}
export function readVoices(v: unknown): Voice[] {
  return (Array.isArray(v) ? v : [])
    .map(o)
    .filter((x) => typeof x.id === "string")
    .map((x) => ({ id: x.id as string, name: s(x.name) || (x.id as string), lang: s(x.lang) }));
}
export function voicesFor(voices: readonly Voice[], target: string): Voice[] {
  const code = target.toLowerCase();
  return voices.filter((v) => v.lang.toLowerCase().startsWith(code));
}

export function selectedModel(tr: Record<string, unknown>): string {
  if (typeof tr.model === "string" && tr.model !== "") return tr.model;
  return tr.smart === true ? "smart" : "fast";
}

export function modelGb(bytes: number, lang: Lang): string {
  return num(lang, { max: 1 }, bytes / 1e9);
}
export function modelVramGb(vramMb: number, lang: Lang): string {
  return num(lang, { max: 0 }, Math.round(vramMb / 1024));
}

const kTurnErrors: Readonly<Record<string, string>> = {
  too_short: "mt.err.tooShort",
  silent: "mt.err.silent",
  no_speech: "mt.err.noSpeech",
  no_voice: "mt.err.noVoice",
  lite_only_en: "dict.err.liteOnlyEn",
};
export function turnErrorText(error: string, t: Translate): string {
  if (error === "") return t("mt.err.unknown");
  const key = kTurnErrors[error];
  return key ? t(key) : error;
}

// The try box's meta line of a done turn.
export function turnMeta(turn: Turn, t: Translate, lang: Lang): string {
  const parts: string[] = [];
  if (turn.stt_ms !== null) parts.push(t("mt.meta.stt", { s: secondsText(turn.stt_ms, lang) }));
  if (turn.mt_ms !== null) parts.push(t("mt.meta.mt", { s: secondsText(turn.mt_ms, lang) }));
  if (turn.copied) parts.push(t("mt.meta.copied"));
  if (turn.spoken) parts.push(t("mt.meta.spoken"));
  if (turn.error !== "") parts.push(turnErrorText(turn.error, t));
  return parts.join(" · ");
}

export interface HistoryEntry {
  mode: string;
  source: string;
  target: string;
  at_ms: number;
  heard: string;
  text: string;
}
export function readHistory(v: unknown): HistoryEntry[] {
  return (Array.isArray(v) ? v : []).map(o).map((e) => ({
    mode: s(e.mode),
    source: s(e.source),
    target: s(e.target),
    at_ms: n(e.at_ms),
    heard: s(e.heard),
    text: s(e.text),
  }));
}
export function historyHead(e: HistoryEntry, t: Translate, lang: Lang): { kind: string; line: string } {
  const kind =
    e.mode === "read" ? t("mt.hist.read") : e.mode === "dictate" ? t("ov.modeDictate") : t("ov.modeTranslate");
  const time = new Date(e.at_ms).toLocaleTimeString(lang, { hour: "2-digit", minute: "2-digit" });
  return { kind, line: `${e.source.toUpperCase()} → ${e.target.toUpperCase()} · ${time}` };
}

// The talk button's hold calls, one after another: a release never reaches
// the core before its press, however slow the press's answer. Repeated
// presses or releases are ignored; Escape drops the holding state without
// a call.
export class HoldChain {
  private m_holding = false;
  private m_tail: Promise<unknown> = Promise.resolve();
  private readonly m_send: (on: boolean) => Promise<unknown>;

  constructor(send: (on: boolean) => Promise<unknown>) {
    this.m_send = send;
  }

  get holding(): boolean {
    return this.m_holding;
  }

  // The call's answer, or null when the change was a repeat.
  set(on: boolean): Promise<unknown> | null {
    if (on === this.m_holding) return null;
    this.m_holding = on;
    const call = this.m_tail.then(() => this.m_send(on));
    // The next call waits for this one to end, answered or failed.
    this.m_tail = call.catch(() => {});
    return call;
  }

  drop(): void {
    this.m_holding = false;
  }
}
