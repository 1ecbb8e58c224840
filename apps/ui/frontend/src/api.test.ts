import { describe, expect, it } from "vitest";

import { Api, RpcError } from "./api";
import { selectPage } from "./pages";
import { fakeTransport, SseParser, takeBridgeToken } from "./transport";

describe("rpc wrapper", () => {
  it.each([
    ["the core's error", { code: 1, message: "ses bulunamadı: #9", data: { x: 1 } }, 1, "ses bulunamadı: #9", { x: 1 }],
    ["an error without code", { message: "bozuk" }, -2, "bozuk", null],
    [
      "a transport text",
      "çekirdeğe bağlanılamadı: bağlantı reddedildi",
      -2,
      "çekirdeğe bağlanılamadı: bağlantı reddedildi",
      null,
    ],
  ])("%s", async (_n, thrown, code, message, data) => {
    const api = new Api(fakeTransport("main", { rpc: () => Promise.reject(thrown) }));
    const err = await api.rpc("play", { id: 9 }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(RpcError);
    expect(err).toMatchObject({ code, message, data });
  });

  it("sends method and params, and reports the core unreachable only for code -2", async () => {
    let fail: unknown = { code: 2, message: "çok hızlı" };
    const tr = fakeTransport("main", { rpc: () => Promise.reject(fail) });
    const api = new Api(tr);
    await api.rpc("play", { id: 1 }).catch(() => {});
    expect(tr.calls[0]).toEqual({ cmd: "rpc", args: { method: "play", params: { id: 1 } } });
    expect(api.offline).toBe(false);
    fail = "bağlantı koptu";
    await api.rpc("ping").catch(() => {});
    expect(tr.calls[1]!.args).toEqual({ method: "ping", params: null });
    expect(api.offline).toBe(true);
  });

  it("hotkeys.hold carries one session and seq 0, 1, 2", async () => {
    const tr = fakeTransport("main", { rpc: () => ({ ok: true }) });
    const api = new Api(tr);
    await api.holdHotkeys(true);
    await api.holdHotkeys(true);
    await api.holdHotkeys(false);
    const params = tr.calls.map((c) => (c.args as { params: { on: boolean; session: string; seq: number } }).params);
    expect(params.map((p) => [p.on, p.seq])).toEqual([
      [true, 0],
      [true, 1],
      [false, 2],
    ]);
    expect(new Set(params.map((p) => p.session)).size).toBe(1);
    expect(params[0]!.session).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(new Api(tr).holdSession).not.toBe(api.holdSession);
  });

  it("a pack counts as ours while its change runs and 15 s after", async () => {
    let now = 0;
    const api = new Api(fakeTransport(), () => now);
    let release!: () => void;
    const change = api.changePack("AbCdEfGhIjKl", () => new Promise<void>((r) => (release = r)));
    now = 60_000;
    expect(api.packChangedByUs("AbCdEfGhIjKl")).toBe(true);
    release();
    await change;
    now += 14_999;
    expect(api.packChangedByUs("AbCdEfGhIjKl")).toBe(true);
    now += 1;
    expect(api.packChangedByUs("AbCdEfGhIjKl")).toBe(false);
    expect(api.packChangedByUs("other")).toBe(false);
  });

  it("core events reach subscribers until the handle ends", () => {
    const tr = fakeTransport();
    const api = new Api(tr);
    const got: unknown[] = [];
    const sub = api.onCoreEvent((ev) => got.push(ev));
    tr.emit("core-event", { type: "resync" });
    // A notification without a record carries no event.
    tr.emit("core-event", null);
    sub.end();
    tr.emit("core-event", { type: "all_stopped" });
    expect(got).toEqual([{ type: "resync" }]);
  });
});

describe("bridge transport pieces", () => {
  it("splits an event stream across chunks", () => {
    const got: string[] = [];
    const p = new SseParser((d) => got.push(d));
    p.push('data: {"event":"core-event","pay');
    p.push('load":1}\n\n: keep-alive\n\ndata: a\r\ndata: b\r\n\r\n');
    expect(got).toEqual(['{"event":"core-event","payload":1}', "a\nb"]);
  });

  it("takes the token from the fragment once and keeps it for a reload", () => {
    window.history.replaceState(null, "", "/?label=main#t=00ff");
    expect(takeBridgeToken(window)).toBe("00ff");
    expect(window.location.hash).toBe("");
    expect(window.location.search).toBe("?label=main");
    expect(takeBridgeToken(window)).toBe("00ff");
  });
});

describe("page selection", () => {
  it.each([
    ["main", "", "main"],
    ["overlay", "", "overlay"],
    ["menu", "?overlay", "menu"],
    ["youtube", "", "main"],
    [null, "?overlay", "overlay"],
    [null, "?menu=1", "menu"],
    [null, "", "main"],
  ])("label %j, query %j", (label, search, want) => {
    expect(selectPage(label, search)).toBe(want);
  });
});
