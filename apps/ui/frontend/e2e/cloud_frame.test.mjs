// The frame's cloud duties against a real core and the fake maker service:
// the pulse, the inbox notice and badge, the pack check, and sign-out
// stopping the pulse.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { Session, sox, waitFor } from "./harness.mjs";

const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bob" };

describe("cloud frame", { timeout: 120_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const pack = (items) => ({
    id: "FoLlOwEdPk01",
    name: "Takip",
    description: null,
    public: true,
    collab: false,
    cover: null,
    owner: bob,
    mine: false,
    following: true,
    followers: 1,
    sounds: items.length,
    can_edit: false,
    editors: [],
    duration_ms: 1000,
    items,
  });
  const one = {
    id: "FpItEm000001",
    name: "Bir",
    category: null,
    transcript: null,
    duration_ms: 500,
    format: "wav",
    added_by: bob,
    added_at: 1,
  };
  const two = {
    id: "FpItEm000002",
    name: "İki",
    category: null,
    transcript: null,
    duration_ms: 500,
    format: "wav",
    added_by: bob,
    added_at: 2,
  };
  const state = {
    users: { tok: ada, tok2: bob },
    sounds: {
      FpItEm000001: { format: "wav", name: "Bir", owner: "tok2", public: true, file: "bir.wav" },
      FpItEm000002: { format: "wav", name: "İki", owner: "tok2", public: true, file: "iki.wav" },
    },
    packs: { FoLlOwEdPk01: pack([one]) },
  };
  const pulses = () => fake.requests().filter((r) => r.path === "/v1/cloud/pulse");

  before(async () => {
    const dir = path.join(s.root, "fake");
    mkdirSync(dir, { recursive: true });
    sox(path.join(dir, "bir.wav"), 0.5, 300);
    sox(path.join(dir, "iki.wav"), 0.5, 600);
    fake = await startFake(dir, state);
    fake.scenarios({
      "/v1/cloud/pulse": { json: { inbox_at: 1, inbox_count: 0, packs: 1, pack_count: 1, market: 1 } },
      "/v1/cloud/inbox": { json: { items: [] } },
    });
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
      { mode: 0o600 },
    );
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.rpc("packs.sync", { id: "FoLlOwEdPk01", follow: true });
    await s.startUi();
    page = await s.openPage();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  test("pulses while visible and loads the inbox at sign-in", async () => {
    await waitFor(() => pulses().length >= 3, { timeout: 15_000, what: "three pulses" });
    assert.ok(fake.requests().some((r) => r.path === "/v1/cloud/inbox"));
  });

  test("another user's share raises one notice and the badge", async () => {
    const sound = {
      id: "InBoXnEw0001",
      name: "Selam",
      category: null,
      duration_ms: 900,
      format: "wav",
      owner: bob,
      mine: false,
      public: true,
      hidden: false,
      adds: 0,
    };
    fake.scenarios({
      "/v1/cloud/pulse": { json: { inbox_at: 2, inbox_count: 1, packs: 1, pack_count: 1, market: 1 } },
      "/v1/cloud/inbox": { json: { items: [{ id: "e1", sound, from: bob, note: null }] } },
    });
    const notice = page.locator(".notice", { hasText: "Bob sana “Selam” sesini gönderdi" });
    await notice.waitFor({ timeout: 10_000 });
    await page.locator(".side-cloud .badge", { hasText: "1" }).waitFor();
    // The notice's action opens the inbox tab.
    await notice.getByRole("button", { name: "Gelen kutusu" }).click();
    await page.getByRole("tab", { name: "Gelen kutusu", selected: true }).waitFor();
    await page.locator('.cloud-item[data-id="InBoXnEw0001"]').waitFor();
    await page
      .locator(".notice-close")
      .first()
      .click()
      .catch(() => {});
    await notice.waitFor({ state: "detached" });
    const seen = pulses().length;
    await waitFor(() => pulses().length >= seen + 2, { timeout: 15_000, what: "two more pulses" });
    assert.equal(await notice.count(), 0);
  });

  test("a changed pack revision syncs followed packs and names the new sounds", async () => {
    const st = { ...state, packs: { FoLlOwEdPk01: pack([one, two]) } };
    fake.setState(st);
    fake.scenarios({
      "/v1/cloud/pulse": { json: { inbox_at: 2, inbox_count: 1, packs: 2, pack_count: 1, market: 1 } },
      "/v1/cloud/inbox": { json: { items: [] } },
    });
    await page.getByText("“Takip” paketine 1 yeni ses geldi").waitFor({ timeout: 15_000 });
    const list = await s.rpc("sounds.list");
    assert.ok(
      list.some((x) => x.name === "İki" && x.pack_id === "FoLlOwEdPk01"),
      JSON.stringify(list),
    );
  });

  test("signing out stops the pulse", async () => {
    await page.locator(".acct-chip button").first().click();
    await page.getByRole("menuitem", { name: "Çıkış yap" }).click();
    await page.locator(".cloud-signin").waitFor();
    const count = pulses().length;
    // An absence shows only over time: two pulse periods pass (one pulse
    // already on its way may still land).
    const t0 = Date.now();
    await waitFor(() => Date.now() - t0 > 7000, { timeout: 10_000, what: "seven seconds" });
    assert.ok(pulses().length <= count + 1, `${pulses().length} after ${count}`);
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("community invitation", { timeout: 90_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const state = { users: { tok: ada }, community: { u1: { member: false } } };
  before(async () => {
    fake = await startFake(path.join(s.root, "fake"), state);
    fake.scenarios({ "/v1/cloud/pulse": { json: { inbox_at: 1 } }, "/v1/cloud/inbox": { json: { items: [] } } });
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
      { mode: 0o600 },
    );
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  test("asks a non-member after ready, and joining waits for the membership", async () => {
    const dialog = page.getByRole("dialog", { name: "Tulmo topluluğuna katıl" });
    await dialog.waitFor({ timeout: 20_000 });
    const rec = JSON.parse(await page.evaluate(() => localStorage.getItem("tulmo.community.u1")));
    assert.equal(rec.asked, 1);
    assert.equal(rec.member, false);
    assert.equal(rec.never, false);
    await dialog.getByRole("button", { name: "Katıl" }).click();
    await dialog.getByText("Discord'da onayla…").waitFor();
    await waitFor(async () => (await s.bridge("/test/opened")).text.includes("client_id=community"), {
      what: "the join page",
    });
    fake.setState({ ...state, community: { u1: { member: true } } });
    await page.getByText("Hoş geldin! 🎉").waitFor({ timeout: 10_000 });
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("tulmo.community.u1"))).member, true);
    await page.getByRole("button", { name: "Harika" }).click();
    assert.deepEqual(s.pageErrors, []);
  });
});
