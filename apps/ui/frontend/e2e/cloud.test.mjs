// The cloud screen against a real core and the fake maker service: the
// sign-in panel signed out, and Discover signed in (search, sort, more,
// add by code).

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { Session, sox, waitFor } from "./harness.mjs";

const shots = process.env.TULMO_SHOTS_DIR;

const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bob" };

function marketItems() {
  const items = [];
  for (let i = 0; i < 45; ++i) {
    items.push({
      id: `Mk${String(i).padStart(10, "0")}`,
      name: `Kapı ${i}`,
      category: i % 2 ? "EFEKT" : null,
      duration_ms: i === 1 ? 5000 : 1000 + i * 10,
      format: "wav",
      owner: bob,
      public: true,
      hidden: false,
      adds: i,
    });
  }
  items.push({
    id: "AcDcAcDcAcDc",
    name: "AC/DC riff",
    category: "Müzik",
    duration_ms: 2000,
    format: "wav",
    owner: ada,
    owner_token: "tok",
    public: true,
    hidden: false,
    adds: 1,
  });
  return items;
}

// The notices of earlier steps stack up over the list's first rows.
async function closeNotices(page) {
  while ((await page.locator(".notice-close").count()) > 0) await page.locator(".notice-close").first().click();
}

async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `cloud-${name}.png`) });
}

