import ts from "typescript";
import { describe, expect, it } from "vitest";

import { en, linuxOverrides, makeT, tr } from "../texts";
import { pttChoices, pttLabel } from "../shared/fields";
import { monitorMap, sortMonitors } from "../shared/monitors";
import { checkTitle, chooseDevice, micLine, readInstallError, readyRows, stepIndex, stepList } from "./steps";

describe("wizard steps", () => {
  it("has 7 steps without Discord and 8 with it, Discord third", () => {
    expect(stepList(false)).toHaveLength(7);
    expect(stepList(true)).toHaveLength(8);
    expect(stepList(true)[2]).toBe("discord");
    expect(stepList(false)).not.toContain("discord");
  });
  it("keeps the current step by id when the list changes", () => {
    expect(stepIndex(stepList(false), "test")).toBe(2);
    expect(stepIndex(stepList(true), "test")).toBe(3);
    // The Discord step left: the step before it.
    expect(stepIndex(stepList(false), "discord")).toBe(1);
  });
});

describe("the Linux microphone line", () => {
  it.each([
    ["live", null, "live"],
    ["live", { apo_registered: false }, "live"],
    ["no_apo", { apo_registered: false }, "missing"],
    ["no_apo", { apo_registered: true }, "waiting"],
    ["no_apo", null, "waiting"],
    [undefined, null, "waiting"],
  ] as const)("route %s, list %j", (route, list, want) => {
    expect(micLine(route, list)).toBe(want);
  });
});

describe("ready rows", () => {
  const ok = (id: string) => ({ id, level: "ok" });
  it("lists problems first, then the fixed list, at most 8", () => {
    const checks = [
      ok("files"),
      ok("apo"),
      { id: "mic_level", level: "warn" },
      ok("speaker"),
      { id: "other", level: "error" },
      ok("hotkeys"),
      ok("mic_route"),
      ok("mic_muted"),
      ok("extra"),
    ];
    expect(readyRows(checks).map((c) => c.id)).toEqual([
      "mic_level",
      "other",
      "apo",
      "mic_route",
      "mic_muted",
      "speaker",
      "hotkeys",
      "files",
    ]);
    const many = Array.from({ length: 10 }, (_, i) => ({ id: `w${i}`, level: "warn" }));
    expect(readyRows(many)).toHaveLength(8);
  });
  it("titles a check from the table, or by its bare id", () => {
    const t = makeT("tr", "linux", { tr: { "health.apo.ok": "{name} hazır" }, en: {} }, { tr: {}, en: {} });
    expect(checkTitle(t, { id: "apo", level: "ok", vars: { name: "Tulmo Mikrofon" } })).toBe("Tulmo Mikrofon hazır");
    expect(checkTitle(t, { id: "nope", level: "warn" })).toBe("nope");
  });
});

describe("text tables", () => {
  it("has every Linux override key in the main tables, in both languages", () => {
    for (const lang of ["tr", "en"] as const) {
      for (const key of Object.keys(linuxOverrides[lang])) {
        expect(tr[key], key).toBeTruthy();
        expect(en[key], key).toBeTruthy();
        expect(linuxOverrides[lang === "tr" ? "en" : "tr"][key], key).toBeTruthy();
      }
    }
    for (const key of Object.keys(tr)) expect(tr[key]!.length, key).toBeGreaterThan(0);
  });

  // Every text a person sees comes from the tables: no letters in JSX text or
  // in the attributes people read, and no HTML built from strings.
  it("has no inline texts in the screens", () => {
    const sources = import.meta.glob<string>(["../**/*.tsx", "!../**/*.test.tsx"], {
      query: "?raw",
      import: "default",
      eager: true,
    });
    expect(Object.keys(sources).length).toBeGreaterThan(5);
    const found: string[] = [];
    for (const [file, text] of Object.entries(sources)) {
      const src = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
      const visit = (n: ts.Node) => {
        if (ts.isJsxText(n) && /\p{L}/u.test(n.text)) found.push(`${file}: ${n.text.trim()}`);
        if (ts.isJsxAttribute(n)) {
          const name = n.name.getText(src);
          if (name === "dangerouslySetInnerHTML") found.push(`${file}: ${name}`);
          if (
            ["title", "aria-label", "placeholder", "alt"].includes(name) &&
            n.initializer &&
            ts.isStringLiteral(n.initializer) &&
            /\p{L}/u.test(n.initializer.text)
          ) {
            found.push(`${file}: ${name}="${n.initializer.text}"`);
          }
        }
        ts.forEachChild(n, visit);
      };
      visit(src);
    }
    expect(found).toEqual([]);
  });
});

