// The frame's timed cloud duties on Playwright's clock, against a real core
// and the fake maker service: the pulse's cadence visible and hidden, the
// focus asking at once, and the community invitation's limits.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { Session, waitFor } from "./harness.mjs";

const ada = { id: "u1", name: "Ada", username: "ada" };
const kWeek = 604_800_000;

// Before the page's own scripts: the page's cloud requests by their path
// (with the query), each with the (fake) time it left and whether its
// answer came.
function recordRequests() {
  const orig = window.fetch.bind(window);
  window.__sent = [];
  window.fetch = (url, init) => {
    const m = typeof init?.body === "string" ? /"path":"(\/v1\/cloud\/[^"]+)"/.exec(init.body) : null;
    if (!m) return orig(url, init);
    const rec = { path: m[1], at: Date.now(), done: false };
    window.__sent.push(rec);
    return orig(url, init).finally(() => (rec.done = true));
  };
}

const sent = (page, p) =>
  page.evaluate((p) => window.__sent.filter((r) => r.path === p || r.path.startsWith(`${p}?`)), p);
// Every request the page made has its answer.
const settled = (page) =>
  waitFor(() => page.evaluate(() => window.__sent.every((r) => r.done)), { what: "the page's requests answered" });

function setVisible(page, visible, { event = true } = {}) {
  return page.evaluate(
    ({ visible, event }) => {
      Object.defineProperty(document, "visibilityState", {
        configurable: true,
        get: () => (visible ? "visible" : "hidden"),
      });
      Object.defineProperty(document, "hidden", { configurable: true, get: () => !visible });
      if (event) document.dispatchEvent(new Event("visibilitychange"));
    },
    { visible, event },
  );
}

async function session(community) {
  const s = new Session();
  const fake = await startFake(path.join(s.root, "fake"), { users: { tok: ada }, community });
  fake.scenarios({
    "/v1/cloud/pulse": { json: { inbox_at: 1, inbox_count: 0, packs: 1, pack_count: 0, market: 1 } },
    "/v1/cloud/inbox": { json: { items: [] } },
  });
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
    { mode: 0o600 },
  );
  s.env.TULMO_SERVER = fake.base;
  await s.startCore();
  await s.startUi();
  const page = await s.openPage();
  await page.clock.install();
  await page.addInitScript(recordRequests);
  return { s, fake, page };
}

// A fresh start of the page on a paused clock, signed in and ready (the
// status and the library answered) before the clock moves.
async function restart(page) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.reload();
  await page.locator(".acct-chip", { hasText: "Ada" }).waitFor();
  await page.locator(".list .row, .list .empty").first().waitFor();
  await settled(page);
}

describe("the pulse on the clock", { timeout: 120_000 }, () => {
  let s;
  let fake;
  let page;
  const fakePulses = () => fake.requests().filter((r) => r.path === "/v1/cloud/pulse").length;

  before(async () => {
    ({ s, fake, page } = await session({}));
    await restart(page);
  });
  after(async () => {
    await s?.close();
    fake?.stop();
  });

  test("every 3 s while visible; hidden, nothing for 60 s; the focus asks at once", async () => {
    assert.equal((await sent(page, "/v1/cloud/pulse")).length, 1);
    for (let i = 0; i < 3; ++i) {
      await page.clock.runFor(3000);
      await settled(page);
    }
    const visible = (await sent(page, "/v1/cloud/pulse")).map((r) => r.at);
    assert.equal(visible.length, 4);
    assert.deepEqual(
      visible.slice(1).map((t, i) => t - visible[i]),
      [3000, 3000, 3000],
    );

    await setVisible(page, false);
    const before = fakePulses();
    for (let i = 0; i < 6; ++i) {
      await page.clock.runFor(10_000);
      await settled(page);
    }
    assert.equal((await sent(page, "/v1/cloud/pulse")).length, 4);
    assert.equal(fakePulses(), before);

    // Shown again by the focus alone: one request at once, the clock still.
    await setVisible(page, true, { event: false });
    const now = await page.evaluate(() => Date.now());
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await settled(page);
    const after = await sent(page, "/v1/cloud/pulse");
    assert.equal(after.length, 5);
    assert.equal(after[4].at, now);
    await waitFor(() => fakePulses() === before + 1, { what: "the focus's pulse at the fake" });
    // And the 3 s cadence again.
    await page.clock.runFor(3000);
    await settled(page);
    assert.equal((await sent(page, "/v1/cloud/pulse")).length, 6);
    assert.deepEqual(s.pageErrors, []);
  });

  test("keys 100 ms apart give one market request, 220 ms after the last", async () => {
    await page.locator(".side-cloud").click();
    await page.clock.runFor(300);
    await settled(page);
    const market = async () => (await sent(page, "/v1/cloud/market")).map((r) => r.path);
    const first = (await market()).length;
    assert.ok(first >= 1);
    const search = page.locator("header .search");
    for (const k of ["k", "a", "p"]) {
      await search.press(k);
      await page.clock.runFor(100);
    }
    await page.clock.runFor(119);
    assert.deepEqual((await market()).slice(first), []);
    await page.clock.runFor(1);
    await settled(page);
    assert.deepEqual((await market()).slice(first), ["/v1/cloud/market?q=kap&sort=new"]);
    await page.clock.runFor(1000);
    assert.equal((await market()).length, first + 1);
  });
});