describe("cloud screen, signed out", { timeout: 60_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  before(async () => {
    fake = await startFake(path.join(s.root, "fake"), { users: { tok: ada }, market: [] });
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  test("shows the sign-in panel, and a refused sign-in says why", async () => {
    await page.locator(".side-cloud").click();
    await page
      .getByText(
        "Tulmo Discord'dan yalnız adını ve avatarını alır. Sunucularına, mesajlarına ve arkadaş listene erişmez.",
      )
      .waitFor();
    await shot(page, "signin-tr");
    await page.locator(".cloud-signin button.discord").click();
    // Until the sign-in methods exist the core's own answer is the notice.
    const warn = page.locator('.notice[data-tone="warn"]');
    await warn.first().waitFor();
    assert.notEqual((await warn.first().textContent()).trim(), "");
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("cloud screen, signed in", { timeout: 90_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  before(async () => {
    const dir = path.join(s.root, "fake");
    mkdirSync(dir, { recursive: true });
    sox(path.join(dir, "boing.wav"), 1, 660);
    sox(path.join(dir, "long.wav"), 5, 330);
    // Discord's soundboard files are MP3 or FLAC.
    sox(path.join(dir, "boing.flac"), 1, 660);
    sox(path.join(dir, "zipla.flac"), 1, 770);
    sox(path.join(dir, "a31.flac"), 1, 310);
    sox(path.join(dir, "a33.flac"), 1, 330);
    sox(path.join(dir, "vin.flac"), 1, 880);
    fake = await startFake(dir, {
      users: { tok: ada, tok2: bob },
      sounds: {
        AbCdEfGhIjKl: { format: "wav", name: "Boing", owner: "tok2", public: true, file: "boing.wav" },
        AcDcAcDcAcDc: { format: "wav", name: "AC/DC riff", owner: "tok", public: true },
        Mk0000000001: { format: "wav", name: "Kapı 1", owner: "tok2", public: true, file: "long.wav" },
      },
      market: marketItems(),
      discord: { 11: "boing.flac", 12: "zipla.flac", 13: "vin.flac", 31: "a31.flac", 33: "a33.flac" },
    });
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
      { mode: 0o600 },
    );
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    await page.locator(".side-cloud").click();
    await page.locator(".cloud-item").first().waitFor();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  const marketGets = () => fake.requests().filter((r) => r.method === "GET" && r.path.startsWith("/v1/cloud/market"));

  test("lists Discover, pages with show more, and has no add button on own items", async () => {
    // A long list shows its first items at once and the rest over the next frames.
    await waitFor(async () => (await page.locator(".cloud-item").count()) === 40, { what: "40 items" });
    await shot(page, "market-tr");
    await page.getByRole("button", { name: "Daha fazla göster" }).click();
    await waitFor(async () => (await page.locator(".cloud-item").count()) === 46, { what: "46 items" });
    assert.ok(
      marketGets().some((r) => r.path === "/v1/cloud/market?q=&sort=new&offset=40"),
      JSON.stringify(marketGets().map((r) => r.path)),
    );
    assert.equal(await page.locator('.cloud-item[data-id="AcDcAcDcAcDc"] .add').count(), 0);
  });

  // The 220 ms wait after the last key is timed on Playwright's clock in
  // cloud_clock.test.mjs; here the search is one change.
  test("one request for a search, the search encoded", async () => {
    const before = marketGets().length;
    const search = page.locator("header .search");
    await search.fill("kap");
    await waitFor(() => marketGets().length > before, { what: "the search" });
    await page.locator(".cloud-item").first().waitFor();
    const sent = marketGets()
      .slice(before)
      .map((r) => r.path);
    assert.deepEqual(sent, ["/v1/cloud/market?q=kap&sort=new"]);
    await search.fill("AC/DC");
    await page.locator('.cloud-item[data-id="AcDcAcDcAcDc"]').waitFor();
    assert.ok(marketGets().some((r) => r.path === "/v1/cloud/market?q=AC%2FDC&sort=new"));
    await search.fill("zzzz");
    await page.getByText("“zzzz” için ses yok").waitFor();
    await shot(page, "market-nomatch-tr");
    await search.fill("");
    await page.getByRole("radio", { name: "Popüler" }).click();
    await waitFor(() => marketGets().some((r) => r.path === "/v1/cloud/market?q=&sort=popular"), {
      what: "sort=popular",
    });
  });

  test("a late reply to an older search does not replace the newer list", async () => {
    const search = page.locator("header .search");
    const acdc = () => marketGets().filter((r) => r.path.startsWith("/v1/cloud/market?q=AC%2FDC&")).length;
    const acdcBefore = acdc();
    fake.scenarios({ "/v1/cloud/market": { delay_ms: 600, times: 1, _serial: "late" } });
    await search.fill("AC/DC");
    // The first search leaves (220 ms), then the second is typed while it waits.
    await page.waitForTimeout(300);
    await search.fill("Kapı 12");
    await page.locator('.cloud-item[data-id="Mk0000000012"]').waitFor();
    await waitFor(() => acdc() > acdcBefore, { what: "the late reply" });
    // Give the late reply's rendering a frame before looking.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator('.cloud-item[data-id="AcDcAcDcAcDc"]').count(), 0);
    assert.ok((await page.locator('.cloud-item[data-id="Mk0000000012"]').count()) === 1);
    fake.scenarios({});
    await search.fill("");
  });

  test("adds by code from a pasted link, and refuses a short code", async () => {
    const field = page.getByPlaceholder("Paylaşım kodu ya da bağlantısı");
    await field.fill("abc");
    await page.getByRole("button", { name: "Kodla ekle" }).click();
    await page.getByText("Paylaşım kodu 12 karakter olur.").waitFor();
    await field.fill("https://tulmo.example/s/AbCdEfGhIjKl/");
    await page.getByRole("button", { name: "Kodla ekle" }).click();
    await page.getByText("Boing kütüphanene eklendi").waitFor({ timeout: 10_000 });
    assert.equal(await field.inputValue(), "");
    const list = await s.rpc("sounds.list");
    assert.ok(
      list.some((x) => x.remote_id === "AbCdEfGhIjKl"),
      JSON.stringify(list),
    );
  });

  test("the item menu unlists own sounds, copies the code and asks before a report", async () => {
    const search = page.locator("header .search");
    await search.fill("AC/DC");
    const own = page.locator('.cloud-item[data-id="AcDcAcDcAcDc"]');
    await own.waitFor();
    await own.locator(".options").click();
    await shot(page, "menu-own-tr");
    await page.getByRole("menuitem", { name: "Bağlantıyı kopyala" }).click();
    // This shell has no share site address: the code goes on the clipboard.
    await page.getByText("Bu derlemede paylaşım sitesinin adresi yok; kod kopyalandı: AcDcAcDcAcDc").waitFor();
    await own.locator(".options").click();
    await page.getByRole("menuitem", { name: "Keşfet'ten kaldır" }).click();
    await own.waitFor({ state: "detached" });
    const patch = fake.requests().find((r) => r.method === "PATCH");
    assert.equal(patch.path, "/v1/cloud/sounds/AcDcAcDcAcDc");
    assert.deepEqual(patch.request_json, { public: false });

    await search.fill("Kapı 12");
    const other = page.locator('.cloud-item[data-id="Mk0000000012"]');
    await other.waitFor();
    await other.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Bildir" }).click();
    await page.getByText("Bu ses kırıcı, uygunsuz ya da telifli mi?", { exact: false }).waitFor();
    await shot(page, "report-tr");
    await page.keyboard.press("Escape");
    await page.locator(".backdrop").waitFor({ state: "detached" });
    await other.locator(".options").click();
    await page.getByRole("menuitem", { name: "Bildir" }).click();
    await page.locator(".backdrop").click({ position: { x: 5, y: 5 } });
    await page.locator(".backdrop").waitFor({ state: "detached" });
    assert.equal(fake.requests().filter((r) => r.path.endsWith("/report")).length, 0);
    await other.locator(".options").click();
    await page.getByRole("menuitem", { name: "Bildir" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Bildir" }).click();
    await page.getByText("Bildirimin alındı, teşekkürler.").waitFor();
    assert.deepEqual(
      fake
        .requests()
        .filter((r) => r.path.endsWith("/report"))
        .map((r) => [r.method, r.path]),
      [["POST", "/v1/cloud/sounds/Mk0000000012/report"]],
    );
    await search.fill("");
  });

  test("add to pack: none editable warns, else the chosen pack gets the sound with publish by ownership", async () => {
    const search = page.locator("header .search");
    await search.fill("Kapı 13");
    const other = page.locator('.cloud-item[data-id="Mk0000000013"]');
    await other.waitFor();
    fake.scenarios({
      "/v1/cloud/packs/mine": {
        json: { items: [{ id: "RoRoRoRoRoRo", name: "Salt", public: true, can_edit: false }] },
      },
    });
    await other.locator(".options").click();
    await page.getByRole("menuitem", { name: "Pakete ekle" }).click();
    await page.getByText("Ses ekleyebileceğin bir paketin yok. Paketler sekmesinden bir paket oluştur.").waitFor();
    fake.scenarios({
      "/v1/cloud/packs/mine": {
        json: {
          items: [
            { id: "PaCkPaCkPaCk", name: "Memeler", public: true, can_edit: true },
            { id: "RoRoRoRoRoRo", name: "Salt", public: true, can_edit: false },
          ],
        },
      },
    });
    await other.locator(".options").click();
    await page.getByRole("menuitem", { name: "Pakete ekle" }).click();
    assert.equal(await page.getByRole("menuitem", { name: "Salt" }).count(), 0);
    await shot(page, "packmenu-tr");
    await page.getByRole("menuitem", { name: "Memeler" }).click();
    await page.getByText("“Kapı 13”, Memeler paketine eklendi").waitFor();
    const posts = fake.requests().filter((r) => r.method === "POST" && r.path === "/v1/cloud/packs/PaCkPaCkPaCk/items");
    assert.deepEqual(
      posts.map((r) => r.request_json),
      [{ sound_id: "Mk0000000013", publish: false }],
    );
    fake.scenarios({});
    await search.fill("");
  });

  test("Discord tab lists the servers, their counts and the bot box", async () => {
    await closeNotices(page);
    fake.scenarios({
      "/v1/cloud/discord/soundboards": {
        json: {
          guilds: [
            {
              id: "1",
              name: "Oyun gecesi",
              icon_url: null,
              sounds: [
                { id: "11", name: "Boing", emoji: null },
                { id: "12", name: "Zıpla", emoji: "🐸" },
                { id: "13", name: "Vın", emoji: null },
              ],
            },
            { id: "2", name: "boş", icon_url: null, sounds: [] },
          ],
          defaults: [{ id: "99", name: "Kriket", emoji: null }],
          invite_url: "https://discord.com/oauth2/authorize?client_id=1",
        },
      },
    });
    await page.getByRole("tab", { name: "Discord ses panosu" }).click();
    await page.getByText("Başka sunucu ekle").waitFor();
    await page.getByText("Bu sunucunun ses panosu boş.").waitFor();
    const guild = page.locator('.dcb-guild[data-guild="1"]');
    await guild.getByText("3 ses").waitFor();
    await guild.getByRole("button", { name: "Hepsini ekle" }).waitFor();
    await page.getByText("Discord'un varsayılan sesleri").waitFor();
    await shot(page, "discord-tr");

    // "Boing" is in the library already: adding all fetches the other two, in order.
    await s.rpc("cloud.discord_add", { id: "11", name: "Boing" });
    const fetchedBefore = fake.requests().length;
    await page.getByRole("tab", { name: "Keşfet" }).click();
    await page.getByRole("tab", { name: "Discord ses panosu" }).click();
    await guild.locator('.dcb-sound[data-id="11"]').getByRole("button", { name: "Eklendi" }).waitFor();
    await guild.getByRole("button", { name: "Hepsini ekle" }).click();
    await page.getByText("2 ses kütüphaneye eklendi").waitFor({ timeout: 10_000 });
    const fetched = fake
      .requests()
      .slice(fetchedBefore)
      .filter((r) => r.path.startsWith("/v1/cloud/discord/sounds/"))
      .map((r) => r.path);
    assert.deepEqual(fetched, ["/v1/cloud/discord/sounds/12/file", "/v1/cloud/discord/sounds/13/file"]);
    const names = (await s.rpc("sounds.list"))
      .filter((x) => x.origin === "discord")
      .map((x) => x.name)
      .sort();
    assert.deepEqual(names, ["Boing", "Vın", "Zıpla"]);
    await guild.getByRole("button", { name: "Hepsini ekle" }).waitFor({ state: "detached" });

    // The second of three fails: the first stays, the error shows, no success notice.
    await closeNotices(page);
    const boards = fake.requests().filter((r) => r.path === "/v1/cloud/discord/soundboards").length;
    fake.scenarios({
      "/v1/cloud/discord/soundboards": {
        json: {
          guilds: [
            {
              id: "3",
              name: "Üçlü",
              icon_url: null,
              sounds: ["31", "32", "33"].map((id) => ({ id, name: `Ses ${id}`, emoji: null })),
            },
          ],
          defaults: [],
          invite_url: "https://example.com/bot",
        },
      },
      "/v1/cloud/discord/sounds/32/file": { status: 500, body: "bozuk" },
    });
    // The window's focus reads the soundboards again.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await waitFor(() => fake.requests().filter((r) => r.path === "/v1/cloud/discord/soundboards").length > boards, {
      what: "a second GET",
    });
    const third = page.locator('.dcb-guild[data-guild="3"]');
    await third.getByRole("button", { name: "Hepsini ekle" }).click();
    await page.locator('.notice[data-tone="warn"]').first().waitFor({ timeout: 10_000 });
    assert.equal(await page.getByText("ses kütüphaneye eklendi").count(), 0);
    const after = (await s.rpc("sounds.list"))
      .filter((x) => x.origin === "discord")
      .map((x) => x.name)
      .sort();
    assert.deepEqual(after, ["Boing", "Ses 31", "Vın", "Zıpla"]);
    assert.equal(
      fake.requests().some((r) => r.path === "/v1/cloud/discord/sounds/33/file"),
      false,
    );

    // A bot invitation that is not Discord's is refused by the shell.
    const opened = (await s.bridge("/test/opened")).json().length;
    await page.getByRole("button", { name: "Botu sunucuya ekle" }).click();
    await waitFor(async () => (await page.locator('.notice[data-tone="warn"]').count()) > 1, { what: "the refusal" });
    assert.equal((await s.bridge("/test/opened")).json().length, opened);
    fake.scenarios({});
    await page.getByRole("tab", { name: "Keşfet" }).click();
  });

  test("in English", async () => {
    await page.getByRole("radio", { name: "EN", exact: true }).click();
    await page.getByRole("tab", { name: "Discover" }).waitFor();
    await page.locator(".cloud-item").first().waitFor();
    await shot(page, "market-en");
    await page.getByRole("radio", { name: "TR", exact: true }).click();
    await page.getByRole("tab", { name: "Keşfet" }).waitFor();
  });

  test("previews on the speaker and toggles off, and files an added sound in the matching category", async () => {
    await closeNotices(page);
    const cat = await s.rpc("categories.create", { name: "efekt" });
    const catId = typeof cat === "object" ? cat.id : cat;
    const search = page.locator("header .search");
    await search.fill("Kapı 1");
    const item = page.locator('.cloud-item[data-id="Mk0000000001"]');
    await item.waitFor();
    await item.locator(".play").click();
    await item.getByRole("button", { name: "Dinlemeyi durdur" }).waitFor({ timeout: 10_000 });
    await item.locator(".play").click();
    await item.getByRole("button", { name: "Kapı 1 sesini dinle" }).waitFor();
    await item.getByRole("button", { name: "Ekle", exact: true }).click();
    await page.getByText("Kapı 1 kütüphanene eklendi").waitFor({ timeout: 10_000 });
    await item.getByRole("button", { name: "Eklendi" }).waitFor();
    assert.equal(await item.getByRole("button", { name: "Eklendi" }).isDisabled(), true);
    const list = await s.rpc("sounds.list");
    const added = list.find((x) => x.remote_id === "Mk0000000001");
    assert.equal(added?.category_id, catId, JSON.stringify(list));
    await search.fill("");
  });

  test("inbox entries are removed by one encoded path segment", async () => {
    const sound = (id, name, hidden = false) => ({
      id,
      name,
      category: null,
      duration_ms: 900,
      format: "wav",
      owner: bob,
      mine: false,
      public: true,
      hidden,
      adds: 0,
    });
    fake.scenarios({
      "/v1/cloud/inbox": {
        json: {
          items: [
            { id: "x?y", sound: sound("InBoXiNbOx01", "Selam"), from: bob, note: "dinle bunu" },
            { id: "a/../../sounds/X", sound: sound("InBoXiNbOx02", "Gizli", true), from: bob, note: null },
          ],
        },
      },
    });
    await page.getByRole("tab", { name: "Gelen kutusu" }).click();
    await page.getByText("Bildirimler yüzünden Keşfet'ten kaldırıldı").waitFor();
    await page.getByText("Bob gönderdi").first().waitFor();
    await shot(page, "inbox-tr");
    await page.locator('.cloud-item[data-id="InBoXiNbOx01"] .dismiss').click();
    await waitFor(() => fake.requests().some((r) => r.method === "DELETE"), { what: "the DELETE" });
    await page.locator('.cloud-item[data-id="InBoXiNbOx02"] .dismiss').click();
    // The core refuses a path holding "..", so the second never leaves.
    await page.locator('.notice[data-tone="warn"]').first().waitFor();
    const deletes = fake
      .requests()
      .filter((r) => r.method === "DELETE")
      .map((r) => r.path);
    assert.deepEqual(deletes, ["/v1/cloud/inbox/x%3Fy"]);
    fake.scenarios({});
    await page.getByRole("tab", { name: "Paylaştıklarım" }).click();
    await page.locator(".cloud-screen .lead").waitFor();
    await shot(page, "shared-tr");
  });

  test("a stopped service shows the network text", async () => {
    fake.stop();
    await new Promise((r) => fake.proc.once("exit", r));
    await page.getByRole("tab", { name: "Keşfet" }).click();
    await page.locator("header .search").fill("x");
    await page.getByText("Tulmo sunucusuna ulaşılamadı. İnternet bağlantını kontrol et.").waitFor({ timeout: 10_000 });
    await shot(page, "market-error-tr");
    assert.deepEqual(s.pageErrors, []);
  });
});
