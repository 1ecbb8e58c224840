// The smoothness test's pure rules: frame statistics, the rating, the
// comparison of two measurements, the recommendations, the renderer and
// processor names, and the meter's lit segments.

export interface FrameStats {
  fps: number;
  p50: number;
  p95: number;
  jank: number;
  frames: number;
}

export type Rating = "good" | "fair" | "poor";
export type Compare = "better" | "same" | "worse";
export type RecId = "lite_on" | "lite_off" | "voice_off" | "stt_auto_off" | "gpu_off" | "gpu_on";

const kJankMs = 34;
const oneDecimal = (x: number) => Math.round(x * 10) / 10;

export function frameStats(intervals: readonly number[]): FrameStats {
  const counted = intervals.filter((x) => x > 0 && x < 1000);
  const n = counted.length;
  if (n < 5) return { fps: 0, p50: 0, p95: 0, jank: 0, frames: n };
  const sum = counted.reduce((a, b) => a + b, 0);
  const sorted = [...counted].sort((a, b) => a - b);
  return {
    fps: Math.round((1000 * n) / sum),
    p50: oneDecimal(sorted[Math.floor(n * 0.5)]!),
    p95: oneDecimal(sorted[Math.floor(n * 0.95)]!),
    jank: counted.filter((x) => x > kJankMs).length / n,
    frames: n,
  };
}

export function rate(s: { fps: number; jank: number }): Rating {
  if (s.fps >= 50 && s.jank < 0.05) return "good";
  if (s.fps >= 35 && s.jank < 0.15) return "fair";
  return "poor";
}

// Small float noise must not turn an exact 0.03 into 0.0299….
const kEps = 1e-9;

export function compare(before: { fps: number; jank: number }, after: { fps: number; jank: number }): Compare {
  const d = after.fps - before.fps;
  const j = after.jank - before.jank;
  if (d >= 3 || j <= -0.03 + kEps) return d <= -3 ? "same" : "better";
  if (d <= -3 || j >= 0.03 - kEps) return "worse";
  return "same";
}

export function needsRestart(id: RecId): boolean {
  return id === "gpu_off" || id === "gpu_on";
}

export interface RecFacts {
  rating: Rating;
  lite: boolean;
  software: boolean;
  // null while unknown: no acceleration recommendation then.
  gpuEnabled: boolean | null;
  voiceOn: boolean;
  sttAuto: boolean;
  threads: number;
}

export function recommend(f: RecFacts): RecId[] {
  if (f.rating === "good") return f.lite && !f.software ? ["lite_off"] : [];
  const out: RecId[] = [];
  if (!f.lite) out.push("lite_on");
  if (f.voiceOn && f.threads <= 4) out.push("voice_off");
  if (f.sttAuto && f.threads <= 4) out.push("stt_auto_off");
  if (f.gpuEnabled === true && f.software) out.push("gpu_off");
  if (f.gpuEnabled === false) out.push("gpu_on");
  return out;
}

const kSoftware = /swiftshader|basic render|llvmpipe|softpipe|software/i;
const kProbeSoftware = /swiftshader|basic render|llvmpipe|software/i;

export function isSoftwareRenderer(r: string | null): boolean {
  return r !== null && (r === "none" || kSoftware.test(r));
}

// The start-up probe does not count softpipe.
export function probeSoftware(r: string | null): boolean {
  return r !== null && (r === "none" || kProbeSoftware.test(r));
}

export function isMasked(r: string | null): boolean {
  if (r === null) return false;
  const x = r.trim().toLowerCase();
  return x === "apple gpu" || x === "webkit webgl";
}

export function cleanGpu(r: string): string {
  if (/swiftshader/i.test(r)) return "SwiftShader";
  if (/llvmpipe/i.test(r)) return "llvmpipe";
  if (/basic render/i.test(r)) return "Microsoft Basic Render";
  let name = r;
  const angle = /^ANGLE \((.*)\)\s*$/.exec(r);
  if (angle) {
    const inner = angle[1]!;
    const comma = inner.indexOf(",");
    const rest = comma >= 0 ? inner.slice(comma + 1) : inner;
    const cut = rest.search(/\(|,|Direct3D|OpenGL|Vulkan/);
    name = (cut >= 0 ? rest.slice(0, cut) : rest).trim();
  }
  name = name.replace(/\s*\((?:radeonsi|TM|R)\b[^)]*\)/gi, "");
  name = name.replace(/(\d\w*)\/\S.*$/, "$1");
  name = name.replace(/\s+/g, " ").trim();
  return name.length > 48 ? `${name.slice(0, 46)}…` : name;
}

export function cleanCpu(r: string): string {
  let s = r.replace(/\((?:R|TM)\)/gi, "");
  s = s.replace(/\s+(?:CPU\s*)?@.*$/i, "");
  s = s.replace(/\s+\d+-Core Processor$/i, "");
  s = s.replace(/\s+with Radeon.*$/i, "").replace(/\s+(?:Processor|CPU)$/i, "");
  return s.replace(/\s+/g, " ").trim();
}

export const kSegments = 24;

export function litSegments(fps: number, jank: number): number {
  return Math.round(Math.min(1, fps / 60) * kSegments * (1 - Math.min(0.6, jank)));
}

export type ProbeReason = "software" | "cores" | "memory" | "frames";

// The start-up probe's decision from its facts, in the order they are tested.
export function probeReason(f: {
  renderer: string | null;
  threads: number | undefined;
  memoryGb: number | undefined;
  medianMs: number | null;
}): ProbeReason | null {
  if (probeSoftware(f.renderer)) return "software";
  if ((f.threads ?? 8) <= 2) return "cores";
  if (f.memoryGb !== undefined && f.memoryGb <= 2) return "memory";
  if (f.medianMs !== null && f.medianMs > 28) return "frames";
  return null;
}

export const kTrialMaxAgeMs = 900_000;

export interface Trial {
  change: "gpu_off" | "gpu_on";
  before: { fps: number; jank: number };
  at: number;
}

export function readTrial(text: string | null, now: number): Trial | null {
  if (!text) return null;
  try {
    const o = JSON.parse(text) as Partial<Trial>;
    if (
      (o.change !== "gpu_off" && o.change !== "gpu_on") ||
      typeof o.at !== "number" ||
      typeof o.before?.fps !== "number" ||
      typeof o.before.jank !== "number"
    )
      return null;
    return now - o.at < kTrialMaxAgeMs ? (o as Trial) : null;
  } catch {
    return null;
  }
}
