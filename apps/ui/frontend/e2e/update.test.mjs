// The update dialog against the core, with the update status and the
// download and install calls answered by fixtures: they stand for the
// core's self-update, and its "online" events reach the page through the
// bridge as the relay sends core events.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";

const MB = 1048576;
const release = (version, extra = {}) => ({
  version,
  size: 48 * MB,
  notes_tr: "Daha hızlı arama.\n<b>x</b>",
  notes_en: "Faster search.",
  ...extra,
});
const online = (version, update = { phase: "idle", received: 0, total: 0 }) => ({
  current: "0.0.108",
  latest: release(version),
  update_available: true,
  update,
});

describe("update dialog", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  let first = online("0.0.109");
  let calls = [];
  let failDownload = null;

  before(async () => {
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      const m = body.args?.method;
      const reply = (value) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value) });
      if (m === "status") {
        const res = await route.fetch();
        const j = await res.json();
        if (j.ok) j.value.online = first;
        return reply(j);
      }
      if (m === "update.download" || m === "update.install") {
        calls.push(m);
        if (m === "update.download" && failDownload)
          return reply({ ok: false, error: { code: 1, message: failDownload } });
        return reply({ ok: true, value: null });
      }
      return route.fallback();
    });
  });
  after(() => s.close());

  const emit = async (o) => {
    const r = await s.bridge("/test/core-event", {
      method: "POST",
      body: { label: "main", event: { type: "online", online: o } },
    });
    assert.equal(r.status, 200, r.text);
  };
  const dialog = () => page.locator(".upd-dialog");
  const open = async (o) => {
    first = o;
    calls = [];
    await page.reload();
    await dialog().waitFor();
  };

  test("offers the new version; the notes are text; Later holds until another version", async () => {
    await open(online("0.0.109"));
    assert.deepEqual(await page.locator(".upd-versions > span, .upd-versions > strong").allTextContents(), [
      "0.0.108",
      "→",
      "0.0.109",
    ]);
    assert.equal(await page.locator("#upd-title").textContent(), "Yeni sürüm hazır");
    assert.equal(await page.locator(".upd-notes").textContent(), "Daha hızlı arama.\n<b>x</b>");
    assert.equal(await page.locator(".upd-notes b").count(), 0);
    assert.equal(await page.locator(".upd-status").textContent(), "48 MB");
    await page.locator('[data-upd="later"]').click();
    await dialog().waitFor({ state: "detached" });
    await emit(online("0.0.109"));
    await page.waitForTimeout(300);
    assert.equal(await dialog().count(), 0);
    await emit(online("0.0.110"));
    await dialog().waitFor();
    assert.match(await page.locator(".upd-latest").textContent(), /^0\.0\.110$/);
  });

  test("Update downloads, shows the progress, and installs when ready", async () => {
    await open(online("0.0.109"));
    await page.locator('[data-upd="install"]').click();
    await waitFor(() => calls.includes("update.download"), { what: "update.download" });
    await emit(online("0.0.109", { phase: "downloading", received: 12 * MB, total: 48 * MB }));
    await waitFor(async () => (await page.locator(".upd-status").textContent()) === "İniyor: 12 / 48 MB", {
      what: "progress line",
    });
    assert.equal(await page.locator(".upd-seg.on").count(), 6);
    assert.ok(await page.locator('[data-upd="install"]').isDisabled());
    assert.ok(await page.locator('[data-upd="later"]').isDisabled());
    await emit(online("0.0.109", { phase: "downloading", received: 3 * MB, total: 0 }));
    await waitFor(async () => (await page.locator(".upd-status").textContent()) === "İniyor: 3 MB", {
      what: "no-size line",
    });
    assert.equal(await page.locator(".upd-seg.on").count(), 0);
    await emit(online("0.0.109", { phase: "ready", received: 48 * MB, total: 48 * MB }));
    await waitFor(() => calls.includes("update.install"), { what: "update.install" });
    assert.deepEqual(calls, ["update.download", "update.install"]);
  });

  test("when already ready, Update installs without a new download", async () => {
    await open(online("0.0.109", { phase: "ready", received: 48 * MB, total: 48 * MB }));
    await page.locator('[data-upd="install"]').click();
    await waitFor(() => calls.includes("update.install"), { what: "update.install" });
    assert.deepEqual(calls, ["update.install"]);
  });

  test("a failed download shows its reason and offers a retry", async () => {
    failDownload = "sunucu 503";
    await open(online("0.0.109"));
    await page.locator('[data-upd="install"]').click();
    await page.locator(".upd-error").waitFor();
    assert.equal(await page.locator(".upd-error").textContent(), "Olmadı: sunucu 503");
    assert.equal(await page.locator('[data-upd="install"]').textContent(), "Yeniden dene");
    failDownload = null;
    // The core's own failure reason comes through its status.
    await emit(online("0.0.109", { phase: "failed", received: 0, total: 0, reason: "imza tutmadı" }));
    await waitFor(async () => (await page.locator(".upd-error").textContent()) === "Olmadı: imza tutmadı", {
      what: "the core's reason",
    });
    assert.deepEqual(s.pageErrors, []);
  });
});
