// Adding library sounds to a pack in a batch and inviting collaborators,
// against a real core and the fake maker service.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { Session, sox, waitFor } from "./harness.mjs";

const shots = process.env.TULMO_SHOTS_DIR;
async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `pack-members-${name}.png`) });
}

const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bob" };

describe("pack members", { timeout: 150_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const posts = (suffix) => fake.requests().filter((r) => r.method === "POST" && r.path.endsWith(suffix));

  before(async () => {
    const dir = path.join(s.root, "fake");
    mkdirSync(dir, { recursive: true });
    fake = await startFake(dir, { users: { tok: ada, tok2: bob } });
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
      { mode: 0o600 },
    );
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    const names = ["Bir", "İki", "Üç", "Dört", "Beş"];
    const added = await s.rpc("sounds.import", {
      paths: names.map((n, i) => sox(s.file(`${n}.wav`), 0.4, 300 + 50 * i)),
    });
    assert.equal(added.added.length, 5);
    await s.startUi();
    page = await s.openPage();
    await page.locator(".side-cloud").click();
    await page.getByRole("tab", { name: "Paketler" }).click();
    await page.getByRole("button", { name: "Paket oluştur" }).click();
    const editor = page.getByRole("dialog", { name: "Paket oluştur" });
    await editor.getByPlaceholder("Örn. Türkçe memeler").fill("Ortak");
    await editor.getByRole("button", { name: "Oluştur", exact: true }).click();
    await page.locator(".pack-page .pack-name", { hasText: "Ortak" }).waitFor({ timeout: 10_000 });
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  test("adds five sounds, a rate-limited upload retried, Escape ignored while adding", async () => {
    fake.scenarios({
      "/v1/cloud/sounds": { status: 429, json: { error: { code: "rate_limited", message: "yavaş" } }, times: 2 },
    });
    await page.getByRole("button", { name: "Ses ekle" }).click();
    const dialog = page.getByRole("dialog", { name: "Ses ekle" });
    await dialog.getByText("Seçtiğin ses Keşfet'e de yüklenir (bu paket herkese açık).").waitFor();
    await dialog.getByPlaceholder("Kütüphanende ara").fill("ü");
    await dialog.getByRole("button", { name: "Tümünü seç (1)" }).click();
    await dialog.getByRole("button", { name: "Seçimi temizle" }).click();
    await dialog.getByPlaceholder("Kütüphanende ara").fill("");
    await dialog.getByRole("button", { name: "Tümünü seç (5)" }).click();
    await shot(page, "add-tr");
    await dialog.getByRole("button", { name: "5 sesi ekle" }).click();
    await dialog.getByText(/\d \/ 5 yükleniyor…/).waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true);
    await page.getByText("5 ses pakete eklendi.").waitFor({ timeout: 15_000 });
    await dialog.waitFor({ state: "detached" });
    const uploads = posts("/v1/cloud/sounds");
    assert.equal(uploads.length, 7);
    const items = posts("/items");
    assert.equal(items.length, 1);
    assert.equal(items[0].request_json.publish, true);
    assert.equal(items[0].request_json.sound_ids.length, 5);
    await waitFor(async () => (await page.locator(".pack-row").count()) === 5, { what: "the pack's five rows" });
  });

  test("a hard rate limit stops the rest: a warning with the counts, then the error's text", async () => {
    await s.rpc("sounds.import", {
      paths: ["Altı", "Yedi", "Sekiz"].map((n, i) => sox(s.file(`${n}.wav`), 0.4, 600 + 50 * i)),
    });
    fake.scenarios({});
    fake.setState({
      users: { tok: ada, tok2: bob },
      upload_429: { _serial: 1, bodies: [{ error: { code: "quota", message: "günlük sınır doldu" } }] },
    });
    await page.getByRole("button", { name: "Ses ekle" }).click();
    const dialog = page.getByRole("dialog", { name: "Ses ekle" });
    await waitFor(async () => (await dialog.getByText("Pakette").count()) === 5, { what: "the added sounds marked" });
    await dialog.getByRole("button", { name: "Tümünü seç (3)" }).click();
    await dialog.getByRole("button", { name: "3 sesi ekle" }).click();
    await page.getByText(/ses eklendi, \d ses eklenemedi\./).waitFor({ timeout: 15_000 });
    await page.getByText("günlük sınır doldu").waitFor();
    fake.setState({ users: { tok: ada, tok2: bob } });
  });

  test("invites and removes a collaborator; the owner is never offered", async () => {
    await page.getByRole("button", { name: "Arkadaş davet et" }).click();
    const dialog = page.getByRole("dialog", { name: "Arkadaş davet et" });
    await dialog.getByText("Yönetici").waitFor();
    await dialog.getByPlaceholder("Discord adıyla ara").fill("bo");
    await dialog.locator('.chip[data-user="u2"]').waitFor();
    await dialog.getByPlaceholder("Discord adıyla ara").fill("ad");
    await dialog.getByText(/Bu adla Tulmo kullanıcısı yok/).waitFor();
    assert.equal(await dialog.locator('.chip[data-user="u1"]').count(), 0);
    await dialog.getByPlaceholder("Discord adıyla ara").fill("bo");
    await dialog.locator('.chip[data-user="u2"]').click();
    await page.getByText("Bob pakete davet edildi.").waitFor();
    await dialog.locator('.collaborators li[data-user="u2"]').waitFor();
    assert.equal(await dialog.locator('.chip[data-user="u2"]').count(), 0);
    assert.deepEqual(
      posts("/editors").map((r) => r.request_json),
      [{ user_id: "u2" }],
    );
    await shot(page, "invite-tr");
    await dialog.locator('.collaborators li[data-user="u2"]').getByRole("button", { name: "Çıkar" }).click();
    await dialog.locator('.collaborators li[data-user="u2"]').waitFor({ state: "detached" });
    assert.deepEqual(posts("/editors").map((r) => r.request_json)[1], { user_id: "u2", remove: true });
    await dialog.getByRole("button", { name: "Tamam" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("the library lists the local pack; its strip filters the list and opens the page", async () => {
    const entry = page.locator(".side-packs .side-pack", { hasText: "Ortak" });
    await entry.waitFor({ timeout: 10_000 });
    await entry.click();
    const strip = page.locator(".pack-strip");
    await strip.getByText("Ortak").waitFor();
    const local = (await s.rpc("sounds.list")).filter((x) => x.pack_id);
    assert.ok(local.length > 0);
    await strip.getByText(`${local.length} ses`).waitFor();
    await waitFor(async () => (await page.locator(".list .row, .list [role=row]").count()) === local.length, {
      what: "only the pack's sounds listed",
    });
    await shot(page, "strip-tr");
    await strip.getByRole("button", { name: "Paket sayfası" }).click();
    await page.locator(".pack-page .pack-name", { hasText: "Ortak" }).waitFor();
  });

  test("selection mode: a Shift-click picks a range, the library grab counts those already there, the bulk remove", async () => {
    const rows = page.locator(".pack-row");
    await waitFor(async () => (await rows.count()) === 7, { what: "seven rows" });
    await page.getByRole("button", { name: "Seç", exact: true }).click();
    const bar = page.getByRole("toolbar", { name: "Seç" });
    await bar.getByText("Ses seçilmedi").waitFor();
    await rows.nth(0).click();
    await rows.nth(2).click({ modifiers: ["Shift"] });
    await bar.getByText("3 ses seçildi").waitFor();
    await shot(page, "select-tr");
    await bar.getByRole("button", { name: "Kütüphaneme ekle" }).click();
    await page.getByText("Seçtiğin 3 ses zaten kütüphanende.").waitFor();
    await bar.waitFor({ state: "detached" });
    const picked = [];
    await page.getByRole("button", { name: "Seç", exact: true }).click();
    for (const i of [1, 3]) {
      picked.push(await rows.nth(i).getAttribute("data-id"));
      await rows.nth(i).click();
    }
    await bar.getByRole("button", { name: "2 sesi paketten çıkar" }).click();
    await page.getByText("2 ses paketten çıkarıldı.").waitFor();
    assert.deepEqual(posts("/items").at(-1).request_json, { sound_ids: picked, remove: true });
    await waitFor(async () => (await rows.count()) === 5, { what: "five rows left" });
  });

  test("the side panel lists collaborators; the owner removes one, an editor leaves", async () => {
    await page.getByRole("button", { name: "Arkadaş davet et" }).click();
    const dialog = page.getByRole("dialog", { name: "Arkadaş davet et" });
    await dialog.getByPlaceholder("Discord adıyla ara").fill("bo");
    await dialog.locator('.chip[data-user="u2"]').click();
    await dialog.locator('.collaborators li[data-user="u2"]').waitFor();
    await dialog.getByRole("button", { name: "Tamam" }).click();
    const side = page.locator(".pack-collaborators");
    await side.getByText("Yönetici").waitFor();
    const before = posts("/editors").length;
    await side.getByRole("button", { name: "Bob adlı kişiyi paketten çıkar" }).click();
    await side.locator('li[data-user="u2"]').waitFor({ state: "detached" });
    assert.deepEqual(posts("/editors")[before].request_json, { user_id: "u2", remove: true });

    // Bob's pack with Ada as its editor.
    const asBob = (p, body) =>
      fetch(fake.base + p, {
        method: "POST",
        headers: { Authorization: "Bearer tok2", "Content-Type": "application/json" },
        body: JSON.stringify(body),
      }).then((r) => r.json());
    const bobs = await asBob("/v1/cloud/packs", { name: "Bob'un paketi", public: true, collab: true });
    await asBob(`/v1/cloud/packs/${bobs.id}/editors`, { user_id: "u1" });
    await page.getByRole("button", { name: "← Paketler" }).click();
    const field = page.getByRole("textbox", { name: "Kodla aç" });
    await field.fill(bobs.id);
    await page.getByRole("button", { name: "Kodla aç" }).click();
    await page.locator(".pack-page .pack-name", { hasText: "Bob'un paketi" }).waitFor();
    await side.locator('li[data-user="u1"]').waitFor();
    await side.getByRole("button", { name: "Paketten ayrıl" }).click();
    await page.getByText('"Bob\'un paketi" paketinden ayrıldın.').waitFor();
    await side.locator('li[data-user="u1"]').waitFor({ state: "detached" });
    assert.deepEqual(posts("/editors").at(-1).request_json, { user_id: "u1", remove: true });
    await waitFor(async () => !JSON.stringify(await s.rpc("packs.list")).includes(bobs.id), {
      what: "the left pack forgotten",
    });

    // The pulse counts the made packs' changes and the caller's packs.
    const pulse = await fetch(fake.base + "/v1/cloud/pulse", { headers: { Authorization: "Bearer tok" } }).then((r) =>
      r.json(),
    );
    assert.equal(pulse.pack_count, 1);
    assert.ok(pulse.packs > 5, JSON.stringify(pulse));
    await asBob(`/v1/cloud/packs/${bobs.id}/editors`, { user_id: "u1" });
    const later = await fetch(fake.base + "/v1/cloud/pulse", { headers: { Authorization: "Bearer tok" } }).then((r) =>
      r.json(),
    );
    assert.equal(later.pack_count, 2);
    assert.equal(later.packs, pulse.packs + 1);
  });
});
