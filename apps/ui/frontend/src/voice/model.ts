// The voice screen's data: the voice record as the core stores it, the voice
// list built from the catalogues, the AI shrink repair and the serial saver.

export type Params = Record<string, unknown>;

export interface CustomVoice {
  id: string;
  name: string;
  tint: string;
  glyph: string;
  params: Params;
}

export interface CleanProfile {
  id: string;
  name: string;
  params: Params;
}

export interface VoiceRecord {
  enabled: boolean;
  effect: string | null;
  monitor: boolean;
  monitor_volume: number;
  toggle_hotkey: string | null;
  clean: Params;
  clean_profile: string | null;
  clean_profiles: CleanProfile[];
  custom: CustomVoice[];
  overrides: Record<string, Params>;
  ai: Record<string, Params>;
  ai_clean: boolean;
  hotkeys: Record<string, string>;
  [extra: string]: unknown;
}

export interface Preset {
  id: string;
  group: string;
  tint: string;
  glyph: string;
  params: Params;
}

export interface Catalog {
  presets: Preset[];
  defaults: Params;
  clean_profiles: { id: string; params: Params }[];
  eq_freqs: number[];
}

export interface AiVoice {
  name: string;
  gender: string;
  f0: number;
  credit: string;
}

export interface AiCatalog {
  present: boolean;
  available: boolean;
  bytes: number;
  voices: AiVoice[];
  download: { state: string; received: number; total: number; error: string };
}

export const kNoAiCatalog: AiCatalog = {
  present: false,
  available: false,
  bytes: 0,
  voices: [],
  download: { state: "idle", received: 0, total: 0, error: "" },
};

export const kTints = [
  "coral",
  "brick",
  "sand",
  "olive",
  "moss",
  "teal",
  "ocean",
  "indigo",
  "grape",
  "plum",
  "rose",
  "slate",
] as const;
export const kUserGlyphs = [
  "star",
  "heart",
  "bolt",
  "broadcast",
  "robot",
  "ghost",
  "alien",
  "demon",
  "note",
  "gamepad",
] as const;
export const kGroups = ["clean", "pitch", "fun", "fx", "space"] as const;
export const kMaxCustom = 64;

const kAiTints: Record<string, readonly string[]> = {
  f: ["rose", "coral", "plum", "grape", "sand"],
  m: ["ocean", "indigo", "slate", "moss", "teal"],
  other: ["teal", "olive"],
};

export interface VoiceItem {
  id: string;
  kind: "ai" | "builtin" | "custom";
  name: string;
  glyph: string;
  tint: string;
  group: string;
  params: Params;
  edited: boolean;
}

function obj(v: unknown): Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

function arr<T>(v: unknown): T[] {
  return Array.isArray(v) ? (v as T[]) : [];
}

// The voice part of a settings record, with every member present.
export function readVoice(settings: Record<string, unknown> | null): VoiceRecord {
  const v = obj(settings?.voice);
  return {
    ...v,
    enabled: v.enabled === true,
    effect: typeof v.effect === "string" && v.effect !== "" ? v.effect : null,
    monitor: v.monitor === true,
    monitor_volume: typeof v.monitor_volume === "number" ? v.monitor_volume : 0.8,
    toggle_hotkey: typeof v.toggle_hotkey === "string" ? v.toggle_hotkey : null,
    clean: obj(v.clean),
    clean_profile: typeof v.clean_profile === "string" ? v.clean_profile : null,
    clean_profiles: arr<CleanProfile>(v.clean_profiles),
    custom: arr<CustomVoice>(v.custom),
    overrides: obj(v.overrides) as Record<string, Params>,
    ai: obj(v.ai) as Record<string, Params>,
    ai_clean: v.ai_clean === true,
    hotkeys: obj(v.hotkeys) as Record<string, string>,
  };
}

export function readCatalog(raw: unknown): Catalog {
  const r = obj(raw);
  return {
    presets: arr<Preset>(r.presets),
    defaults: obj(r.defaults),
    clean_profiles: arr<{ id: string; params: Params }>(r.clean_profiles),
    eq_freqs: arr<number>(r.eq_freqs).length === 5 ? arr<number>(r.eq_freqs) : [100, 350, 1200, 3500, 9000],
  };
}

