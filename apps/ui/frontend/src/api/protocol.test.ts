import { describe, expect, it } from "vitest";

import { Api } from "../api";
import { fakeTransport } from "../transport";
import { cloudPaths } from "./protocol.gen";

describe("the typed client", () => {
  it("sends each call as the core's method with its params", async () => {
    const tr = fakeTransport("main", { rpc: () => ({ voice: 7 }) });
    const api = new Api(tr);
    expect(await api.core.play({ id: 3, target: "speaker" })).toEqual({ voice: 7 });
    await api.core.soundsUpdateMany({ ids: [1, 2], favorite: true });
    await api.core.stopAll();
    await api.core.request({ method: "trash.restore", params: { id: 9 } });
    expect(tr.calls.map((c) => c.args)).toEqual([
      { method: "play", params: { id: 3, target: "speaker" } },
      { method: "sounds.update_many", params: { ids: [1, 2], favorite: true } },
      { method: "stop_all", params: null },
      { method: "trash.restore", params: { id: 9 } },
    ]);
  });

  it.each([
    ["a fixed path", cloudPaths.inbox(), "GET", "/v1/cloud/inbox"],
    ["an argument, encoded", cloudPaths.packDelete({ id: "a/b c" }), "DELETE", "/v1/cloud/packs/a%2Fb%20c"],
    [
      "a query without its optional part",
      cloudPaths.market({ q: "AC/DC", sort: "new" }),
      "GET",
      "/v1/cloud/market?q=AC%2FDC&sort=new",
    ],
    [
      "a query with it",
      cloudPaths.packs({ q: "", sort: "top", offset: 40 }),
      "GET",
      "/v1/cloud/packs?q=&sort=top&offset=40",
    ],
  ])("web-service paths: %s", async (_n, req, method, path) => {
    expect(req).toEqual({ method, path });
    const tr = fakeTransport("main", { rpc: () => null });
    await new Api(tr).cloud(req, { x: 1 });
    expect(tr.calls[0]!.args).toEqual({ method: "cloud.call", params: { method, path, body: { x: 1 } } });
  });
});
