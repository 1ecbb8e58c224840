import { describe, expect, it } from "vitest";

import { linkEn, linkTr } from "./texts";
import { failureCode, isYouTube, progressShare, readInfo, readProgress } from "./model";

describe("add from link", () => {
  it.each([
    ["https://youtu.be/abc", true],
    ["https://www.youtube.com/watch?v=abc", true],
    ["https://youtube.com/shorts/abc", true],
    ["https://m.youtube.com/watch?v=abc", true],
    ["  https://music.youtube.com/watch?v=abc  ", true],
    ["https://notyoutube.com/watch?v=abc", false],
    ["https://youtube.com.evil.example/x", false],
    ["https://example.com/a.mp3", false],
    ["https://example.com/?u=youtube.com", false],
    ["youtube.com/watch", false],
    ["", false],
  ])("%s is YouTube: %s", (url, want) => {
    expect(isYouTube(url)).toBe(want);
  });

  it("reads the lookup and the progress defensively", () => {
    expect(
      readInfo({ title: "Kedi", uploader: "", site: "youtube", duration_s: 12.5, url: null }, "https://x"),
    ).toEqual({
      url: "https://x",
      title: "Kedi",
      uploader: null,
      site: "youtube",
      durationMs: 12500,
    });
    expect(readInfo(null, "u")).toBeNull();
    expect(readProgress({ stage: "download", received: 50, total: 200 })).toEqual({
      stage: "download",
      received: 50,
      total: 200,
    });
    expect(progressShare(readProgress({ stage: "download", received: 50, total: 200 }))).toBe(0.25);
    expect(progressShare(readProgress({ stage: "download", received: 300, total: 200 }))).toBe(1);
    expect(progressShare(readProgress({ stage: "tool", received: 5, total: null }))).toBeNull();
    expect(readProgress({ received: 1 })).toBeNull();
    expect(failureCode({ code: "needs_login" })).toBe("needs_login");
    expect([failureCode(null), failureCode({ code: 3 }), failureCode("x")]).toEqual([null, null, null]);
  });

  it("has every text in both languages with the same placeholders", () => {
    const holes = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.keys(linkTr).sort()).toEqual(Object.keys(linkEn).sort());
    for (const k of Object.keys(linkTr)) expect(holes(linkTr[k]!), k).toEqual(holes(linkEn[k]!));
  });
});
