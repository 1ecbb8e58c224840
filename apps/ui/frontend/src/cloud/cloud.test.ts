import { describe, expect, it } from "vitest";

import { RpcError } from "../api";
import { en, makeT, tr } from "../texts";
import { normaliseSearch } from "../shared/search";
import {
  coverUrl,
  flipFollow,
  localIndex,
  mergePacks,
  type Pack,
  type PackItem,
  type PackOrder,
  packsPath,
  shownItems,
} from "./packs";
import { newEntries, pulseWait, pulseWork } from "./pulse";
import { addPick, dataCode, readDcSend, readUsers, showUsername } from "./share";
import { parseDeepLink } from "./model";
import {
  appendNew,
  type CloudItem,
  cloudErrorText,
  itemFamily,
  Latest,
  marketPath,
  packHue,
  prependNew,
  readShareCode,
  shareLink,
  tileLetter,
} from "./model";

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
    expect(appendNew([item("a"), item("b")], [item("b"), item("c"), item("c")]).map((i) => i.id)).toEqual([
      "a",
      "b",
      "c",
    ]);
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
    [
      new RpcError(7, "Discord ile giriş yapman gerekiyor", { code: "signed_out", status: 401 }),
      tr["cloud.err.signedOut"],
    ],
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
      for (const m of text.matchAll(/\b(?:t|tRef\.current)\("([a-zA-Z]+\.[a-zA-Z0-9.]+)"/g)) keys.add(m[1]!);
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
  ])("shows @username only when it is not the Turkish lower-case name: %o", (user, want) =>
    expect(showUsername(user)).toBe(want),
  );

  it("reads users and error codes defensively", () => {
    expect(readUsers({ users: [{ id: "a", name: "A" }, { name: "no id" }, 3] })).toEqual([
      { id: "a", name: "A", username: null, avatar_url: null },
    ]);
    expect(readUsers(null)).toEqual([]);
    expect(dataCode(new RpcError(7, "x", { code: "terms_required", status: 403 }))).toBe("terms_required");
    expect(dataCode(new Error("x"))).toBeNull();
  });
});

describe("packs", () => {
  const pk = (id: string, extra: Partial<Pack> = {}): Pack => ({
    id,
    name: id,
    description: null,
    public: true,
    collab: false,
    cover: null,
    owner: { id: "o", name: "Ada" },
    mine: false,
    following: false,
    followers: 0,
    sounds: 0,
    can_edit: false,
    editors: [],
    items: null,
    duration_ms: 0,
    ...extra,
  });

  it("lists own packs first, once, filtered by Turkish lower case", () => {
    const own = [
      pk("A", { name: "TÜRKÇE memeler", mine: true }),
      pk("B", { name: "Oyun", mine: true }),
      pk("C", { name: "x", description: "Türkü" }),
    ];
    const market = [pk("M1"), pk("A", { name: "TÜRKÇE memeler" })];
    expect(mergePacks(own, market, "").map((p) => p.id)).toEqual(["A", "B", "C", "M1"]);
    expect(mergePacks(own, market, " türk ").map((p) => p.id)).toEqual(["A", "C", "M1"]);
    expect(mergePacks([pk("D", { owner: { id: "o", name: "IŞIL" } })], [], "ışıl").map((p) => p.id)).toEqual(["D"]);
    expect(packsPath("türk", "new", 0)).toBe("/v1/cloud/packs?q=t%C3%BCrk&sort=new");
    expect(packsPath("", "big", 40)).toBe("/v1/cloud/packs?q=&sort=big&offset=40");
  });

  it.each([
    ["https://s.example", "/c/1.png", "https://s.example/c/1.png"],
    [null, "/c/1.png", null],
    [null, "https://cdn.example/c.png", "https://cdn.example/c.png"],
    ["https://s.example", null, null],
  ])("cover %s + %s", (site, cover, want) => expect(coverUrl(site, cover)).toBe(want));

  it("flips follow at once, never below zero followers", () => {
    expect(flipFollow(pk("A", { followers: 3 }))).toMatchObject({ following: true, followers: 4 });
    expect(flipFollow(pk("A", { following: true, followers: 0 }))).toMatchObject({ following: false, followers: 0 });
  });

  const item = (id: string, name: string, extra: Partial<PackItem> = {}): PackItem => ({
    id,
    name,
    category: null,
    transcript: null,
    duration_ms: 1000,
    format: "wav",
    added_by: null,
    added_at: 0,
    ...extra,
  });

  it("finds items in the library by remote id, else by name within this pack, first of a name winning", () => {
    const sounds = [
      { id: 1, name: "Cam", remote_id: "R1", pack_id: null },
      { id: 2, name: "Çay", remote_id: null, pack_id: "P" },
      { id: 3, name: "Çay", remote_id: null, pack_id: "P" },
      { id: 4, name: "Dağ", remote_id: null, pack_id: "Q" },
    ];
    const inLib = localIndex(sounds, "P");
    expect(inLib(item("R1", "other"))?.id).toBe(1);
    expect(inLib(item("X", "Çay"))?.id).toBe(2);
    expect(inLib(item("X", "Dağ"))).toBeNull();
  });

  it("ranks name matches before transcript matches, then orders", () => {
    const items = [
      item("1", "Dağ", { duration_ms: 900, added_at: 3, transcript: "çay demlendi" }),
      item("2", "Çay", { duration_ms: 1200, added_at: 1 }),
      item("3", "Cam", { duration_ms: 300, added_at: 2 }),
    ];
    const col = new Intl.Collator("tr");
    const ids = (q: string, o: PackOrder) => shownItems(items, q, o, col, normaliseSearch).map((r) => r.item.id);
    expect(ids("", "pack")).toEqual(["1", "2", "3"]);
    expect(ids("", "name")).toEqual(["3", "2", "1"]);
    expect(ids("", "dur")).toEqual(["3", "1", "2"]);
    expect(ids("", "new")).toEqual(["1", "3", "2"]);
    expect(ids("çay", "pack")).toEqual(["2", "1"]);
    expect(ids("zzz", "pack")).toEqual([]);
  });
});

