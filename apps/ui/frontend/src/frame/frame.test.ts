import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Api } from "../api";
import { fakeTransport } from "../transport";
import { kDefaultPrefs, readLang, readPrefs, wizardNeeded } from "./prefs";
import { SettingsModel } from "./settings";
import { NoticeModel } from "./notices";

describe("ui.prefs", () => {
  it.each([
    ["nothing stored", null, {}],
    ["not an object", "x", {}],
    ["an array", [true], {}],
    [
      "all valid",
      {
        onTop: true,
        typeToSearch: true,
        tourSeen: 2,
        smartOpen: false,
        coachSeen: true,
        perf: "low",
        perfNoticed: true,
        theme: "dark",
        keyboard: "tkl",
      },
      {
        onTop: true,
        typeToSearch: true,
        tourSeen: 2,
        smartOpen: false,
        coachSeen: true,
        perf: "low",
        perfNoticed: true,
        theme: "dark",
        keyboard: "tkl",
      },
    ],
    [
      "wrong kinds",
      {
        onTop: "yes",
        typeToSearch: 1,
        tourSeen: "3",
        smartOpen: null,
        coachSeen: 0,
        perf: "fast",
        perfNoticed: "true",
        theme: "Dark",
        keyboard: 60,
      },
      {},
    ],
    [
      "some valid",
      { typeToSearch: true, theme: "light", tourSeen: -1, keyboard: "60" },
      { typeToSearch: true, theme: "light", keyboard: "60" },
    ],
  ])("%s", (_name, stored, changed) => {
    expect(readPrefs(stored)).toEqual({ ...kDefaultPrefs, ...changed });
  });
  it("defaults in member order", () => {
    expect(Object.values(kDefaultPrefs)).toEqual([false, false, 0, true, false, "auto", false, "auto", "auto"]);
  });
});

describe("ui.lang and the wizard rule", () => {
  it.each([
    ["en", "tr-TR", "en"],
    ["tr", "en-US", "tr"],
    [null, "tr-TR", "tr"],
    [null, "TR", "tr"],
    [null, "de-DE", "en"],
    ["fr", "tr", "tr"],
  ])("stored %j, browser %s", (stored, nav, want) => {
    expect(readLang(stored, nav)).toBe(want);
  });
  it.each([
    [null, "live", false, true],
    [false, "live", false, true],
    [true, "live", true, false],
    [true, "no_apo", false, false],
    [true, "no_apo", true, true],
  ])("done %j, mic %s, file missing %j", (done, mic, missing, want) => {
    expect(wizardNeeded(done, mic, missing)).toBe(want);
  });
});

