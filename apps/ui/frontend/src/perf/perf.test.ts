import { describe, expect, it } from "vitest";

import {
  cleanCpu,
  cleanGpu,
  compare,
  frameStats,
  isMasked,
  isSoftwareRenderer,
  litSegments,
  probeReason,
  rate,
  readTrial,
  recommend,
} from "./model";

describe("measurement", () => {
  it.each([
    [52, 0.06, "fair"],
    [49, 0.01, "fair"],
    [34, 0, "poor"],
    [50, 0.049, "good"],
    [60, 0.2, "poor"],
  ] as const)("fps %d with jank %d rates %s", (fps, jank, want) => {
    expect(rate({ fps, jank })).toBe(want);
  });

  it.each([
    [45, 0.12, "better"],
    [38, 0.05, "better"],
    [36, 0.07, "same"],
    [39, 0.14, "worse"],
    [41, 0.11, "same"],
  ] as const)("before 40 / 0.10, after %d / %d is %s", (fps, jank, want) => {
    expect(compare({ fps: 40, jank: 0.1 }, { fps, jank })).toBe(want);
  });

  it("counts only intervals between 0 and 1000 ms, and needs five", () => {
    expect(frameStats([16, 16, 0, 1000, 16, 16])).toEqual({ fps: 0, p50: 0, p95: 0, jank: 0, frames: 4 });
    const s = frameStats([10, 20, 20, 20, 50, 0, 1000, 2000]);
    expect(s).toEqual({ fps: 42, p50: 20, p95: 50, jank: 0.2, frames: 5 });
  });

  it.each([
    [60, 0, 24],
    [30, 0.5, 6],
    [0, 0, 0],
    [120, 0.9, 10],
  ])("fps %d with jank %d lights %d", (fps, jank, n) => {
    expect(litSegments(fps, jank)).toBe(n);
  });
});

describe("names", () => {
  it.each([
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", "SwiftShader"],
    ["ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)", "NVIDIA GeForce RTX 3060"],
    ["AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", "AMD Radeon RX 6600"],
    ["Mesa Intel(R) UHD Graphics 630 (CFL GT2)", "Mesa Intel UHD Graphics 630 (CFL GT2)"],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe"],
  ])("card %s", (text, want) => {
    expect(cleanGpu(text)).toBe(want);
  });

  it.each([
    ["Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel Core i7-8700"],
    ["AMD Ryzen 7 5800X 8-Core Processor", "AMD Ryzen 7 5800X"],
    ["AMD Ryzen 5 5600G with Radeon Graphics", "AMD Ryzen 5 5600G"],
    ["11th Gen Intel(R) Core(TM) i5-1135G7 @ 2.40GHz", "11th Gen Intel Core i5-1135G7"],
  ])("processor %s", (text, want) => {
    expect(cleanCpu(text)).toBe(want);
  });

  it("tells masked and software renderers", () => {
    expect([isMasked(" Apple GPU "), isMasked("webkit webgl"), isMasked("Apple M1"), isMasked(null)]).toEqual([
      true,
      true,
      false,
      false,
    ]);
    expect([
      isSoftwareRenderer("none"),
      isSoftwareRenderer("Mesa softpipe"),
      isSoftwareRenderer("WebKit WebGL"),
      isSoftwareRenderer(null),
    ]).toEqual([true, true, false, false]);
  });

  it("cuts a long card name", () => {
    const long = "A".repeat(60);
    expect(cleanGpu(long)).toBe(`${"A".repeat(46)}…`);
  });
});

describe("recommendations and the probe", () => {
  const base = {
    rating: "poor",
    lite: false,
    software: true,
    gpuEnabled: true,
    voiceOn: true,
    sttAuto: true,
    threads: 4,
  } as const;
  it.each([
    [{ ...base }, ["lite_on", "voice_off", "stt_auto_off", "gpu_off"]],
    [{ ...base, lite: true, threads: 8, gpuEnabled: false }, ["gpu_on"]],
    [{ ...base, gpuEnabled: null, threads: 8 }, ["lite_on"]],
    [{ ...base, rating: "good", lite: true, software: false }, ["lite_off"]],
    [{ ...base, rating: "good", lite: true }, []],
  ] as const)("%j", (facts, want) => {
    expect(recommend(facts)).toEqual(want);
  });

  it.each([
    [
      {
        renderer: "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)",
        threads: 15,
        memoryGb: 16,
        medianMs: 16,
      },
      "software",
    ],
    [{ renderer: "WebKit WebGL", threads: 8, memoryGb: undefined, medianMs: 16 }, null],
    [{ renderer: "Mesa softpipe", threads: 8, memoryGb: undefined, medianMs: 16 }, null],
    [{ renderer: "WebKit WebGL", threads: 2, memoryGb: undefined, medianMs: 16 }, "cores"],
    [{ renderer: null, threads: undefined, memoryGb: 2, medianMs: null }, "memory"],
    [{ renderer: "WebKit WebGL", threads: 8, memoryGb: 8, medianMs: 29 }, "frames"],
  ] as const)("probe %j", (facts, want) => {
    expect(probeReason(facts)).toBe(want);
  });

  it("keeps a trial for 15 minutes", () => {
    const rec = (at: number) => JSON.stringify({ change: "gpu_off", before: { fps: 30, jank: 0.2 }, at });
    const now = 10_000_000;
    expect(readTrial(rec(now - 60_000), now)?.change).toBe("gpu_off");
    expect(readTrial(rec(now - 16 * 60_000), now)).toBeNull();
    expect(readTrial("{", now)).toBeNull();
    expect(readTrial(null, now)).toBeNull();
  });
});