describe("push-to-talk choices", () => {
  it.each([
    [0, [0, 150, 300, 500, 800, 1200]],
    [1000, [0, 150, 300, 500, 800, 1000, 1200]],
    [250, [0, 150, 250, 300, 500, 800, 1200]],
  ])("stored %d", (stored, want) => {
    expect(pttChoices(stored)).toEqual(want);
  });
  it.each([
    ["tr", 1000, "1 sn"],
    ["en", 1000, "1 s"],
    ["tr", 1500, "1,5 sn"],
    ["en", 250, "250 ms"],
    ["tr", 0, "Gecikme yok"],
  ] as const)("%s %d → %s", (lang, ms, want) => {
    expect(pttLabel(makeT(lang, "linux"), lang, ms)).toBe(want);
  });
});

describe("monitor list and map", () => {
  const m = (x: number, y: number, width: number, height: number, primary = false) => ({
    name: "",
    x,
    y,
    width,
    height,
    primary,
  });
  it("sorts by x, then y, and scales the bounding box into 300 × 118", () => {
    const list = sortMonitors([m(1920, 0, 1920, 1080), m(0, 1080, 1920, 1080), m(0, 0, 1920, 1080, true)]);
    expect(list.map((x) => [x.x, x.y])).toEqual([
      [0, 0],
      [0, 1080],
      [1920, 0],
    ]);
    const scale = Math.min(300 / 3840, 118 / 2160);
    expect(monitorMap(list)[2]).toEqual({
      left: 1920 * scale + 3,
      top: 3,
      width: 1920 * scale - 6,
      height: 1080 * scale - 6,
    });
  });
});

describe("the Windows microphone step", () => {
  const dev = (
    id: string,
    name: string,
    more: Partial<{ apo: boolean; is_default: boolean; is_default_communications: boolean }> = {},
  ) => ({
    id,
    name,
    apo: false,
    is_default: false,
    is_default_communications: false,
    ...more,
  });
  it.each([
    [
      "the real default over a virtual default",
      [
        dev("c", "CABLE Output (VB-Audio Virtual Cable)", { is_default: true }),
        dev("u", "USB Mikrofon", { is_default: true }),
      ],
      "u",
    ],
    ["the virtual cable when it is alone", [dev("c", "CABLE Output (VB-Audio Virtual Cable)")], "c"],
    [
      "the device with the component over the default",
      [dev("u", "USB Mikrofon", { is_default: true }), dev("t", "Tulmo Mikrofon", { apo: true })],
      "t",
    ],
    ["the communications default next", [dev("a", "A"), dev("b", "B", { is_default_communications: true })], "b"],
    ["nothing from an empty list", [], null],
  ])("%s", (_what, list, want) => {
    expect(chooseDevice(list)).toBe(want);
  });
  it("takes the antivirus marker off", () => {
    expect(readInstallError("[av] Kurulum aracı yarıda kesildi")).toEqual({
      text: "Kurulum aracı yarıda kesildi",
      av: true,
    });
    expect(readInstallError("kurulum reddedildi")).toEqual({ text: "kurulum reddedildi", av: false });
  });
});
