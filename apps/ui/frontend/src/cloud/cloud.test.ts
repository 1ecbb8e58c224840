import { describe, expect, it } from "vitest";

import { RpcError } from "../api";
import { en, makeT, tr } from "../texts";
import { addPick, dataCode, readDcSend, readUsers, showUsername } from "./share";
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

describe("the texts the screens ask for", () => {
  it("has every literal key passed to t() in both tables", () => {
    const sources = import.meta.glob<string>("./*.tsx", { query: "?raw", import: "default", eager: true });
    const keys = new Set<string>();
    for (const text of Object.values(sources)) {
      for (const m of text.matchAll(/\bt\("([a-zA-Z]+\.[a-zA-Z.]+)"/g)) keys.add(m[1]!);
    }
    expect(keys.size).toBeGreaterThan(60);
    for (const k of keys) {
      expect(tr[k], k).toBeTypeOf("string");
      expect(en[k], k).toBeTypeOf("string");
    }
  });
});

describe("share rules", () => {
  const u = (i: number) => ({ id: `u${i}`, name: `U${i}` });
  it("keeps at most ten picks, each once", () => {
    let picks = [u(1)];
    picks = addPick(picks, u(1));
    expect(picks.map((p) => p.id)).toEqual(["u1"]);
    for (let i = 2; i <= 11; ++i) picks = addPick(picks, u(i));
    expect(picks.map((p) => p.id)).toEqual(["u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10"]);
  });

  it.each([
    ['{"g":"2","c":"21"}', { g: "2", c: "21" }],
    ['{"g":2,"c":"21"}', null],
    ["{", null],
    ["null", null],
    [null, null],
  ])("reads the stored Discord target %s", (text, want) => expect(readDcSend(text)).toEqual(want));

  it.each([
    [{ id: "1", name: "Işık", username: "ışık" }, false],
    [{ id: "1", name: "Işık", username: "isik" }, true],
    [{ id: "1", name: "İpek", username: "ipek" }, false],
    [{ id: "1", name: "Bob", username: null }, false],
    [{ id: "1", name: "Bob", username: "bobby" }, true],
  ])("shows @username only when it is not the Turkish lower-case name: %o", (user, want) => expect(showUsername(user)).toBe(want));

  it("reads users and error codes defensively", () => {
    expect(readUsers({ users: [{ id: "a", name: "A" }, { name: "no id" }, 3] })).toEqual([{ id: "a", name: "A", username: null, avatar_url: null }]);
    expect(readUsers(null)).toEqual([]);
    expect(dataCode(new RpcError(7, "x", { code: "terms_required", status: 403 }))).toBe("terms_required");
    expect(dataCode(new Error("x"))).toBeNull();
  });
});
