// The doctor panel's pure rules: level order, groups, the fix-all
// candidates, the outcome of a fix, the header lamp and the notice memory.

export type Level = "ok" | "info" | "warn" | "error";

export type HealthFix =
  | { kind: "core"; action: string }
  | { kind: "install_apo"; device: string }
  | { kind: "comms_passthrough"; device: string }
  | { kind: "safe_mode" }
  | { kind: "open"; uri: string }
  | { kind: "show_missing" }
  | { kind: "update" }
  | { kind: "open_translator" }
  | { kind: "open_backup" }
  | { kind: "report" };

export interface HealthCheck {
  id: string;
  group: string;
  level: string;
  variant?: string;
  vars?: Record<string, string | number>;
  fix?: HealthFix | null;
  alt?: HealthFix | null;
}

export interface HealthReport {
  checks: HealthCheck[];
  problems: number;
  worst: string;
}

export interface HealthEvent {
  at_ms: number;
  kind: string;
  id: string;
  variant?: string;
  level: string;
}

export type FixState = "fixing" | "fixed" | "still";

const kRank: Readonly<Record<string, number>> = { ok: 0, info: 1, warn: 2, error: 3 };
export const kGroupOrder = ["connection", "mic", "output", "voice", "input", "library", "system"] as const;

export function rank(level: string): number {
  return kRank[level] ?? 0;
}

export function isProblem(level: string): boolean {
  return rank(level) >= 2;
}

export interface CheckGroup {
  group: string;
  worst: string;
  checks: HealthCheck[];
}

function groupIndex(g: string): number {
  const i = (kGroupOrder as readonly string[]).indexOf(g);
  return i < 0 ? kGroupOrder.length : i;
}

// Groups with checks, worst first (the fixed order among equals), each
// group's checks highest level first, the core's order among equals. The
// sorts are stable.
export function groupChecks(checks: readonly HealthCheck[]): CheckGroup[] {
  const by = new Map<string, HealthCheck[]>();
  for (const c of checks) {
    const list = by.get(c.group) ?? [];
    list.push(c);
    by.set(c.group, list);
  }
  const groups: CheckGroup[] = [...by.entries()].map(([group, list]) => {
    const sorted = [...list].sort((a, b) => rank(b.level) - rank(a.level));
    return { group, worst: sorted[0]!.level, checks: sorted };
  });
  groups.sort((a, b) => groupIndex(a.group) - groupIndex(b.group));
  groups.sort((a, b) => rank(b.worst) - rank(a.worst));
  return groups;
}

// Every non-ok check with a core fix other than "target_both", and the first
// problem whose fix installs the microphone route, in report order.
export function fixAllCandidates(checks: readonly HealthCheck[]): HealthCheck[] {
  let install = false;
  const out: HealthCheck[] = [];
  for (const c of checks) {
    const f = c.fix;
    if (!f || c.level === "ok") continue;
    if (f.kind === "core" && f.action !== "target_both") out.push(c);
    else if (f.kind === "install_apo" && !install && isProblem(c.level)) {
      install = true;
      out.push(c);
    }
  }
  return out;
}

// A single fix counts when its check is gone or below warn; fix-all asks
// for "ok".
export function outcome(report: HealthReport, id: string, strict: boolean): "fixed" | "still" {
  const c = report.checks.find((x) => x.id === id);
  if (!c) return "fixed";
  if (strict) return c.level === "ok" ? "fixed" : "still";
  return isProblem(c.level) ? "still" : "fixed";
}

export function fixLabel(f: HealthFix): string {
  switch (f.kind) {
    case "core":
      return "health.fix";
    case "open":
      return f.uri.startsWith("http") ? "health.act.download" : "health.act.open";
    default:
      return `health.act.${f.kind}`;
  }
}

// The header lamp: the worst problem other than the missing files.
export function lampLevel(checks: readonly HealthCheck[] | null | undefined): "warn" | "error" | null {
  let worst = 0;
  for (const c of checks ?? []) if (c.id !== "missing") worst = Math.max(worst, rank(c.level));
  return worst === 3 ? "error" : worst === 2 ? "warn" : null;
}

// The problems of a report as one key, to post the notice once per set.
export function problemKey(checks: readonly HealthCheck[]): string {
  return checks
    .filter((c) => isProblem(c.level))
    .map((c) => `${c.id}.${c.variant ?? ""}`)
    .sort()
    .join("|");
}

