// The share dialog against a real core and the fake maker service: signed
// out, the sharing rules, visibility, sending to users and to a Discord
// channel, and the share code.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { rowByName, Session, sox, waitFor } from "./harness.mjs";

const shots = process.env.TULMO_SHOTS_DIR;
async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `share-${name}.png`) });
}

const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bobby" };

async function openShare(page, name) {
  // A dialog an earlier step left open goes first.
  if ((await page.locator(".share-dialog").count()) > 0) {
    await page.keyboard.press("Escape");
    await page.locator(".share-dialog").waitFor({ state: "detached" });
  }
  const row = rowByName(page, name);
  await row.locator(".menu-btn").click();
  await page.getByRole("menuitem", { name: "Paylaş…" }).click();
  const dialog = page.getByRole("dialog", { name: "Paylaş" });
  await dialog.waitFor();
  return dialog;
}

async function closeNotices(page) {
  while ((await page.locator(".notice-close").count()) > 0) await page.locator(".notice-close").first().click();
}

describe("share dialog, signed out", { timeout: 60_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  before(async () => {
    fake = await startFake(path.join(s.root, "fake"), { users: { tok: ada } });
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
    await rowByName(page, "Kapı").waitFor();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  test("asks for a sign-in and uploads nothing", async () => {
    const dialog = await openShare(page, "Kapı");
    await dialog.getByText("Paylaşmak için Discord ile giriş yap.").waitFor();
    await dialog.getByRole("button", { name: "Discord ile giriş yap" }).waitFor();
    await shot(page, "signedout-tr");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(fake.requests().filter((r) => r.path === "/v1/cloud/sounds").length, 0);
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("share dialog, signed in", { timeout: 120_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const users = { tok: ada, tok2: bob };
  for (let i = 1; i <= 11; ++i) users[`ay${i}`] = { id: `a${i}`, name: `Ayla ${i}`, username: `ayla ${i}` };
  const state = {
    users,
    terms: 1,
    sounds: { BoBsOuNd0001: { format: "wav", name: "Bob sesi", owner: "tok2", public: true, file: "bob.wav" } },
    channels: {
      1: [{ id: "11", name: "genel" }],
      2: [
        { id: "21", name: "sesler" },
        { id: "22", name: "oyun" },
      ],
      3: [],
    },
  };
  const uploads = () => fake.requests().filter((r) => r.method === "POST" && r.path === "/v1/cloud/sounds");
  const boards = {
    "/v1/cloud/discord/soundboards": {
      json: {
        guilds: [
          { id: "1", name: "Birinci", sounds: [] },
          { id: "2", name: "İkinci", sounds: [] },
          { id: "3", name: "Kanalsız", sounds: [] },
        ],
        defaults: [],
        invite_url: null,
      },
    },
  };

  before(async () => {
    const dir = path.join(s.root, "fake");
    mkdirSync(dir, { recursive: true });
    sox(path.join(dir, "bob.wav"), 1, 520);
    fake = await startFake(dir, state);
    const overrides = path.join(s.root, "overrides.json");
    writeFileSync(overrides, JSON.stringify({ site_base: "https://tulmo.example" }));
    s.env.TULMO_TEST_OVERRIDES = overrides;
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
      { mode: 0o600 },
    );
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.seed();
    await s.rpc("cloud.add", { remote_id: "BoBsOuNd0001", category_id: null });
    await s.startUi();
    page = await s.openPage();
    await rowByName(page, "Kapı").waitFor();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  test("the first share shows the rules; accepting uploads once more and shows the body", async () => {
    const dialog = await openShare(page, "Kapı");
    await dialog.getByText("Paylaşmadan önce kurallar").waitFor();
    for (const key of ["Yalnız kendi yaptığın", "Nefret söylemi", "Keşfet'e koyduğun sesi", "Kurala aykırı sesler"]) {
      await dialog.getByText(key, { exact: false }).waitFor();
    }
    await shot(page, "rules-tr");
    await dialog.getByRole("button", { name: "Kuralların tamamı" }).click();
    await waitFor(async () => (await s.bridge("/test/opened")).json().length === 1, { what: "the rules page" });
    await dialog.getByRole("button", { name: "Kabul et ve paylaş" }).click();
    await dialog.getByRole("switch", { name: "Keşfet'te herkese göster" }).waitFor();
    const terms = fake.requests().filter((r) => r.path === "/v1/cloud/terms");
    assert.deepEqual(
      terms.map((r) => r.request_json),
      [{ version: 1 }],
    );
    assert.equal(uploads().length, 2);
    await dialog.locator(".code-caps .keycap").first().waitFor();
    assert.equal(await dialog.locator(".code-caps .keycap").count(), 12);
    await shot(page, "own-tr");
  });

  test("the visibility switch sends PATCH and a failing one returns the switch", async () => {
    const dialog = page.getByRole("dialog", { name: "Paylaş" });
    const sw = dialog.getByRole("switch", { name: "Keşfet'te herkese göster" });
    assert.equal(await sw.getAttribute("aria-checked"), "false");
    await sw.click();
    await waitFor(() => fake.requests().some((r) => r.method === "PATCH"), { what: "the PATCH" });
    const patch = fake.requests().find((r) => r.method === "PATCH");
    assert.deepEqual(patch.request_json, { public: true });
    await waitFor(async () => (await sw.getAttribute("aria-checked")) === "true", { what: "switched on" });
    fake.scenarios({ [patch.path]: { status: 403, json: { error: { code: "forbidden", message: "yasak" } } } });
    await sw.click();
    await page.locator(".notice", { hasText: "yasak" }).waitFor();
    await waitFor(async () => (await sw.getAttribute("aria-checked")) === "true", { what: "switched back" });
    fake.scenarios({});
    await closeNotices(page);
  });

  test("finds users, keeps ten picks, and sends with or without the note", async () => {
    const dialog = page.getByRole("dialog", { name: "Paylaş" });
    const field = dialog.getByPlaceholder("Discord adıyla ara");
    const before = fake.requests().length;
    await field.fill("ay");
    await dialog.locator('.chip[data-user="a1"]').waitFor();
    const asked = fake
      .requests()
      .slice(before)
      .filter((r) => r.path.startsWith("/v1/cloud/users"));
    assert.deepEqual(
      asked.map((r) => r.path),
      ["/v1/cloud/users?q=ay"],
    );
    // "ayla 1" is the name in lower case: no "@" line.
    assert.equal(await dialog.locator('.chip[data-user="a1"] .username').count(), 0);
    for (let i = 1; i <= 11; ++i) {
      const chip = dialog.locator(`.chip[data-user="a${i}"]`);
      if ((await chip.count()) > 0) await chip.click();
    }
    assert.equal(await dialog.locator(".chips.picked .chip").count(), 10);
    await dialog.getByRole("button", { name: "10 kişiye gönder" }).waitFor();
    for (let i = 3; i <= 10; ++i) await dialog.getByRole("button", { name: `Seçimi kaldır: Ayla ${i}` }).click();
    await dialog.getByPlaceholder("Not (isteğe bağlı)").fill("   ");
    await dialog.getByRole("button", { name: "2 kişiye gönder" }).click();
    await page.getByText("2 kişiye gönderildi").waitFor();
    const shares = () =>
      fake
        .requests()
        .filter((r) => r.path === "/v1/cloud/shares")
        .map((r) => r.request_json);
    assert.equal(shares().length, 1);
    assert.deepEqual(shares()[0].to, ["a1", "a2"]);
    assert.equal("note" in shares()[0], false);
    assert.equal(await dialog.locator(".chips.picked .chip").count(), 0);

    await field.fill("bob");
    await dialog.locator('.chip[data-user="u2"] .username', { hasText: "@bobby" }).waitFor();
    await dialog.locator('.chip[data-user="u2"]').click();
    await dialog.getByPlaceholder("Not (isteğe bağlı)").fill("selam");
    await dialog.getByRole("button", { name: "Gönder", exact: true }).first().click();
    await waitFor(() => shares().length === 2, { what: "the second share" });
    assert.deepEqual(shares()[1], { sound_id: shares()[0].sound_id, to: ["u2"], note: "selam" });

    await field.fill("zz");
    await dialog.getByText("Bu adla Tulmo kullanıcısı yok.", { exact: false }).waitFor();
    await field.fill("");
    await dialog.getByText("Son gönderdiklerin").waitFor();
    await dialog.locator('.chip[data-user="u2"]').waitFor();
    await shot(page, "users-tr");
    await closeNotices(page);
  });

  test("copies the code with a passing copied state", async () => {
    const dialog = page.getByRole("dialog", { name: "Paylaş" });
    const code = await dialog.locator(".code-caps").getAttribute("aria-label");
    await dialog.getByRole("button", { name: "Kodu kopyala" }).click();
    await dialog.getByRole("button", { name: "Kopyalandı" }).waitFor();
    const clip = (await s.bridge("/test/clipboard")).json();
    assert.equal(clip[clip.length - 1], code);
    await dialog.getByRole("button", { name: "Kodu kopyala" }).waitFor({ timeout: 5000 });
    await dialog.getByRole("button", { name: "Bağlantıyı kopyala" }).click();
    await page.getByText("Bağlantı kopyalandı. Discord'a yapıştır, tıklayan Tulmo'de açar.").waitFor();
    const after = (await s.bridge("/test/clipboard")).json();
    assert.equal(after[after.length - 1], `https://tulmo.example/s/${code}`);
    await closeNotices(page);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  test("posts to the stored Discord channel once, and again after another channel is chosen", async () => {
    fake.scenarios(boards);
    await page.evaluate(() => localStorage.setItem("tulmo.dcsend", JSON.stringify({ g: "2", c: "21" })));
    const dialog = await openShare(page, "Kapı");
    const server = dialog.locator(".dcs-row select").nth(0);
    const channel = dialog.locator(".dcs-row select").nth(1);
    await dialog.getByText("Discord kanalına gönder").waitFor();
    await waitFor(
      async () => (await server.inputValue()) === "2" && (await channel.inputValue().catch(() => "")) === "21",
      { what: "the stored target" },
    );
    assert.equal(await channel.locator("option").first().textContent(), "#sesler");
    await shot(page, "discord-tr");
    const send = dialog.locator(".share-discord button.primary");
    await send.click();
    await dialog.getByRole("button", { name: "Gönderildi" }).waitFor();
    assert.equal(await send.isDisabled(), true);
    const posts = () =>
      fake
        .requests()
        .filter((r) => r.path === "/v1/cloud/discord/post")
        .map((r) => r.request_json);
    assert.deepEqual(Object.keys(posts()[0]).sort(), ["channel_id", "guild_id", "moment", "sound_id"]);
    assert.deepEqual(
      { ...posts()[0], sound_id: null },
      { channel_id: "21", guild_id: "2", moment: false, sound_id: null },
    );
    await channel.selectOption("22");
    assert.equal(await send.isDisabled(), false);
    await send.click();
    await waitFor(() => posts().length === 2, { what: "the second post" });
    // The pair is stored once the reply is back in the page.
    await waitFor(
      async () =>
        (await page.evaluate(() => localStorage.getItem("tulmo.dcsend"))) === JSON.stringify({ g: "2", c: "22" }),
      { what: "the stored pair" },
    );

    await server.selectOption("3");
    await dialog.getByText("Bu sunucuda senin ve botun dosya gönderebildiği kanal yok.").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // A stored server that lost the bot falls back to the first.
    await page.evaluate(() => localStorage.setItem("tulmo.dcsend", JSON.stringify({ g: "9", c: "91" })));
    const again = await openShare(page, "Kapı");
    await waitFor(async () => (await again.locator(".dcs-row select").first().inputValue()) === "1", {
      what: "the first server",
    });
    await page.keyboard.press("Escape");
    fake.scenarios({});
  });

  test("another user's sound names its owner", async () => {
    const dialog = await openShare(page, "Bob sesi");
    await dialog.getByText("Bu ses Bob kişisinin.", { exact: false }).waitFor();
    assert.equal(await dialog.getByRole("switch").count(), 0);
    await shot(page, "other-tr");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  test("rules of a newer version ask for an update", async () => {
    fake.setState({ ...state, terms: 2 });
    const dialog = await openShare(page, "Işık");
    await dialog.getByRole("button", { name: "Kabul et ve paylaş" }).click();
    await dialog.getByText("Paylaşım kuralları güncellendi. Paylaşmak için Tulmo'yi güncelle.").waitFor();
    await page.keyboard.press("Escape");
    assert.deepEqual(s.pageErrors, []);
  });

  test("in English", async () => {
    fake.setState(state);
    await page.getByRole("radio", { name: "EN", exact: true }).click();
    const row = rowByName(page, "Kapı");
    await row.locator(".menu-btn").click();
    await page.getByRole("menuitem", { name: "Share…" }).click();
    const dialog = page.getByRole("dialog", { name: "Share" });
    await dialog.getByText("Share code").waitFor();
    await shot(page, "own-en");
    await page.keyboard.press("Escape");
    await page.getByRole("radio", { name: "TR", exact: true }).click();
  });
});
