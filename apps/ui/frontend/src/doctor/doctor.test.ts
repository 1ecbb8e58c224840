import { describe, expect, it } from "vitest";

import { en, makeT, tr } from "../texts";
import { checkTitle } from "../wizard/steps";
import {
  type Diagnosis,
  fixAllCandidates,
  fixLabel,
  groupChecks,
  type HealthCheck,
  lampLevel,
  openFixErrorKey,
  outcome,
  problemKey,
  routeLines,
} from "./model";

const c = (id: string, group: string, level: string, extra: Partial<HealthCheck> = {}): HealthCheck => ({
  id,
  group,
  level,
  variant: "x",
  ...extra,
});

describe("groups", () => {
  it("orders groups by worst level, then the fixed order; checks by level, then the core's order", () => {
    const g = groupChecks([
      c("a", "system", "warn"),
      c("b", "mic", "ok"),
      c("c", "output", "ok"),
      c("d", "mic", "info"),
      c("e", "library", "warn"),
      c("f", "system", "ok"),
      c("g", "system", "error"),
      c("h", "mic", "info"),
    ]);
    expect(g.map((x) => [x.group, x.worst])).toEqual([
      ["system", "error"],
      ["library", "warn"],
      ["mic", "info"],
      ["output", "ok"],
    ]);
    expect(g[0]!.checks.map((x) => x.id)).toEqual(["g", "a", "f"]);
    expect(g[2]!.checks.map((x) => x.id)).toEqual(["d", "h", "b"]);
  });
});

describe("fix-all", () => {
  it("takes core fixes but target_both, and only the first install at warn or error", () => {
    const list = [
      c("info_core", "mic", "info", { fix: { kind: "core", action: "mic_level" } }),
      c("ok_core", "mic", "ok", { fix: { kind: "core", action: "mic_unmute" } }),
      c("target", "output", "warn", { fix: { kind: "core", action: "target_both" } }),
      c("apo_info", "mic", "info", { fix: { kind: "install_apo", device: "m0" } }),
      c("apo1", "mic", "error", { fix: { kind: "install_apo", device: "m1" } }),
      c("apo2", "mic", "warn", { fix: { kind: "install_apo", device: "m2" } }),
      c("open", "system", "warn", { fix: { kind: "open", uri: "https://x" } }),
    ];
    expect(fixAllCandidates(list).map((x) => x.id)).toEqual(["info_core", "apo1"]);
  });

  it("a check left at info is fixed alone, still in fix-all; a gone check is fixed", () => {
    const r = { checks: [c("m", "mic", "info"), c("w", "mic", "warn")], problems: 1, worst: "warn" };
    expect([outcome(r, "m", false), outcome(r, "m", true), outcome(r, "w", false), outcome(r, "gone", true)]).toEqual([
      "fixed",
      "still",
      "still",
      "fixed",
    ]);
  });

  it.each([
    [{ kind: "core", action: "a" }, "health.fix"],
    [{ kind: "open", uri: "https://vendor" }, "health.act.download"],
    [{ kind: "open", uri: "ms-settings:sound" }, "health.act.open"],
    [{ kind: "install_apo", device: "d" }, "health.act.install_apo"],
    [{ kind: "report" }, "health.act.report"],
  ] as const)("label of %j", (f, key) => {
    expect(fixLabel(f)).toBe(key);
    expect(tr[key] && en[key]).toBeTruthy();
  });
});

describe("frame", () => {
  it("lights the lamp for the worst problem but the missing files", () => {
    expect(lampLevel([c("missing", "library", "error"), c("a", "mic", "info")])).toBeNull();
    expect(lampLevel([c("missing", "library", "error"), c("a", "mic", "warn")])).toBe("warn");
    expect(lampLevel([c("b", "mic", "error"), c("a", "mic", "warn")])).toBe("error");
    expect(lampLevel(null)).toBeNull();
  });

  it("keys a notice by the set of problem ids and variants, in any order", () => {
    const a = problemKey([c("a", "mic", "warn"), c("b", "mic", "error", { variant: "y" }), c("z", "mic", "info")]);
    expect(a).toBe(problemKey([c("b", "mic", "error", { variant: "y" }), c("a", "mic", "warn")]));
    expect(a).not.toBe(problemKey([c("a", "mic", "warn")]));
    expect(problemKey([c("z", "mic", "info")])).toBe("");
  });

  it("shows the bare id for a title the tables lack, and the Linux detail on Linux", () => {
    const t = makeT("tr", "linux");
    expect(checkTitle(t, { id: "nosuch", level: "warn", variant: "v" })).toBe("nosuch");
    expect(t("health.apo.not_installed.d")).toBe(
      "Sesler sanal mikrofona gidemez. Onar'a bas; Tulmo “Tulmo Mikrofon”u kurar.",
    );
    expect(
      makeT("en", "linux")("health.mic_route.wrong_device.d", { apps: "Discord", device: "A", installed: "B" }),
    ).toBe("Discord → A, but Tulmo is on B. Pick B as the input device in Discord.");
    expect(makeT("tr", "windows")("health.allGoodBody", { n: 12 })).toBe(
      "12 kontrolün hepsi temiz. Tulmo arka planda 30 saniyede bir bakmaya devam ediyor.",
    );
  });
});

describe("route lines", () => {
  const dev = (id: string, apo: boolean, apps: string[]) => ({ id, name: `Mic ${id}`, apo, apps });
  it.each([
    [
      "ok and live",
      { verdict: { kind: "ok" }, devices: [dev("a", true, ["Discord.exe", "obs"])], mic_state: "live" },
      [
        ["ok", "Mic a"],
        ["ok", "Discord, obs → Mic a"],
        ["ok", "doc.flowYes"],
      ],
    ],
    [
      "nobody listens",
      { verdict: { kind: "nobody_listening" }, devices: [dev("a", true, [])], mic_state: "idle" },
      [
        ["ok", "Mic a"],
        ["waiting", "doc.nobodyApp"],
        ["waiting", "doc.flowWait"],
      ],
    ],
    [
      "listening elsewhere, not installed",
      {
        verdict: { kind: "wrong_device" },
        devices: [dev("a", false, ["Discord"]), dev("b", false, ["Zoom"])],
        mic_state: "no_apo",
      },
      [
        ["bad", "doc.none"],
        ["ok", "Discord → Mic a · Zoom → Mic b"],
        ["bad", "doc.flowNo"],
      ],
    ],
  ] as const)("%s", (_name, d, want) => {
    const lines = routeLines(d as unknown as Diagnosis);
    expect(lines.map((l) => [l.tone, l.valueKey ?? l.value])).toEqual(want);
  });

  it("waits on every line before the first answer", () => {
    expect(routeLines(null).map((l) => [l.tone, l.valueKey])).toEqual([
      ["waiting", "doc.checking"],
      ["waiting", "doc.checking"],
      ["waiting", "doc.checking"],
    ]);
  });
});

describe("the sound page without a sound-settings program", () => {
  it("shows the panel's own text in both languages", () => {
    const refusal = "ses ayarları programı kurulu değil (gnome-control-center, systemsettings ya da pavucontrol)";
    const key = openFixErrorKey(refusal);
    expect(key).toBe("health.noSoundSettings");
    expect(makeT("tr", "linux")(key!)).toContain("Ses ayarları programı kurulu değil");
    expect(makeT("en", "linux")(key!)).toContain("No sound settings program is installed");
    expect(openFixErrorKey("bu adres açılamaz: https://example.com/")).toBeNull();
  });
});
