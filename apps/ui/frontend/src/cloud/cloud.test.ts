import { describe, expect, it } from "vitest";

import { RpcError } from "../api";
import { en, makeT, tr } from "../texts";
import { appendNew, type CloudItem, cloudErrorText, itemFamily, Latest, marketPath, packHue, prependNew, readShareCode, shareLink, tileLetter } from "./model";

describe("share codes", () => {
  it.each([
    ["AbCdEfGhIjKl", "AbCdEfGhIjKl"],
    ["https://tulmo.example/s/AbCdEfGhIjKl/", "AbCdEfGhIjKl"],
    ["xAbCdEfGhIjKl", "AbCdEfGhIjKl"],
    ["  Ab_d-fGhIjKl  ", "Ab_d-fGhIjKl"],
    ["AbCdEfGhIjK", null],
    ["abc", null],
    ["AbCdEfGhIjKl//", null],
    ["", null],
  ])("%j gives %j", (text, code) => expect(readShareCode(text)).toBe(code));
});

describe("colours and letters", () => {
  it.each([
    ["Efekt", "olive"],
    ["EFEKT", "olive"],
    ["Müzik", "teal"],
    ["IŞIK", "plum"],
    ["İstanbul", "sand"],
    [null, "neutral"],
  ])("category %j is %s", (cat, fam) => expect(itemFamily(cat)).toBe(fam));

  it("gives pack hues and tile letters by the Turkish rules", () => {
    expect(packHue("AbCdEfGhIjKl")).toBe(85);
    expect(tileLetter(" ıspanak")).toBe("I");
    expect(tileLetter("istanbul")).toBe("İ");
    expect(tileLetter("")).toBe("?");
    expect(tileLetter(null)).toBe("?");
  });
});

describe("paths and links", () => {
  it("encodes the search and leaves the first page's offset out", () => {
    expect(marketPath("AC/DC", "new", 0)).toBe("/v1/cloud/market?q=AC%2FDC&sort=new");
    expect(marketPath("kap", "popular", 40)).toBe("/v1/cloud/market?q=kap&sort=popular&offset=40");
    expect(marketPath("a&sort=x#", "new", 0)).toBe("/v1/cloud/market?q=a%26sort%3Dx%23&sort=new");
  });
  it("builds links only with a site address", () => {
    expect(shareLink("https://tulmo.example", "s", "AbCdEfGhIjKl")).toBe("https://tulmo.example/s/AbCdEfGhIjKl");
    expect(shareLink("https://tulmo.example", "p", "a/b")).toBe("https://tulmo.example/p/a%2Fb");
    expect(shareLink(null, "s", "AbCdEfGhIjKl")).toBeNull();
  });
});

describe("lists", () => {
  const item = (id: string) => ({ id, name: id }) as CloudItem;
  it("appends only new ids and puts fresh ones first", () => {
    expect(appendNew([item("a"), item("b")], [item("b"), item("c"), item("c")]).map((i) => i.id)).toEqual(["a", "b", "c"]);
    expect(prependNew([item("a"), item("b")], [item("n"), item("a")]).map((i) => i.id)).toEqual(["n", "a", "b"]);
  });
  it("drops replies that a newer request superseded", () => {
    const l = new Latest();
    const first = l.begin();
    const second = l.begin();
    expect(first()).toBe(false);
    expect(second()).toBe(true);
  });
});

describe("error texts", () => {
  const t = makeT("tr", "linux");
  it.each([
    [new RpcError(7, "x", { code: "network", status: 0 }), tr["cloud.err.network"]],
    [new RpcError(7, "x", { code: "discord_not_configured", status: 503 }), tr["cloud.err.notConfigured"]],
    [new RpcError(7, "Discord ile giriş yapman gerekiyor", { code: "signed_out", status: 401 }), tr["cloud.err.signedOut"]],
    [new RpcError(7, "yasak", { code: "forbidden", status: 403 }), "yasak"],
    [new RpcError(-32601, "bilinmeyen yöntem"), "bilinmeyen yöntem"],
  ])("%#", (e, text) => expect(cloudErrorText(e, t)).toBe(text));
});

describe("texts", () => {
  it("has every cloud key in both tables with the same placeholders", () => {
    const keys = Object.keys(tr).filter((k) => /^(cloud|acct|side)\./.test(k));
    expect(keys.length).toBeGreaterThan(40);
    const holes = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const k of keys) {
      expect(en[k], k).toBeTypeOf("string");
      expect(holes(en[k]!), k).toEqual(holes(tr[k]!));
    }
  });
});
