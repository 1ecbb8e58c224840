import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import {
  isBusy,
  litSegments,
  mb,
  progress,
  readOnline,
  releaseNotes,
  shouldShow,
  statusLine,
  type UpdateState,
} from "./model";

const tTr = makeT("tr", "linux");
const tEn = makeT("en", "linux");
const MB = 1048576;
const state = (
  phase: UpdateState["phase"],
  received = 0,
  total: number | null = null,
  reason: string | null = null,
): UpdateState => ({ phase, received, total, reason });
const release = { version: "0.0.109", size: 48.25 * MB, notes_tr: "", notes_en: "" };

describe("update dialog", () => {
  it.each([
    [
      "downloading with a total",
      state("downloading", 12 * MB, 48 * MB),
      false,
      0.25,
      6,
      "İniyor: 12 / 48 MB",
      "Downloading: 12 / 48 MB",
    ],
    [
      "downloading without a total",
      state("downloading", 5.5 * MB),
      false,
      0,
      0,
      "İniyor: 5,5 MB",
      "Downloading: 5.5 MB",
    ],
    [
      "more received than announced",
      state("downloading", 50 * MB, 48 * MB),
      false,
      1,
      24,
      "İniyor: 50 / 48 MB",
      "Downloading: 50 / 48 MB",
    ],
    ["ready, not asked", state("ready", 48 * MB, 48 * MB), false, 1, 24, "48,3 MB", "48.3 MB"],
    [
      "ready, install asked",
      state("ready", 48 * MB, 48 * MB),
      true,
      1,
      24,
      "Kuruluyor, Tulmo birazdan yeniden açılacak",
      "Installing, Tulmo will reopen in a moment",
    ],
    [
      "installing",
      state("installing"),
      false,
      1,
      24,
      "Kuruluyor, Tulmo birazdan yeniden açılacak",
      "Installing, Tulmo will reopen in a moment",
    ],
    ["failed with a reason", state("failed", 3 * MB, 48 * MB, "imza tutmadı"), false, 0, 0, "48,3 MB", "48.3 MB"],
    ["idle", state("idle"), false, 0, 0, "48,3 MB", "48.3 MB"],
  ])("%s", (_name, u, asked, p, lit, trLine, enLine) => {
    expect(progress(u)).toBeCloseTo(p);
    expect(litSegments(progress(u))).toBe(lit);
    expect(statusLine(tTr, "tr", u, asked, release)).toBe(trLine);
    expect(statusLine(tEn, "en", u, asked, release)).toBe(enLine);
  });

  it("busy while downloading, installing, or asked and ready", () => {
    expect([
      isBusy(state("downloading"), false),
      isBusy(state("installing"), false),
      isBusy(state("ready"), true),
    ]).toEqual([true, true, true]);
    expect([isBusy(state("ready"), false), isBusy(state("idle"), true), isBusy(state("failed"), true)]).toEqual([
      false,
      false,
      false,
    ]);
  });

  it("a release without a size has no status line when idle; sizes keep one decimal at most", () => {
    expect(statusLine(tTr, "tr", state("idle"), false, { ...release, size: null })).toBe("");
    expect(mb(2.7 * 1024 * MB, "tr")).toBe("2.764,8");
    expect(mb(1, "en")).toBe("0");
  });

  it("shows for an available release not put off; reads the core's record defensively", () => {
    const raw = {
      current: "0.0.108",
      latest: { version: "0.0.109", size: 1000, notes_tr: "a", notes_en: "b" },
      update_available: true,
      update: { phase: "downloading", received: 10, total: 0 },
    };
    const s = readOnline(raw)!;
    expect(s.update).toEqual({ phase: "downloading", received: 10, total: null, reason: null });
    expect(shouldShow(s, null)).toBe(true);
    expect(shouldShow(s, "0.0.109")).toBe(false);
    expect(shouldShow(readOnline({ ...raw, latest: { ...raw.latest, version: "0.0.110" } }), "0.0.109")).toBe(true);
    expect(shouldShow(readOnline({ ...raw, update_available: false }), null)).toBe(false);
    expect(shouldShow(readOnline({ ...raw, latest: null }), null)).toBe(false);
    expect(readOnline(null)).toBeNull();
    expect(readOnline({ update: { phase: "weird" } })!.update.phase).toBe("idle");
  });

  it("the notes follow the language, falling back to the other one", () => {
    const r = { ...release, notes_tr: "Türkçe", notes_en: "English" };
    expect(releaseNotes(r, "tr")).toBe("Türkçe");
    expect(releaseNotes(r, "en")).toBe("English");
    expect(releaseNotes({ ...r, notes_en: " " }, "en")).toBe("Türkçe");
    expect(releaseNotes({ ...r, notes_tr: "" }, "tr")).toBe("English");
  });
});
