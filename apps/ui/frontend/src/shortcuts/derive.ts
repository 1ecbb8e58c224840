// The shortcut rows and what the screen works out from them: clashes, key
// ids, reach on the shown layout, and the filtered list.

import type { Settings } from "../frame/settings";
import type { Translate } from "../texts";
import type { Layout } from "./detect";
import { isFullKey, type Reach, reach } from "./layouts";

export type RowGroup = "app" | "mt" | "voice" | "sounds";
export interface ShortcutRow {
  id: string;
  group: RowGroup;
  label: string;
  hotkey: string | null;
  soundId?: number;
  categoryId?: number | null;
  // Where it is stored: a settings key path, or the sound.
  key?: readonly string[];
}

export function normalised(hotkey: string): string {
  return hotkey.replace(/\s+/g, "").toLowerCase();
}
export function keyId(hotkey: string): string {
  return hotkey
    .slice(hotkey.lastIndexOf("+") + 1)
    .trim()
    .toLowerCase();
}

// The 22 built-in voice presets.
export const kPresets = [
  "radio_host",
  "deep",
  "giant",
  "female",
  "male",
  "child",
  "chipmunk",
  "demon",
  "bass",
  "robot",
  "vocoder",
  "dalek",
  "alien",
  "ghost",
  "whisper",
  "autotune",
  "radio",
  "phone",
  "megaphone",
  "retro",
  "cave",
  "stadium",
] as const;

const kAppRows: readonly [string, string, string][] = [
  ["stop_all", "cfg.key.stopAll", "stop_all_hotkey"],
  ["random", "cfg.key.random", "random_hotkey"],
  ["replay", "cfg.key.replay", "replay_hotkey"],
  ["target", "cfg.key.target", "target_hotkey"],
  ["vol_down", "sc.volDown", "volume_down_hotkey"],
  ["vol_up", "sc.volUp", "volume_up_hotkey"],
  ["pause_play", "sc.pausePlay", "pause_play_hotkey"],
  ["grab", "cfg.key.grab", "grab_hotkey"],
  ["pause", "cfg.key.pause", "pause_hotkeys_hotkey"],
  ["menu", "set.menuHotkey", "menu_hotkey"],
];
const kMtRows: readonly [string, string, string][] = [
  ["mt", "mt.hotkey", "hotkey"],
  ["dictate", "dict.hotkey", "dictate_hotkey"],
  ["lang", "mt.langHotkey", "lang_hotkey"],
  ["read", "mt.readHotkey", "read_hotkey"],
];

function obj(v: unknown): Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}
function hk(v: unknown): string | null {
  return typeof v === "string" && v !== "" ? v : null;
}

export interface SoundLike {
  id: number;
  name: string;
  hotkey: string | null;
  category_id: number | null;
}

export function buildRows(t: Translate, settings: Settings | null, sounds: readonly SoundLike[]): ShortcutRow[] {
  const s = settings ?? {};
  const rows: ShortcutRow[] = kAppRows.map(([id, label, key]) => ({
    id,
    group: "app",
    label: t(label),
    hotkey: hk(s[key]),
    key: [key],
  }));
  const tr = obj(s.translator);
  for (const [id, label, key] of kMtRows)
    rows.push({ id, group: "mt", label: t(label), hotkey: hk(tr[key]), key: ["translator", key] });
  const voice = obj(s.voice);
  rows.push({
    id: "voice_toggle",
    group: "voice",
    label: t("sc.voiceToggle"),
    hotkey: hk(voice.toggle_hotkey),
    key: ["voice", "toggle_hotkey"],
  });
  const custom = Array.isArray(voice.custom) ? (voice.custom as { id?: unknown; name?: unknown }[]) : [];
  for (const [mapKey, value] of Object.entries(obj(voice.hotkeys))) {
    let label = mapKey;
    if (mapKey.startsWith("builtin:")) label = t(`voice.preset.${mapKey.slice(8)}`);
    else if (mapKey.startsWith("custom:")) {
      const cid = mapKey.slice(7);
      const c = custom.find((v) => v.id === cid);
      label = typeof c?.name === "string" ? c.name : cid;
    }
    rows.push({ id: `voice:${mapKey}`, group: "voice", label, hotkey: hk(value), key: ["voice", "hotkeys", mapKey] });
  }
  for (const snd of sounds)
    rows.push({
      id: `sound:${snd.id}`,
      group: "sounds",
      label: snd.name,
      hotkey: snd.hotkey,
      soundId: snd.id,
      categoryId: snd.category_id,
    });
  return rows;
}

