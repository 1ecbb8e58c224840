import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { Api } from "../api";
import { fakeTransport } from "../transport";
import { useLibrary } from "./useLibrary";

// A core whose "sounds.list" replies wait until the test lets them go; each
// reply lists the sounds that existed when the request was answered.
function slowCore() {
  const pending: (() => void)[] = [];
  let names: string[] = [];
  let lists = 0;
  const transport = fakeTransport("main", {
    rpc: (args: unknown) => {
      const m = (args as { method: string }).method;
      if (m === "categories.list") return [];
      lists += 1;
      return new Promise((resolve) => {
        pending.push(() =>
          resolve(names.map((name, i) => ({ id: i + 1, name, path: `/s/${name}.wav`, duration_ms: 1000 }))),
        );
      });
    },
  });
  return {
    api: new Api(transport),
    set: (n: string[]) => (names = n),
    changed: () => transport.emit("core-event", { type: "library_changed" }),
    release: async () => {
      const all = pending.splice(0);
      await act(async () => {
        for (const r of all) r();
        await new Promise((r) => setTimeout(r, 0));
      });
      return all.length;
    },
    lists: () => lists,
  };
}

const quiet = () => {};

describe("the library's loads", () => {
  it("a burst of changes during a load gives one more load, which shows the last state", async () => {
    const core = slowCore();
    core.set(["A"]);
    const { result } = renderHook(() => useLibrary(core.api, quiet));
    expect(core.lists()).toBe(1);
    for (let i = 2; i <= 30; ++i) {
      core.set(Array.from({ length: i }, (_, k) => String.fromCharCode(64 + k + 1)));
      act(() => core.changed());
    }
    expect(core.lists()).toBe(1);
    expect(await core.release()).toBe(1);
    // The first reply lands, then exactly one load follows for the burst.
    expect(core.lists()).toBe(2);
    expect(await core.release()).toBe(1);
    expect(core.lists()).toBe(2);
    expect(result.current.lib.sounds).toHaveLength(30);
    expect(result.current.loaded).toBe(true);
  });

  it("a reload asked for during a load resolves only after a load started later", async () => {
    const core = slowCore();
    core.set(["A"]);
    const { result } = renderHook(() => useLibrary(core.api, quiet));
    core.set(["A", "B"]);
    let done = false;
    void result.current.reload().then(() => (done = true));
    await core.release();
    expect(done).toBe(false);
    await core.release();
    expect(done).toBe(true);
    expect(result.current.lib.sounds.map((s) => s.name)).toEqual(["A", "B"]);
  });
});
