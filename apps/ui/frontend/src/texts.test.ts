import { describe, expect, it } from "vitest";

import { normaliseSearch } from "./shared/search";
import { detectPlatform, en, fill, fold, makeT, onesEn, tr } from "./texts";

describe("fold and search normalisation", () => {
  it.each([
    ["Işık", "isik"],
    ["ALKIS", "alkis"],
    ["Alkış", "alkis"],
    ["İstanbul", "istanbul"],
    ["IŞIK", "isik"],
    ["Kapı", "kapi"],
    ["Çığ Öğle Üzüm", "cig ogle uzum"],
    ["Crème Brûlée", "creme brulee"],
    ["Mañana", "manana"],
  ])("%s → %s", (input, want) => {
    expect(fold(input)).toBe(want);
  });

  it("trims the query and matches across cases and accents", () => {
    expect(normaliseSearch("  ALKIS ")).toBe("alkis");
    expect(fold("Alkış").includes(normaliseSearch("ALKIS"))).toBe(true);
    expect(fold("Işık").includes(normaliseSearch("isik"))).toBe(true);
  });
});

describe("platform", () => {
  const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
  const android =
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36";
  const windows =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0";
  const mac =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";
  it.each([
    ["", linux, "linux"],
    ["", android, "windows"],
    ["", windows, "windows"],
    ["", mac, "windows"],
    ["?platform=linux", windows, "linux"],
    ["?platform=linux", android, "linux"],
    ["?x=1&platform=linux", mac, "linux"],
    ["?platform=windows", linux, "windows"],
  ])("search %j with %s", (search, ua, want) => {
    expect(detectPlatform(search, ua)).toBe(want);
  });
});

describe("lookup", () => {
  const fixture = {
    tr: { "wz.mic.title": "Mikrofonunu seç", "a.b": "{n} ses, {name}" },
    en: { "wz.mic.title": "Pick your microphone" },
  };
  const overrides = { tr: { "wz.mic.title": "Linux mikrofonu" }, en: {} };

  it.each([
    ["tr", "linux", "wz.mic.title", "Linux mikrofonu"],
    ["tr", "windows", "wz.mic.title", "Mikrofonunu seç"],
    // No English override: the English table still wins over the Turkish one.
    ["en", "linux", "wz.mic.title", "Pick your microphone"],
    // Missing in English: the Turkish text rather than nothing.
    ["en", "windows", "a.b", "{n} ses, {name}"],
    ["tr", "windows", "no.such.key", "no.such.key"],
  ] as const)("%s on %s: %s", (lang, platform, key, want) => {
    expect(makeT(lang, platform, fixture, overrides)(key)).toBe(want);
  });

  it("fills placeholders and leaves unknown ones", () => {
    expect(fill("{n} ses, {name} {other}", { n: 3, name: "Kapı" })).toBe("3 ses, Kapı {other}");
    expect(makeT("tr", "windows")("lib.deleteAsk", { name: "Işık" })).toBe("“Işık” çöp kutusuna taşınsın mı?");
    expect(makeT("en", "windows")("lib.added", { n: 2 })).toBe("2 sounds added");
  });

  it.each([
    ["en", 1, "1 sound added"],
    ["en", 2, "2 sounds added"],
    ["en", 2000, "2,000 sounds added"],
    ["tr", 1, "1 ses eklendi"],
    ["tr", 2000, "2.000 ses eklendi"],
  ] as const)("counts in %s: %d", (lang, n, want) => {
    expect(makeT(lang, "linux")("lib.added", { n })).toBe(want);
  });

  it("gives every one-form a text of both tables with the same placeholders", () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const [key, text] of Object.entries(onesEn)) {
      expect(en[key], key).toBeDefined();
      expect(names(text), key).toEqual(names(en[key]!));
    }
  });

  it("has every text in both languages, with the same placeholders", () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(tr).sort());
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(tr)) expect(names(en[key]!), key).toEqual(names(tr[key]!));
  });
});