// The record with one row's hotkey changed; a cleared voice entry leaves
// the map.
export function withHotkey(settings: Settings, key: readonly string[], hotkey: string | null): Settings {
  const [a, b, c] = key;
  if (key.length === 1) return { ...settings, [a!]: hotkey };
  const sub = obj(settings[a!]);
  if (key.length === 2) return { ...settings, [a!]: { ...sub, [b!]: hotkey } };
  const map = { ...obj(sub[b!]) };
  if (hotkey === null) delete map[c!];
  else map[c!] = hotkey;
  return { ...settings, [a!]: { ...sub, [b!]: map } };
}

export interface Derived {
  byNorm: Map<string, ShortcutRow[]>;
  byKey: Map<string, ShortcutRow[]>;
  clashing: Set<string>;
  unreachable: Map<string, Reach>;
  otherKeys: string[];
}

const kMouseKeys = new Set(["mouse3", "mouse4", "mouse5"]);

export function derive(rows: readonly ShortcutRow[], layout: Layout): Derived {
  const byNorm = new Map<string, ShortcutRow[]>();
  const byKey = new Map<string, ShortcutRow[]>();
  const unreachable = new Map<string, Reach>();
  for (const r of rows) {
    if (r.hotkey === null) continue;
    const n = normalised(r.hotkey);
    const k = keyId(r.hotkey);
    (byNorm.get(n) ?? byNorm.set(n, []).get(n)!).push(r);
    (byKey.get(k) ?? byKey.set(k, []).get(k)!).push(r);
    const how = reach(k, layout);
    if (how !== "direct") unreachable.set(r.id, how);
  }
  const clashing = new Set<string>();
  for (const list of byNorm.values()) if (list.length > 1) for (const r of list) clashing.add(r.id);
  const otherKeys = [...byKey.keys()].filter((k) => !isFullKey(k) && !kMouseKeys.has(k)).sort();
  return { byNorm, byKey, clashing, unreachable, otherKeys };
}

export type Chip = "all" | "sounds" | "app" | "mt" | "voice" | "conflicts" | "missing" | "unset";

export function selectRows(
  rows: readonly ShortcutRow[],
  d: Derived,
  chip: Chip,
  search: string,
  focusKey: string | null,
): ShortcutRow[] {
  if (focusKey !== null) return rows.filter((r) => r.hotkey !== null && keyId(r.hotkey) === focusKey);
  const q = search.trim().toLowerCase();
  const searching = q !== "";
  const pool = searching
    ? rows.filter((r) => r.label.toLowerCase().includes(q) || (r.hotkey ?? "").toLowerCase().includes(q))
    : [...rows];
  switch (chip) {
    case "all":
      return searching ? pool : pool.filter((r) => r.group !== "sounds" || r.hotkey !== null);
    case "sounds":
      return pool.filter((r) => r.group === "sounds" && (searching || r.hotkey !== null));
    case "conflicts":
      return pool.filter((r) => d.clashing.has(r.id));
    case "unset":
      return pool.filter((r) => r.hotkey === null);
    case "missing":
      return pool.filter((r) => d.unreachable.has(r.id));
    default:
      return pool.filter((r) => r.group === chip);
  }
}