describe("settings save", () => {
  let now = 0;
  beforeEach(() => {
    now = 1000;
  });

  function setup(set: (args: unknown) => unknown) {
    const tr = fakeTransport("main", {
      rpc: (args) => {
        const { method, params } = args as { method: string; params: unknown };
        if (method === "settings.set") return set(params);
        if (method === "settings.get") return { volume: 0.5, stored: true };
        throw { code: -32601, message: "yok" };
      },
    });
    const seen: unknown[] = [];
    const warnings: string[] = [];
    const timers: (() => void)[] = [];
    const model = new SettingsModel(
      new Api(tr),
      (s) => seen.push(s),
      (w) => warnings.push(w),
      () => now,
      (fn) => timers.push(fn),
    );
    return { tr, model, seen, warnings, timers };
  }

  it("applies at once, then adopts the core's record", async () => {
    let release!: (v: unknown) => void;
    const { model, seen } = setup(() => new Promise((r) => (release = r)));
    const saving = model.save({ volume: 0.9 });
    expect(model.settings).toEqual({ volume: 0.9 });
    release({ volume: 0.8 });
    await saving;
    expect(seen).toEqual([{ volume: 0.9 }, { volume: 0.8 }]);
  });

  it("a save's late answer does not undo a later save", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const { model } = setup((params) => new Promise((r) => answers.push(() => r(params))));
    const first = model.save({ source: "speaker" });
    const second = model.save({ source: "app", app: "Oyun.exe" });
    answers[0]!(null);
    await first;
    expect(model.settings).toEqual({ source: "app", app: "Oyun.exe" });
    answers[1]!(null);
    await second;
    expect(model.settings).toEqual({ source: "app", app: "Oyun.exe" });
  });

  it("a refusal is a warning and the stored record comes back", async () => {
    const { model, warnings, tr } = setup(() => {
      throw { code: 3, message: "ses adı 1–40 karakter olmalı", data: null };
    });
    await model.save({ volume: 9 });
    expect(warnings).toEqual(["ses adı 1–40 karakter olmalı"]);
    expect(model.settings).toEqual({ volume: 0.5, stored: true });
    expect(tr.calls.map((c) => (c.args as { method: string }).method)).toEqual(["settings.set", "settings.get"]);
  });

  it("ignores its own echo within 1 s, not a later change", async () => {
    const { model } = setup((p) => p);
    await model.save({ volume: 0.3 });
    now += 999;
    model.onChanged({ volume: 0.1 });
    expect(model.settings).toEqual({ volume: 0.3 });
    now += 2;
    model.onChanged({ volume: 0.1 });
    expect(model.settings).toEqual({ volume: 0.1 });
  });

  it("reads again after the saves a different change that came meanwhile", async () => {
    const { model, tr, timers } = setup((p) => p);
    await model.save({ volume: 0.3 });
    model.onChanged({ volume: 0.3 }); // our own echo: nothing more
    expect(timers).toHaveLength(0);
    model.onChanged({ volume: 0.3, hotkey: "F2" }); // someone else's, at the same moment
    model.onChanged({ volume: 0.3, hotkey: "F3" });
    expect(timers).toHaveLength(1);
    await model.save({ volume: 0.4 });
    timers.shift()!(); // still within the last save's window: waits again
    expect(timers).toHaveLength(1);
    now += 1000;
    timers.shift()!();
    await Promise.resolve();
    await Promise.resolve();
    const methods = tr.calls.map((c) => (c.args as { method: string }).method);
    expect(methods).toEqual(["settings.set", "settings.set", "settings.get"]);
    await vi.waitFor(() => expect(model.settings).toEqual({ volume: 0.5, stored: true }));
  });

  it.each([
    ["another program's change from the events", (m: SettingsModel) => m.onChanged({ volume: 0.7, hotkey: "F2" })],
    ["a save of ours", (m: SettingsModel) => m.save({ volume: 0.7, hotkey: "F2" })],
  ])("a record read before %s, answered after it, is read again", async (_name, change) => {
    let release!: (v: unknown) => void;
    const gets: number[] = [];
    const tr = fakeTransport("main", {
      rpc: (args) => {
        const { method, params } = args as { method: string; params: unknown };
        if (method === "settings.set") return params;
        gets.push(gets.length);
        return gets.length === 1 ? new Promise((r) => (release = r)) : { volume: 0.7, hotkey: "F2" };
      },
    });
    now += 5000;
    const model = new SettingsModel(
      new Api(tr),
      () => {},
      () => {},
      () => now,
      () => {},
    );
    const loading = model.load();
    await Promise.resolve();
    await change(model);
    release({ volume: 0.5 });
    await loading;
    expect(model.settings).toEqual({ volume: 0.7, hotkey: "F2" });
    expect(gets).toHaveLength(2);
  });

  it("a record read with nothing taken meanwhile is taken at once", async () => {
    const { model, tr } = setup((p) => p);
    await model.load();
    expect(model.settings).toEqual({ volume: 0.5, stored: true });
    expect(tr.calls).toHaveLength(1);
  });

  it("ignores an echo that arrives before the reply", async () => {
    let release!: (v: unknown) => void;
    const { model } = setup(() => new Promise((r) => (release = r)));
    const saving = model.save({ volume: 0.3 });
    now += 5000;
    model.onChanged({ volume: 0.1 });
    release({ volume: 0.3 });
    await saving;
    expect(model.settings).toEqual({ volume: 0.3 });
  });
});

describe("notices", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("info fades after 4 s, a warning stays, a once-only key shows once", () => {
    const stored: string[][] = [];
    const m = new NoticeModel(
      () => {},
      (keys) => stored.push(keys),
    );
    m.adoptSeen(["old"]);
    m.push({ text: "i", tone: "info" });
    m.push({ text: "w", tone: "warn" });
    expect(m.push({ text: "o", tone: "info", onceKey: "old" })).toBeNull();
    m.push({ text: "n", tone: "warn", onceKey: "new" });
    expect(m.push({ text: "n", tone: "warn", onceKey: "new" })).toBeNull();
    expect(stored).toEqual([["old", "new"]]);
    vi.advanceTimersByTime(3999);
    expect(m.list.map((n) => n.text)).toEqual(["i", "w", "n"]);
    vi.advanceTimersByTime(1);
    expect(m.list.map((n) => n.text)).toEqual(["w", "n"]);
    m.dismiss(m.list[0]!.id);
    expect(m.list.map((n) => n.text)).toEqual(["n"]);
  });
});
