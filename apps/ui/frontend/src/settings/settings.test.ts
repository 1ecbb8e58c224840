import { describe, expect, it } from "vitest";

import { makeT } from "../texts";
import {
  appKey,
  boostStep,
  firstOtherApp,
  isCableDevice,
  isoDay,
  loudnessChoice,
  mbText,
  scopeEntries,
  scopeValue,
  searchHits,
  sttDownloadMb,
} from "./model";

describe("loudness and boost choices", () => {
  it.each([
    [true, -20.5, "quiet"],
    [true, -20, "balanced"],
    [true, -16, "balanced"],
    [true, -10, "loud"],
    [true, -30, "quiet"],
    [false, -14, "off"],
  ] as const)("normalize %s at %d LUFS → %s", (on, lufs, want) => {
    expect(loudnessChoice(on, lufs)).toBe(want);
  });
  it.each([
    [12, 10],
    [22.5, 20],
    [1.5, 0],
    [4.5, 3],
    [40, 30],
    [-3, 0],
  ])("boost %d dB shows the step %d", (db, want) => {
    expect(boostStep(db)).toBe(want);
  });
});

describe("record scope", () => {
  it("compares program names as the core does", () => {
    expect(appKey("Discord.exe")).toBe(appKey("Discord"));
    expect(appKey("DISCORD.EXE")).toBe("discord");
    // Only ASCII letters fold, as in the core.
    expect(appKey("İz")).not.toBe(appKey("iz"));
  });
  it("puts the current value first when it is not playing, once", () => {
    expect(scopeEntries([], scopeValue("all_except", null, null))).toEqual([{ value: "Discord.exe", playing: false }]);
    expect(scopeEntries(["Discord", "firefox"], "Discord.exe")).toEqual([
      { value: "Discord", playing: true },
      { value: "firefox", playing: true },
    ]);
    expect(firstOtherApp(["Discord", "firefox"])).toBe("firefox");
    expect(firstOtherApp(["discord.exe"])).toBeNull();
  });
});

describe("search", () => {
  const t = makeT("tr", "linux");
  const items = [
    { group: "mic" as const, id: "ptt", label: "Bas-konuş gecikmesi", hint: "Mikrofon açılınca" },
    { group: "play" as const, id: "spam", label: "Art arda", hint: "Işık" },
  ];
  it.each([
    ["MİKROFON", ["ptt"]],
    ["mikrofon", ["ptt"]],
    ["  isik ", ["spam"]],
    // The group's title counts too.
    ["çalma", ["spam"]],
    ["qqqq", []],
    ["", []],
  ])("%j finds %j", (q, want) => {
    expect(searchHits(items, (g) => t(g === "mic" ? "set.group.mic" : "set.group.play"), q).map((i) => i.id)).toEqual(
      want,
    );
  });
});

describe("numbers and names", () => {
  it("writes MB with at most one decimal in the UI language", () => {
    expect(mbText(1.55 * 1048576, "tr-TR")).toBe("1,6");
    expect(mbText(1.55 * 1048576, "en-US")).toBe("1.6");
    expect(mbText(3 * 1048576, "tr-TR")).toBe("3");
  });
  it("takes the download size from the status, else the fallback", () => {
    expect(sttDownloadMb({ download_bytes: 68280895 })).toBe(65);
    expect(sttDownloadMb({ download_bytes: 198658757 })).toBe(189);
    expect(sttDownloadMb(null)).toBe(181);
  });
  it("dates file names by the UTC day", () => {
    expect(isoDay(new Date(Date.UTC(2026, 0, 2, 23, 59)))).toBe("2026-01-02");
  });
  it.each([
    ["CABLE Output (VB-Audio Virtual Cable)", true],
    ["cable input", true],
    ["USB Mikrofon", false],
  ])("%s is a cable device: %s", (name, want) => {
    expect(isCableDevice(name)).toBe(want);
  });
});
