import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import { buildRows, derive, keyId, normalised, selectRows, withHotkey } from "./derive";
import { kBoards, reach } from "./layouts";

const t = makeT("tr", "linux");

describe("derived keys", () => {
  it("clashes on the normalised text, lights on the key id", () => {
    expect(normalised("Ctrl+F1")).toBe(normalised("ctrl + f1"));
    expect(normalised("Ctrl+F1")).not.toBe(normalised("Shift+F1"));
    expect(keyId("Ctrl+F1")).toBe("f1");
    expect(keyId("Shift + F1 ")).toBe("f1");
    expect(keyId("Mouse4")).toBe("mouse4");
  });
  it("finds clashes, lit keys and keys off the board", () => {
    const rows = buildRows(t, { stop_all_hotkey: "Ctrl+F1", random_hotkey: "Shift+F1" }, [
      { id: 1, name: "a", hotkey: "ctrl + f1", category_id: null },
      { id: 2, name: "b", hotkey: "F13", category_id: null },
    ]);
    const d = derive(rows, "full");
    expect([...d.clashing].sort()).toEqual(["sound:1", "stop_all"]);
    expect(d.byKey.get("f1")).toHaveLength(3);
    expect(d.otherKeys).toEqual(["f13"]);
  });
});

describe("layouts", () => {
  it.each([
    ["numpad5", "60", "none"],
    ["numlock", "tkl", "none"],
    ["delete", "60", "fn"],
    ["f1", "65", "fn"],
    ["delete", "65", "direct"],
    ["f13", "60", "direct"],
    ["mouse4", "60", "direct"],
    ["numpad5", "full", "direct"],
    // The numpad's Enter shares the main Enter's id.
    ["enter", "60", "direct"],
  ] as const)("%s on %s: %s", (id, layout, want) => {
    expect(reach(id, layout)).toBe(want);
  });
  it("keeps every key inside its board and no two keys overlapping", () => {
    for (const [name, b] of Object.entries(kBoards)) {
      for (const k of b.keys) {
        expect(k.x + k.w, `${name} ${k.label}`).toBeLessThanOrEqual(b.width + 1e-9);
        expect(k.y + k.h, `${name} ${k.label}`).toBeLessThanOrEqual(b.height + 1e-9);
      }
      for (let i = 0; i < b.keys.length; ++i) {
        for (let j = i + 1; j < b.keys.length; ++j) {
          const a = b.keys[i]!;
          const c = b.keys[j]!;
          const overlap =
            a.x < c.x + c.w - 1e-9 && c.x < a.x + a.w - 1e-9 && a.y < c.y + c.h - 1e-9 && c.y < a.y + a.h - 1e-9;
          expect(overlap, `${name}: ${a.label} and ${c.label}`).toBe(false);
        }
      }
    }
    expect(kBoards.full.keys.filter((k) => k.id.startsWith("numpad"))).toHaveLength(15);
    expect(kBoards["60"].keys.some((k) => k.id === "f1")).toBe(false);
  });
});

describe("rows", () => {
  const settings = {
    voice: {
      toggle_hotkey: null,
      hotkeys: { "builtin:robot": "F8", "custom:v1": "F9", "custom:gone": "F10" },
      custom: [{ id: "v1", name: "Benim sesim" }],
    },
  };
  it("labels voice rows by preset, custom name or id", () => {
    const rows = buildRows(t, settings, []).filter((r) => r.group === "voice");
    expect(rows.map((r) => r.label)).toEqual([t("sc.voiceToggle"), "Robot", "Benim sesim", "gone"]);
  });
  it("clears a voice entry out of the map and keeps the rest", () => {
    const next = withHotkey(settings, ["voice", "hotkeys", "builtin:robot"], null);
    expect((next.voice as { hotkeys: object }).hotkeys).toEqual({ "custom:v1": "F9", "custom:gone": "F10" });
    expect((next.voice as { custom: unknown }).custom).toEqual(settings.voice.custom);
    expect(withHotkey({ translator: { tier: "cpu" } }, ["translator", "hotkey"], "F2")).toEqual({
      translator: { tier: "cpu", hotkey: "F2" },
    });
  });
  it("selects by chip, search and focused key", () => {
    const rows = buildRows(t, { stop_all_hotkey: "Ctrl+A" }, [
      { id: 1, name: "Alkış", hotkey: null, category_id: null },
      { id: 2, name: "Kapı", hotkey: "Numpad5", category_id: null },
    ]);
    const d = derive(rows, "60");
    const ids = (chip: Parameters<typeof selectRows>[2], q = "", focus: string | null = null) =>
      selectRows(rows, d, chip, q, focus).map((r) => r.id);
    expect(ids("sounds")).toEqual(["sound:2"]);
    expect(ids("sounds", "alk")).toEqual(["sound:1"]);
    expect(ids("missing")).toEqual(["sound:2"]);
    expect(ids("all")).not.toContain("sound:1");
    expect(ids("all", "numpad")).toEqual(["sound:2"]);
    expect(ids("unset")).toContain("sound:1");
    expect(ids("all", "", "a")).toEqual(["stop_all"]);
  });
});
