import { describe, expect, it } from "vitest";

import { RpcError } from "../api";
import { batchAdd, bulkGrab, inPack, pickRange } from "./batch";

const rate = (code: string) => new RpcError(7, "429", { status: 429, code });

function deps(
  opts: {
    upload?: (id: number, n: number) => Promise<{ id: string }>;
    addItems?: (ids: string[]) => Promise<unknown>;
  } = {},
) {
  const log = {
    running: 0,
    peak: 0,
    chunks: [] as string[][],
    waits: 0,
    calls: new Map<number, number>(),
    publish: [] as boolean[],
  };
  return {
    log,
    d: {
      upload: async (id: number) => {
        const n = (log.calls.get(id) ?? 0) + 1;
        log.calls.set(id, n);
        log.running += 1;
        log.peak = Math.max(log.peak, log.running);
        try {
          await Promise.resolve();
          await Promise.resolve();
          return opts.upload ? await opts.upload(id, n) : { id: `r${id}` };
        } finally {
          log.running -= 1;
        }
      },
      addItems: async (ids: string[], publish: boolean) => {
        log.chunks.push(ids);
        log.publish.push(publish);
        return opts.addItems ? opts.addItems(ids) : { done: ids.length, failed: 0, id: "p" };
      },
      wait: async () => {
        log.waits += 1;
      },
    },
  };
}

describe("batchAdd", () => {
  it("runs four uploads at once and sends the ids in chunks of 200", async () => {
    const { d, log } = deps();
    const ids = Array.from({ length: 450 }, (_, i) => i + 1);
    const seen: number[] = [];
    const r = await batchAdd(d, ids, true, (n, total) => {
      expect(total).toBe(450);
      seen.push(n);
    });
    expect(log.peak).toBe(4);
    expect(log.chunks.map((c) => c.length)).toEqual([200, 200, 50]);
    expect(new Set(log.chunks.flat()).size).toBe(450);
    expect(log.publish).toEqual([true, true, true]);
    expect(seen[seen.length - 1]).toBe(450);
    expect(r).toMatchObject({ done: 450, failed: 0, hasPack: true, firstError: null });
  });

  it("retries a rate-limited upload, at most twenty times", async () => {
    const { d, log } = deps({
      upload: async (id, n) => {
        if (id === 1 && n <= 2) throw rate("rate_limited");
        if (id === 2) throw rate("rate_limited");
        return { id: `r${id}` };
      },
    });
    const r = await batchAdd(d, [1, 2, 3], false, () => {});
    expect(log.calls.get(1)).toBe(3);
    expect(log.calls.get(2)).toBe(21);
    expect(log.waits).toBe(22);
    expect(r.done).toBe(2);
    expect(r.failed).toBe(1);
    expect(log.chunks.map((c) => [...c].sort())).toEqual([["r1", "r3"]]);
  });

  it("stops at a 429 without the retry code; the unstarted count as failed and the stop's error is kept", async () => {
    const hard = rate("quota");
    const { d, log } = deps({
      upload: async (id) => {
        if (id === 2) throw hard;
        return { id: `r${id}` };
      },
    });
    const ids = Array.from({ length: 20 }, (_, i) => i + 1);
    const r = await batchAdd(d, ids, false, () => {});
    expect(log.calls.size).toBeLessThan(20);
    expect(r.done + r.failed).toBe(20);
    expect(r.failed).toBe(20 - log.chunks.flat().length);
    expect(r.firstError).toBe(hard);
  });

  it("counts a reply without done as the chunk's size, and a failed chunk's ids as failed", async () => {
    let n = 0;
    const bad = new Error("down");
    const { d } = deps({
      addItems: async (ids) => {
        n += 1;
        if (n === 2) throw bad;
        return n === 1 ? { id: "p1" } : { done: ids.length - 1, failed: 1, id: "p3" };
      },
    });
    const ids = Array.from({ length: 410 }, (_, i) => i + 1);
    const r = await batchAdd(d, ids, false, () => {});
    expect(r.done).toBe(200 + 9);
    expect(r.failed).toBe(200 + 1);
    expect(r.firstError).toBe(bad);
    expect(r.pack).toEqual({ done: 9, failed: 1, id: "p3" });
  });

  it("gives no pack when no sound was uploaded", async () => {
    const { d, log } = deps({
      upload: async () => {
        throw new Error("x");
      },
    });
    const r = await batchAdd(d, [1, 2], false, () => {});
    expect(log.chunks).toEqual([]);
    expect(r).toMatchObject({ done: 0, failed: 2, hasPack: false });
  });
});

describe("inPack", () => {
  const ids = new Set(["a1"]);
  const names = new Set(["Boing"]);
  it.each([
    [{ name: "x", remote_id: "a1" }, true],
    [{ name: "Boing", remote_id: "zz" }, false],
    [{ name: "Boing" }, true],
    [{ name: "Boing", remote_id: null }, true],
    [{ name: "Other" }, false],
  ])("%o → %s", (s, want) => expect(inPack(s, ids, names)).toBe(want));
});

describe("bulkGrab", () => {
  it("skips those in the library, retries a 429 at most twenty times, counts other errors", async () => {
    const tries = new Map<string, number>();
    let waits = 0;
    const r = await bulkGrab(
      ["a", "b", "c", "d", "e"],
      (id) => id === "a",
      async (id) => {
        const n = (tries.get(id) ?? 0) + 1;
        tries.set(id, n);
        if (id === "b" && n <= 3) throw rate("x");
        if (id === "c") throw rate("x");
        if (id === "d") throw new Error("gone");
      },
      async () => {
        waits += 1;
      },
    );
    expect(r).toEqual({ added: 2, failed: 2, already: 1 });
    expect(tries.get("b")).toBe(4);
    expect(tries.get("c")).toBe(21);
    expect(tries.has("a")).toBe(false);
    expect(waits).toBe(23);
  });
});

describe("pickRange", () => {
  const shown = ["a", "b", "c", "d"];
  it.each([
    [null, "c", ["c"]],
    ["b", "d", ["b", "c", "d"]],
    ["d", "a", ["a", "b", "c", "d"]],
    ["z", "b", ["b"]],
  ] as const)("from %s to %s", (last, id, want) => expect(pickRange(shown, last, id)).toEqual(want));
});
