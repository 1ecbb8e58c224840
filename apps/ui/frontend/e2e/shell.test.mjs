// The page's own calls through the bridge: the rpc wrapper's values and
// errors, and a core event relayed unchanged.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, subscribe, waitFor } from "./harness.mjs";

describe("page and shell", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
    await page.locator(".row").first().waitFor();
    // A probe the page's own code can reach: the transport, as the frame
    // uses it, behind a small test hook the bundle keeps.
    await page.waitForFunction(() => typeof window.__tulmoTest === "object");
  });
  after(() => s.close());

  test("rpc resolves and rejects as the wrapper says", async () => {
    assert.deepEqual(await page.evaluate(() => window.__tulmoTest.rpc("ping")), {
      ok: true,
      value: { version: "0.0.108" },
    });
    assert.deepEqual(await page.evaluate(() => window.__tulmoTest.rpc("play", { id: 999999 })), {
      ok: false,
      error: { code: 1, message: "ses bulunamadı: #999999", data: null },
    });
  });

  test("the overlay's window commands are not the main window's", async () => {
    for (const cmd of ["menu_show", "menu_hide", "overlay_hide"]) {
      const reply = await s.bridge("/invoke", { method: "POST", body: { label: "main", cmd, args: null } });
      assert.deepEqual(reply.json(), { ok: false, error: `komut bu pencerede yok: ${cmd}` });
    }
  });

  test("a sound started over the socket reaches the page as its params", async () => {
    const sub = await subscribe(s.socket);
    await page.evaluate(() => window.__tulmoTest.record());
    await s.rpc("play", { id: s.sounds["Işık"].id });
    const direct = await waitFor(() => sub.events.find((e) => e?.type === "voice_started"), { what: "direct event" });
    const relayed = await waitFor(
      () => page.evaluate(() => window.__tulmoTest.events().find((e) => e?.type === "voice_started")),
      { what: "relayed event" },
    );
    assert.deepEqual(relayed, direct);
    sub.close();
    await s.rpc("stop_all");
  });
});
