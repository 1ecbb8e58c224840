// The wizard's step list, the ready step's row order and the check titles.

import type { Translate, Vars } from "../texts";

export type StepId = "welcome" | "mic" | "discord" | "test" | "what" | "powers" | "prefs" | "ready";

const kAllSteps: readonly StepId[] = ["welcome", "mic", "discord", "test", "what", "powers", "prefs", "ready"];

export function stepList(discordInstalled: boolean): StepId[] {
  return kAllSteps.filter((s) => s !== "discord" || discordInstalled);
}

// The current step is kept by id, so a late Discord answer only moves its
// index; a step that left the list falls back to the one before it.
export function stepIndex(steps: readonly StepId[], current: StepId): number {
  const i = steps.indexOf(current);
  if (i >= 0) return i;
  const before = kAllSteps.slice(0, kAllSteps.indexOf(current)).reverse();
  for (const s of before) {
    const j = steps.indexOf(s);
    if (j >= 0) return j;
  }
  return 0;
}

export interface HealthCheck {
  id: string;
  level: string;
  variant?: string;
  vars?: Record<string, string | number>;
}

const kReadyIds = ["apo", "mic_route", "mic_muted", "mic_level", "speaker", "hotkeys", "files"];
export const kReadyMaxRows = 8;

function bad(c: HealthCheck): boolean {
  return c.level === "warn" || c.level === "error";
}

// Problems first in report order, then the healthy checks of a fixed list.
export function readyRows(checks: readonly HealthCheck[]): HealthCheck[] {
  const rows = checks.filter(bad);
  for (const id of kReadyIds) {
    const c = checks.find((x) => x.id === id);
    if (c && !bad(c)) rows.push(c);
  }
  return rows.slice(0, kReadyMaxRows);
}

function lookup(t: Translate, key: string, vars: Vars | undefined, fallback: string): string {
  const text = t(key, vars);
  return text === key ? fallback : text;
}

// "health.<id>.<variant>" with the check's vars; a title the tables do not
// have shows the bare id.
export function checkTitle(t: Translate, c: HealthCheck): string {
  return lookup(t, `health.${c.id}.${c.variant ?? c.level}`, c.vars, c.id);
}

export function checkDetail(t: Translate, c: HealthCheck): string | null {
  const key = `health.${c.id}.${c.variant ?? c.level}.d`;
  const text = t(key, c.vars);
  return text === key ? null : text;
}

export type MicLine = "live" | "missing" | "waiting";

// The Linux step's status line: the core's route state first, then whether
// the virtual microphone exists.
export function micLine(routeState: unknown, list: { apo_registered: boolean } | null): MicLine {
  if (routeState === "live") return "live";
  if (list !== null && !list.apo_registered) return "missing";
  return "waiting";
}

export interface MicDevice {
  id: string;
  name: string;
  apo: boolean;
  is_default: boolean;
  is_default_communications: boolean;
}
export interface MicList {
  devices: MicDevice[];
  apo_registered: boolean;
  apo_file_missing: boolean;
}

const kVirtual =
  /voicemeeter|vb-audio|cable output|droidcam|screaming bee|voicemod|nvidia broadcast|krisp|steam streaming|virtual/i;
export function isVirtualDevice(name: string): boolean {
  return kVirtual.test(name);
}

// The first device to offer: one that already carries the component, then
// the real default, the real communications default, any real device, any.
export function chooseDevice(devices: readonly MicDevice[]): string | null {
  const real = devices.filter((d) => !isVirtualDevice(d.name));
  const pick =
    devices.find((d) => d.apo) ??
    real.find((d) => d.is_default) ??
    real.find((d) => d.is_default_communications) ??
    real[0] ??
    devices[0];
  return pick?.id ?? null;
}

export function deviceReady(d: MicDevice | undefined, list: MicList | null): boolean {
  return d !== undefined && d.apo && list?.apo_registered === true;
}

// An installer refusal that names an antivirus carries this marker.
export const kAvMarker = "[av] ";
export function readInstallError(text: string): { text: string; av: boolean } {
  return text.startsWith(kAvMarker) ? { text: text.slice(kAvMarker.length), av: true } : { text, av: false };
}