describe("pulse", () => {
  it("asks every 3 s while visible and only re-arms every 20 s while hidden", () => {
    expect(pulseWait(true)).toEqual({ ms: 3000, ask: true });
    expect(pulseWait(false)).toEqual({ ms: 20_000, ask: false });
  });

  const base = { inbox_at: 1, inbox_count: 0, packs: { a: 1 }, pack_count: 1, market: 5 };
  it.each([
    ["the baseline", null, base, 0, { inbox: false, packCheck: true, market: false }],
    ["nothing changed", base, { ...base }, 0, { inbox: false, packCheck: false, market: false }],
    ["inbox_at", base, { ...base, inbox_at: 2 }, 0, { inbox: true, packCheck: false, market: false }],
    ["inbox_count", base, { ...base, inbox_count: 1 }, 0, { inbox: true, packCheck: false, market: false }],
    ["packs by value", base, { ...base, packs: { a: 2 } }, 0, { inbox: false, packCheck: true, market: false }],
    ["pack_count", base, { ...base, pack_count: 2 }, 0, { inbox: false, packCheck: true, market: false }],
    ["five minutes", base, { ...base }, -300_000, { inbox: false, packCheck: true, market: false }],
    ["under five minutes", base, { ...base }, -299_999, { inbox: false, packCheck: false, market: false }],
    ["market", base, { ...base, market: 6 }, 0, { inbox: false, packCheck: false, market: true }],
  ] as const)("%s", (_name, prev, next, lastCheck, want) => expect(pulseWork(prev, next, lastCheck, 0)).toEqual(want));

  it("counts as new only entries after the first load", () => {
    const first = newEntries(null, [{ id: "a" }, { id: "b" }]);
    expect(first.fresh).toEqual([]);
    const second = newEntries(first.seen, [{ id: "a" }, { id: "c" }]);
    expect(second.fresh).toEqual([{ id: "c" }]);
    expect(newEntries(second.seen, [{ id: "c" }]).fresh).toEqual([]);
  });
});

describe("deep links", () => {
  it.each([
    ["tulmo://pack/AbCdEfGhIjKl", { kind: "pack", id: "AbCdEfGhIjKl" }],
    ["tulmo://sound/AbCdEfGhIjKl/", { kind: "sound", id: "AbCdEfGhIjKl" }],
    ["tulmo://discord", { kind: "discord" }],
    ["tulmo://pack/short", null],
    ["tulmo://pack/AbCdEfGhIjKl/../x", null],
    ["https://tulmo.example/p/AbCdEfGhIjKl", null],
  ])("%s", (text, want) => expect(parseDeepLink(text)).toEqual(want));
});
