// Uploading chosen library sounds into a pack: a few uploads at once, a
// rate-limited upload retried a second later, a hard rate limit stopping the
// rest, then the uploaded ids added to the pack in large requests.

import { RpcError } from "../api";

export const kUploadWorkers = 4;
export const kRateRetries = 20;
export const kRateRetryMs = 1000;
export const kItemChunk = 200;

export interface BatchDeps {
  upload: (soundId: number, isPublic: boolean) => Promise<{ id: string }>;
  addItems: (ids: string[], publish: boolean) => Promise<unknown>;
  wait: (ms: number) => Promise<void>;
}

export interface BatchResult {
  done: number;
  failed: number;
  pack: unknown;
  hasPack: boolean;
  firstError: unknown;
}

function rateCode(e: unknown): "retry" | "stop" | null {
  if (!(e instanceof RpcError) || typeof e.data !== "object" || e.data === null) return null;
  const d = e.data as { status?: unknown; code?: unknown };
  if (d.status !== 429) return null;
  return d.code === "rate_limited" ? "retry" : "stop";
}

export async function batchAdd(
  deps: BatchDeps,
  soundIds: readonly number[],
  isPublic: boolean,
  progress: (done: number, total: number) => void,
): Promise<BatchResult> {
  const total = soundIds.length;
  const uploaded: string[] = [];
  let failed = 0;
  let finished = 0;
  let next = 0;
  let stop = false;
  let firstError: unknown = null;
  let hasError = false;
  const keep = (e: unknown) => {
    if (!hasError) {
      hasError = true;
      firstError = e;
    }
  };

  const one = async (id: number) => {
    for (let retries = 0; ; ++retries) {
      try {
        const r = await deps.upload(id, isPublic);
        uploaded.push(r.id);
        return;
      } catch (e) {
        const rate = rateCode(e);
        if (rate === "retry" && retries < kRateRetries && !stop) {
          await deps.wait(kRateRetryMs);
          continue;
        }
        if (rate === "stop") stop = true;
        // The stopping upload's error is kept too, so the warning after a stop has a text.
        failed += 1;
        keep(e);
        return;
      }
    }
  };

  const worker = async () => {
    while (!stop && next < total) {
      const id = soundIds[next++]!;
      await one(id);
      finished += 1;
      progress(finished, total);
    }
  };
  await Promise.all(Array.from({ length: Math.min(kUploadWorkers, total) }, worker));
  failed += total - next;

  let done = 0;
  let pack: unknown = null;
  let hasPack = false;
  for (let i = 0; i < uploaded.length; i += kItemChunk) {
    const chunk = uploaded.slice(i, i + kItemChunk);
    try {
      const r = (await deps.addItems(chunk, isPublic)) as { done?: unknown; failed?: unknown } | null;
      const o = typeof r === "object" && r !== null ? r : {};
      done += typeof o.done === "number" ? o.done : chunk.length;
      failed += typeof o.failed === "number" ? o.failed : 0;
      pack = r;
      hasPack = true;
    } catch (e) {
      failed += chunk.length;
      keep(e);
    }
  }
  return { done, failed, pack, hasPack, firstError: hasError ? firstError : null };
}

// A local sound is in the pack by its cloud id, or by name when it has none.
export function inPack(
  sound: { name: string; remote_id?: string | null },
  itemIds: ReadonlySet<string>,
  itemNames: ReadonlySet<string>,
): boolean {
  if (sound.remote_id) return itemIds.has(sound.remote_id);
  return itemNames.has(sound.name);
}

export interface GrabResult {
  added: number;
  failed: number;
  already: number;
}

// The pack page's "add to my library" over picked items: one at a time,
// those already in the library counted apart, a rate-limited add retried a
// second later.
export async function bulkGrab(
  itemIds: readonly string[],
  inLibrary: (remoteId: string) => boolean,
  add: (remoteId: string) => Promise<void>,
  wait: (ms: number) => Promise<void>,
): Promise<GrabResult> {
  const r: GrabResult = { added: 0, failed: 0, already: 0 };
  for (const id of itemIds) {
    if (inLibrary(id)) {
      r.already += 1;
      continue;
    }
    for (let retries = 0; ; ++retries) {
      try {
        await add(id);
        r.added += 1;
        break;
      } catch (e) {
        const limited =
          e instanceof RpcError &&
          typeof e.data === "object" &&
          e.data !== null &&
          (e.data as { status?: unknown }).status === 429;
        if (limited && retries < kRateRetries) {
          await wait(kRateRetryMs);
          continue;
        }
        r.failed += 1;
        break;
      }
    }
  }
  return r;
}

// Items between the last picked one and this one, both included, in the
// shown order; just this one when the last is not shown.
export function pickRange(shown: readonly string[], last: string | null, id: string): string[] {
  const a = last === null ? -1 : shown.indexOf(last);
  const b = shown.indexOf(id);
  if (a < 0 || b < 0) return [id];
  return shown.slice(Math.min(a, b), Math.max(a, b) + 1);
}