export function readAiCatalog(raw: unknown): AiCatalog {
  const r = obj(raw);
  const d = obj(r.download);
  return {
    present: r.present === true,
    available: r.available === true,
    bytes: typeof r.bytes === "number" ? r.bytes : 0,
    voices: arr<AiVoice>(r.voices),
    download: {
      state: typeof d.state === "string" ? d.state : "idle",
      received: typeof d.received === "number" ? d.received : 0,
      total: typeof d.total === "number" ? d.total : 0,
      error: typeof d.error === "string" ? d.error : "",
    },
  };
}

export function buildVoices(
  local: VoiceRecord,
  catalog: Catalog | null,
  ai: AiCatalog,
  presetName: (id: string) => string,
): VoiceItem[] {
  const out: VoiceItem[] = [];
  if (ai.present) {
    const seen: Record<string, number> = {};
    ai.voices.forEach((v, n) => {
      const g = v.gender === "f" || v.gender === "m" ? v.gender : "other";
      const list = kAiTints[g]!;
      const k = seen[g] ?? 0;
      seen[g] = k + 1;
      out.push({
        id: `ai:${n}`,
        kind: "ai",
        name: v.name,
        glyph: g === "f" ? "female" : g === "m" ? "male" : "natural",
        tint: list[k % list.length]!,
        group: "ai",
        params: catalog?.defaults ?? {},
        edited: Object.prototype.hasOwnProperty.call(local.ai, String(n)),
      });
    });
  }
  for (const p of catalog?.presets ?? []) {
    const over = local.overrides[p.id];
    out.push({
      id: `builtin:${p.id}`,
      kind: "builtin",
      name: presetName(p.id),
      glyph: p.glyph,
      tint: p.tint,
      group: p.group,
      params: over ?? p.params,
      edited: over !== undefined,
    });
  }
  for (const c of local.custom) {
    out.push({
      id: `custom:${c.id}`,
      kind: "custom",
      name: c.name,
      glyph: c.glyph,
      tint: c.tint,
      group: "custom",
      params: c.params,
      edited: false,
    });
  }
  return out;
}

function aiIndex(id: string | null): number | null {
  if (!id?.startsWith("ai:")) return null;
  const n = Number(id.slice(3));
  return Number.isInteger(n) && n >= 0 ? n : null;
}

// After the model shrinks to e voices, ids of voices it no longer has are
// repaired: the effect moves to the last voice, the first stale hotkey moves
// there when it has none, the other stale hotkeys and edits go. Null when
// nothing needed repair.
export function shrinkRepair(local: VoiceRecord, e: number): VoiceRecord | null {
  if (e <= 0) return null;
  const last = `ai:${e - 1}`;
  let changedAny = false;
  let effect = local.effect;
  const n = aiIndex(effect);
  if (n !== null && n >= e) {
    effect = last;
    changedAny = true;
  }
  const hotkeys: Record<string, string> = {};
  let moved: string | null = null;
  for (const [id, key] of Object.entries(local.hotkeys)) {
    const k = aiIndex(id);
    if (k !== null && k >= e) {
      changedAny = true;
      if (moved === null) moved = key;
    } else {
      hotkeys[id] = key;
    }
  }
  if (moved !== null && hotkeys[last] === undefined) hotkeys[last] = moved;
  const ai: Record<string, Params> = {};
  for (const [k, p] of Object.entries(local.ai)) {
    if (Number(k) >= e) changedAny = true;
    else ai[k] = p;
  }
  return changedAny ? { ...local, effect, hotkeys, ai } : null;
}

// One save at a time; of the records waiting, only the newest is kept, and
// each save is followed by a short pause before the next.
export class SerialSaver<T> {
  private m_running = false;
  private m_waiting: { value: T } | null = null;

  constructor(
    private readonly m_save: (value: T) => Promise<unknown>,
    private readonly m_gapMs = 80,
    private readonly m_sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
  ) {}

  push(value: T): void {
    this.m_waiting = { value };
    if (!this.m_running) void this.run();
  }

  private async run(): Promise<void> {
    this.m_running = true;
    try {
      while (this.m_waiting) {
        const { value } = this.m_waiting;
        this.m_waiting = null;
        try {
          await this.m_save(value);
        } catch {
          // The save function reports its own failures.
        }
        await this.m_sleep(this.m_gapMs);
      }
    } finally {
      this.m_running = false;
    }
  }
}

export const kEchoGuardMs = 1200;