export function readReport(v: unknown): HealthReport | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (!Array.isArray(o.checks)) return null;
  return {
    checks: o.checks as HealthCheck[],
    problems: typeof o.problems === "number" ? o.problems : 0,
    worst: typeof o.worst === "string" ? o.worst : "ok",
  };
}

// The history line's time: hour and minute, two digits.
export function clockText(atMs: number, lang: string): string {
  return new Date(atMs).toLocaleTimeString(lang === "tr" ? "tr-TR" : "en-GB", {
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
}

// Short reasons of a route verdict, for the frame's notice.
export function whyKey(kind: string): string | null {
  switch (kind) {
    case "not_installed":
    case "wrong_device":
    case "not_loading":
    case "cable_missing":
      return `doc.why.${kind}`;
    default:
      return null;
  }
}

// The microphone route doctor's diagnosis.
export interface RouteDevice {
  id: string;
  name: string;
  apo: boolean;
  apps: string[];
  bluetooth?: boolean;
}
export interface Verdict {
  kind: string;
  suggest?: string | null;
  device?: string;
  device_name?: string;
  installed_name?: string;
  apps?: string[];
  bluetooth?: boolean;
}
export interface Diagnosis {
  verdict: Verdict;
  devices: RouteDevice[];
  mic_state: string;
}

export type Tone = "ok" | "waiting" | "bad";

export function appNames(apps: readonly unknown[] | undefined): string {
  return (apps ?? []).map((a) => String(a).replace(/\.exe$/i, "")).join(", ");
}

export interface RouteLine {
  key: string;
  tone: Tone;
  // A text key, or the value as it is.
  valueKey: string | null;
  value: string;
}

// The three lines: where Tulmo sits, who listens, and whether sound flows.
export function routeLines(d: Diagnosis | null): RouteLine[] {
  if (!d) {
    return ["doc.check.installed", "doc.check.listener", "doc.check.flow"].map((key) => ({
      key,
      tone: "waiting" as Tone,
      valueKey: "doc.checking",
      value: "",
    }));
  }
  const installed = d.devices.find((x) => x.apo);
  const listening = d.devices.filter((x) => x.apps.length > 0);
  const flowOk = d.mic_state === "live" && d.verdict.kind === "ok";
  return [
    {
      key: "doc.check.installed",
      tone: installed ? "ok" : "bad",
      valueKey: installed ? null : "doc.none",
      value: installed?.name ?? "",
    },
    {
      key: "doc.check.listener",
      tone: listening.length > 0 ? "ok" : "waiting",
      valueKey: listening.length > 0 ? null : "doc.nobodyApp",
      value: listening.map((x) => `${appNames(x.apps)} → ${x.name}`).join(" · "),
    },
    {
      key: "doc.check.flow",
      tone: flowOk ? "ok" : listening.length === 0 ? "waiting" : "bad",
      valueKey: flowOk ? "doc.flowYes" : listening.length === 0 ? "doc.flowWait" : "doc.flowNo",
      value: "",
    },
  ];
}

export function verdictTone(kind: string): Tone {
  return kind === "ok" ? "ok" : kind === "nobody_listening" ? "waiting" : "bad";
}

export function readDiagnosis(v: unknown): Diagnosis | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  const verdict = o.verdict as Verdict | undefined;
  if (!verdict || typeof verdict.kind !== "string") return null;
  const devices = (Array.isArray(o.devices) ? o.devices : []).map((x) => {
    const d = x as Record<string, unknown>;
    return {
      id: String(d.id ?? ""),
      name: String(d.name ?? ""),
      apo: d.apo === true,
      apps: Array.isArray(d.apps) ? d.apps.map(String) : [],
      bluetooth: d.bluetooth === true,
    };
  });
  return { verdict, devices, mic_state: typeof o.mic_state === "string" ? o.mic_state : "" };
}

// The window's refusal to open the sound page when no sound-settings program
// is installed, as the key of the panel's own text in either language.
const kNoSoundSettings = "ses ayarları programı kurulu değil";
export function openFixErrorKey(message: string): string | null {
  return message.startsWith(kNoSoundSettings) ? "health.noSoundSettings" : null;
}