describe("the community invitation's limits on the clock", { timeout: 150_000 }, () => {
  let s;
  let fake;
  let page;
  const key = "tulmo.community.u1";
  const record = () => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);
  const store = (v) =>
    page.evaluate(
      ([k, v]) => (v === null ? localStorage.removeItem(k) : localStorage.setItem(k, JSON.stringify(v))),
      [key, v],
    );
  const asks = async () => (await sent(page, "/v1/cloud/community")).length;
  const dialog = () => page.getByRole("dialog", { name: "Tulmo topluluğuna katıl" });
  const member = (m) => fake.setState({ users: { tok: ada }, community: { u1: m } });

  before(async () => ({ s, fake, page } = await session({ u1: { member: false } })));
  after(async () => {
    await s?.close();
    fake?.stop();
  });

  test("asks 8 s after ready, and stores the ask", async () => {
    await store(null);
    await restart(page);
    await page.clock.runFor(7900);
    await settled(page);
    assert.equal(await asks(), 0);
    await page.clock.runFor(100);
    await dialog().waitFor();
    const now = await page.evaluate(() => Date.now());
    assert.deepEqual(await record(), { asked: 1, last: now, member: false, never: false });
  });

  test("within a week of the last ask, or after four asks, nothing is asked", async () => {
    const now = await page.evaluate(() => Date.now());
    for (const rec of [
      { asked: 1, last: now - kWeek + 60_000, member: false, never: false },
      { asked: 4, last: 0, member: false, never: false },
    ]) {
      await store(rec);
      await restart(page);
      await page.clock.runFor(20_000);
      await settled(page);
      assert.equal(await asks(), 0, JSON.stringify(rec));
      assert.equal(await dialog().count(), 0);
      assert.deepEqual(await record(), rec);
    }
    // A week and a day later the first record may ask again.
    const rec = { asked: 1, last: now - kWeek - 1, member: false, never: false };
    await store(rec);
    await restart(page);
    await page.clock.runFor(8000);
    await dialog().waitFor();
    assert.equal((await record()).asked, 2);
  });

  test("an answer without membership stores nothing; a member is stored", async () => {
    member({});
    await store(null);
    await restart(page);
    await page.clock.runFor(8000);
    await settled(page);
    assert.equal(await asks(), 1);
    assert.equal(await dialog().count(), 0);
    assert.equal(await record(), null);

    member({ member: true });
    await restart(page);
    await page.clock.runFor(8000);
    await settled(page);
    assert.equal(await dialog().count(), 0);
    assert.equal((await record()).member, true);
    member({ member: false });
  });

  test("signing out before the 8 s cancels the check", async () => {
    await store(null);
    await restart(page);
    await page.clock.runFor(4000);
    await page.locator(".acct-chip button").first().click();
    await page.getByRole("menuitem", { name: "Çıkış yap" }).click();
    await page.locator(".cloud-signin, .acct-chip", { hasText: "Discord ile giriş yap" }).first().waitFor();
    await page.clock.runFor(20_000);
    await settled(page);
    assert.equal(await asks(), 0);
    assert.equal(await record(), null);
    assert.deepEqual(s.pageErrors, []);
  });
});
