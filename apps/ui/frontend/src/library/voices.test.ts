import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { CoreEvent } from "../api";
import { elapsedMs, VoiceModel } from "./voices";

const started = (voice: number, sound: number | null, duration: number): CoreEvent => ({
  type: "voice_started",
  voice,
  sound_id: sound,
  target: "both",
  offset_ms: 0,
  length_ms: duration,
  duration_ms: duration,
  looped: false,
});

// Each step: wait this many ms, then apply the event (if any), then expect
// the playing voices as [voice, paused] pairs.
type Step = [wait: number, ev: CoreEvent | null, want: [number, boolean][]];

const cases: [string, Step[]][] = [
  [
    "ends by itself after its duration",
    [
      [0, started(1, 10, 1000), [[1, false]]],
      [999, null, [[1, false]]],
      [1, null, []],
    ],
  ],
  [
    "stop ends one voice, the other goes on",
    [
      [0, started(1, 10, 5000), [[1, false]]],
      [
        0,
        started(2, 11, 5000),
        [
          [1, false],
          [2, false],
        ],
      ],
      [100, { type: "voice_stopped", voice: 1 }, [[2, false]]],
    ],
  ],
  [
    "stop all and resync clear everything",
    [
      [0, started(1, 10, 5000), [[1, false]]],
      [
        0,
        started(2, null, 5000),
        [
          [1, false],
          [2, false],
        ],
      ],
      [10, { type: "all_stopped" }, []],
      [0, started(3, 10, 5000), [[3, false]]],
      [10, { type: "resync" }, []],
    ],
  ],
  [
    "a pause freezes the end; resume ends after length minus offset",
    [
      [0, started(1, 10, 1000), [[1, false]]],
      [400, { type: "voice_paused", voice: 1, paused: true, offset_ms: 400, length_ms: 1000 }, [[1, true]]],
      [5000, null, [[1, true]]],
      [0, { type: "voice_paused", voice: 1, paused: false, offset_ms: 400, length_ms: 1000 }, [[1, false]]],
      [599, null, [[1, false]]],
      [1, null, []],
    ],
  ],
  [
    "a seek moves the end to its duration from then",
    [
      [0, started(1, 10, 1000), [[1, false]]],
      [900, { type: "voice_seeked", voice: 1, offset_ms: 200, length_ms: 1000, duration_ms: 800 }, [[1, false]]],
      [799, null, [[1, false]]],
      [1, null, []],
    ],
  ],
  [
    "events for unknown voices change nothing",
    [
      [0, { type: "voice_stopped", voice: 7 }, []],
      [0, { type: "voice_paused", voice: 7, paused: false, offset_ms: 0, length_ms: 10 }, []],
      [0, { type: "status", status: {} } as CoreEvent, []],
    ],
  ],
];

describe("playing state", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it.each(cases)("%s", (_name, steps) => {
    let changes = 0;
    const m = new VoiceModel(() => ++changes);
    for (const [wait, ev, want] of steps) {
      vi.advanceTimersByTime(wait);
      if (ev) m.apply(ev);
      expect(m.voices().map((v) => [v.voice, v.paused])).toEqual(want);
    }
    m.dispose();
  });

  it("groups voices by sound and reports each change", () => {
    let changes = 0;
    const m = new VoiceModel(() => ++changes);
    m.apply(started(1, 10, 1000));
    m.apply(started(2, 10, 2000));
    expect(m.forSound(10).map((v) => v.voice)).toEqual([1, 2]);
    vi.advanceTimersByTime(1000);
    expect(m.forSound(10).map((v) => v.voice)).toEqual([2]);
    expect(changes).toBe(3);
    m.dispose();
  });

  it("works out the elapsed time across pause, resume and seek, held at the length", () => {
    const m = new VoiceModel(() => {});
    const at = () => elapsedMs(m.voices()[0]!, Date.now());
    m.apply(started(1, 10, 10000));
    vi.advanceTimersByTime(1500);
    expect(at()).toBe(1500);
    m.apply({ type: "voice_paused", voice: 1, paused: true, offset_ms: 1600, length_ms: 10000 });
    vi.advanceTimersByTime(5000);
    expect(at()).toBe(1600);
    m.apply({ type: "voice_seeked", voice: 1, offset_ms: 8000, length_ms: 10000, duration_ms: 2000 });
    expect(at()).toBe(8000);
    m.apply({ type: "voice_paused", voice: 1, paused: false, offset_ms: 8000, length_ms: 10000 });
    vi.advanceTimersByTime(1000);
    expect(at()).toBe(9000);
    expect(elapsedMs({ ...m.voices()[0]!, at: Date.now() - 60000 }, Date.now())).toBe(10000);
    m.dispose();
  });
});
