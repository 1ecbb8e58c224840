// The browser's side of the start-up probe and of the smoothness test: the
// WebGL renderer, the frame recorder, and the stored records.

import { type ProbeReason, probeReason, readTrial, type Trial } from "./model";

// The unmasked renderer when the debug extension exists, else the plain one;
// "none" without WebGL, null on an error. The context is released after.
export function readRenderer(): string | null {
  try {
    const canvas = document.createElement("canvas");
    const gl = (canvas.getContext("webgl") ?? canvas.getContext("experimental-webgl")) as WebGLRenderingContext | null;
    if (!gl) return "none";
    const ext = gl.getExtension("WEBGL_debug_renderer_info");
    const r = String(gl.getParameter(ext ? ext.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return r;
  } catch {
    return null;
  }
}

// Frame intervals over `ms` of animation frames; `onFrame` sees each
// interval with the time elapsed.
export function recordFrames(ms: number, onFrame?: (interval: number, elapsed: number) => void): Promise<number[]> {
  return new Promise((resolve) => {
    const out: number[] = [];
    let start: number | null = null;
    let last: number | null = null;
    const step = (now: number) => {
      if (start === null) start = now;
      if (last !== null) {
        out.push(now - last);
        onFrame?.(now - last, now - start);
      }
      last = now;
      if (now - start >= ms) resolve(out);
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

export const kProbeFramesMs = 1500;

export async function startupProbe(): Promise<ProbeReason | null> {
  const nav = navigator as Navigator & { deviceMemory?: number };
  let medianMs: number | null = null;
  if (document.visibilityState === "visible") {
    const frames = await recordFrames(kProbeFramesMs);
    if (frames.length > 10) medianMs = [...frames].sort((a, b) => a - b)[Math.floor(frames.length / 2)]!;
  }
  return probeReason({
    renderer: readRenderer(),
    threads: nav.hardwareConcurrency || undefined,
    memoryGb: nav.deviceMemory,
    medianMs,
  });
}

export const kTrialKey = "tulmo.perfTrial";
export const kLastKey = "tulmo.perfLast";

export function pendingTrial(now = Date.now()): Trial | null {
  try {
    return readTrial(window.localStorage.getItem(kTrialKey), now);
  } catch {
    return null;
  }
}
