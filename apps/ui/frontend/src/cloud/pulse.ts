// The frame's cloud rules that need no screen: the pulse's cadence, what a
// changed pulse reply asks for, and which inbox entries are new.

import { sameValue } from "../shared/same";

export const kPulseVisibleMs = 3000;
export const kPulseHiddenMs = 20_000;
export const kPackCheckEveryMs = 5 * 60_000;

// While hidden there are no requests, only a new timer.
export function pulseWait(visible: boolean): { ms: number; ask: boolean } {
  return visible ? { ms: kPulseVisibleMs, ask: true } : { ms: kPulseHiddenMs, ask: false };
}

export interface PulseReply {
  inbox_at?: unknown;
  inbox_count?: unknown;
  packs?: unknown;
  pack_count?: unknown;
  market?: unknown;
}

const same = (a: unknown, b: unknown) => sameValue(a ?? null, b ?? null);

export interface PulseWork {
  inbox: boolean;
  packCheck: boolean;
  market: boolean;
}

// What a reply asks for against the previous one; the first reply is the
// baseline and runs the first pack check.
export function pulseWork(prev: PulseReply | null, next: PulseReply, lastCheck: number, now: number): PulseWork {
  if (prev === null) return { inbox: false, packCheck: true, market: false };
  return {
    inbox: !same(prev.inbox_at, next.inbox_at) || !same(prev.inbox_count, next.inbox_count),
    packCheck:
      !same(prev.packs, next.packs) || !same(prev.pack_count, next.pack_count) || now - lastCheck >= kPackCheckEveryMs,
    market: !same(prev.market, next.market),
  };
}

// The entries not seen before; the first load only records them.
export function newEntries<T extends { id: string }>(
  seen: Set<string> | null,
  entries: readonly T[],
): { fresh: T[]; seen: Set<string> } {
  const next = new Set(entries.map((e) => e.id));
  if (seen === null) return { fresh: [], seen: next };
  return { fresh: entries.filter((e) => !seen.has(e.id)), seen: new Set([...seen, ...next]) };
}
