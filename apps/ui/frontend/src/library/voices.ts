// Which sounds are playing. The core says when a voice starts, pauses,
// moves or is stopped, but nothing when it ends by itself: that end is
// worked out from the lengths the events carry.

import type { CoreEvent } from "../api";

export interface Voice {
  voice: number;
  soundId: number | null;
  paused: boolean;
  // When the voice ends (ms on the model's clock); null while paused.
  endsAt: number | null;
  // Where it was at `at` (ms on the model's clock) and how long it is: the
  // row's elapsed time is worked out from these between events.
  offsetMs: number;
  lengthMs: number;
  at: number;
}

// The position now, held at the length (a voice ends by itself silently).
export function elapsedMs(v: Voice, now: number): number {
  const run = v.paused ? 0 : Math.max(0, now - v.at);
  return Math.min(v.lengthMs, v.offsetMs + run);
}

type Timers = {
  set: (fn: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
};

const kDefaultTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

export class VoiceModel {
  private readonly m_voices = new Map<number, Voice>();
  private m_timer: unknown = null;

  constructor(
    private readonly m_onChange: () => void,
    private readonly m_now: () => number = () => Date.now(),
    private readonly m_timers: Timers = kDefaultTimers,
  ) {}

  get count(): number {
    return this.m_voices.size;
  }

  voices(): Voice[] {
    return [...this.m_voices.values()];
  }

  forSound(soundId: number): Voice[] {
    return this.voices().filter((v) => v.soundId === soundId);
  }

  // Applies one core event; returns whether it changed anything.
  apply(ev: CoreEvent): boolean {
    const now = this.m_now();
    const id = num("voice" in ev ? ev.voice : undefined);
    switch (ev.type) {
      case "voice_started":
        this.m_voices.set(id, {
          voice: id,
          soundId: typeof ev.sound_id === "number" ? ev.sound_id : null,
          paused: false,
          endsAt: now + num(ev.duration_ms),
          offsetMs: num(ev.offset_ms),
          lengthMs: num(ev.length_ms) || num(ev.offset_ms) + num(ev.duration_ms),
          at: now,
        });
        break;
      case "voice_paused": {
        const v = this.m_voices.get(id);
        if (!v) return false;
        // A new record, not the old one changed: rows compare their voice
        // by identity to know they must be drawn again.
        const paused = ev.paused === true;
        this.m_voices.set(id, {
          ...v,
          paused,
          endsAt: paused ? null : now + Math.max(0, num(ev.length_ms) - num(ev.offset_ms)),
          offsetMs: num(ev.offset_ms),
          lengthMs: num(ev.length_ms) > 0 ? num(ev.length_ms) : v.lengthMs,
          at: now,
        });
        break;
      }
      case "voice_seeked": {
        const v = this.m_voices.get(id);
        if (!v) return false;
        this.m_voices.set(id, {
          ...v,
          endsAt: v.paused ? null : now + num(ev.duration_ms),
          offsetMs: num(ev.offset_ms),
          lengthMs: num(ev.length_ms) > 0 ? num(ev.length_ms) : v.lengthMs,
          at: now,
        });
        break;
      }
      case "voice_stopped":
        if (!this.m_voices.delete(id)) return false;
        break;
      case "all_stopped":
      case "resync":
        if (this.m_voices.size === 0) return false;
        this.m_voices.clear();
        break;
      default:
        return false;
    }
    this.schedule();
    this.m_onChange();
    return true;
  }

  // One timer, for the earliest end.
  private schedule(): void {
    if (this.m_timer !== null) this.m_timers.clear(this.m_timer);
    this.m_timer = null;
    let next = Infinity;
    for (const v of this.m_voices.values()) if (v.endsAt !== null && v.endsAt < next) next = v.endsAt;
    if (next === Infinity) return;
    this.m_timer = this.m_timers.set(
      () => {
        this.m_timer = null;
        this.expire();
      },
      Math.max(0, next - this.m_now()),
    );
  }

  private expire(): void {
    const now = this.m_now();
    let changed = false;
    for (const [id, v] of this.m_voices) {
      if (v.endsAt !== null && v.endsAt <= now) {
        this.m_voices.delete(id);
        changed = true;
      }
    }
    this.schedule();
    if (changed) this.m_onChange();
  }

  dispose(): void {
    if (this.m_timer !== null) this.m_timers.clear(this.m_timer);
    this.m_timer = null;
  }
}
