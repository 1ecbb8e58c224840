// The packs tab, the pack editor and the pack page against a real core and
// the fake maker service.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { binDir, Session, sox, waitFor } from "./harness.mjs";

const shots = process.env.TULMO_SHOTS_DIR;
async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `packs-${name}.png`) });
}

const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bob" };

async function closeNotices(page) {
  while ((await page.locator(".notice-close").count()) > 0) await page.locator(".notice-close").first().click();
}

describe("packs", { timeout: 150_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const bobPack = {
    id: "BoBpAcKbObP1",
    name: "Türkçe sesler",
    description: "Bob'un derlemesi",
    public: true,
    collab: false,
    cover: null,
    owner: bob,
    mine: false,
    following: false,
    followers: 2,
    sounds: 3,
    can_edit: false,
    editors: [],
    duration_ms: 3300,
    items: [
      {
        id: "PkItEmCaM001",
        name: "Cam",
        category: null,
        transcript: null,
        duration_ms: 1500,
        format: "wav",
        added_by: bob,
        added_at: Date.now() - 3600_000,
      },
      {
        id: "PkItEmCaY002",
        name: "Çay",
        category: null,
        transcript: "demli bir bardak",
        duration_ms: 1000,
        format: "wav",
        added_by: bob,
        added_at: Date.now() - 60_000,
      },
      {
        id: "PkItEmDaG003",
        name: "Dağ",
        category: null,
        transcript: null,
        duration_ms: 800,
        format: "wav",
        added_by: bob,
        added_at: Date.now() - 86400_000,
      },
    ],
  };

  // A link-only pack long enough to be rendered a window at a time.
  const longPack = {
    ...bobPack,
    id: "LoNgPaCk0001",
    name: "Uzun paket",
    public: false,
    sounds: 300,
    items: Array.from({ length: 300 }, (_, i) => ({
      id: `LoNgItEm${String(i + 1).padStart(4, "0")}`,
      name: `Uzun ${i + 1}`,
      category: null,
      // Every tenth row is two lines high while a search shows its snippet.
      transcript: i % 10 === 0 ? "bir iki üç" : null,
      duration_ms: 1000,
      format: "wav",
      added_by: bob,
      added_at: Date.now() - i * 1000,
    })),
  };

  before(async () => {
    const dir = path.join(s.root, "fake");
    mkdirSync(dir, { recursive: true });
    sox(path.join(dir, "cam.wav"), 1.5, 300);
    sox(path.join(dir, "cay.wav"), 1, 400);
    sox(path.join(dir, "dag.wav"), 0.8, 500);
    fake = await startFake(dir, {
      users: { tok: ada, tok2: bob },
      sounds: {
        PkItEmCaM001: { format: "wav", name: "Cam", owner: "tok2", public: true, file: "cam.wav" },
        PkItEmCaY002: { format: "wav", name: "Çay", owner: "tok2", public: true, file: "cay.wav" },
        PkItEmDaG003: { format: "wav", name: "Dağ", owner: "tok2", public: true, file: "dag.wav" },
      },
      packs: { [bobPack.id]: bobPack, [longPack.id]: longPack },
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
    await page.getByRole("tab", { name: "Paketler" }).click();
    await page.locator(`.pack-card[data-id="${bobPack.id}"]`).waitFor();
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  const posts = (suffix) => fake.requests().filter((r) => r.method === "POST" && r.path.endsWith(suffix));

  test("creates a pack with its blanks and a cover, then opens its page", async () => {
    await page.getByRole("button", { name: "Paket oluştur" }).click();
    const dialog = page.getByRole("dialog", { name: "Paket oluştur" });
    const create = dialog.getByRole("button", { name: "Oluştur", exact: true });
    await dialog.getByPlaceholder("Örn. Türkçe memeler").fill("   ");
    assert.equal(await create.isDisabled(), true);
    await dialog.getByPlaceholder("Örn. Türkçe memeler").fill("  Memeler");
    const png = s.file("kapak.png");
    execFileSync("ffmpeg", [
      "-loglevel",
      "error",
      "-f",
      "lavfi",
      "-i",
      "color=c=teal:s=32x32",
      "-frames:v",
      "1",
      "-y",
      png,
    ]);
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [png] } });
    await dialog.getByRole("button", { name: "Resim seç" }).click();
    await dialog.getByText("PNG, JPEG veya WebP · en çok 512 KB").waitFor();
    await dialog.getByRole("button", { name: "Kapağı değiştir" }).waitFor();
    assert.match(await dialog.locator("img.pack-tile").getAttribute("src"), /^data:image\/png;base64,/);
    // A text file named like a picture gives no preview: the letter tile returns.
    writeFileSync(s.file("x.png"), "resim değil");
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [s.file("x.png")] } });
    await dialog.getByRole("button", { name: "Kapağı değiştir" }).click();
    await dialog.locator(".pack-tile.letter").waitFor();
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [png] } });
    await dialog.getByRole("button", { name: "Resim seç" }).click();
    await dialog.locator("img.pack-tile").waitFor();
    await shot(page, "editor-new-tr");
    await create.click();
    await page.locator(".pack-page .pack-name", { hasText: "Memeler" }).waitFor({ timeout: 10_000 });
    const made = posts("/v1/cloud/packs");
    assert.deepEqual(
      made.map((r) => r.request_json),
      [{ name: "  Memeler", description: "", public: true, collab: false }],
    );
    await waitFor(() => posts("/cover").length === 1, { what: "the cover upload" });
    const packs = await s.rpc("packs.list");
    assert.ok(JSON.stringify(packs).includes("Memeler"), JSON.stringify(packs));
    await shot(page, "page-owner-tr");
  });

  test("edits and deletes an own pack, the delete asking twice", async () => {
    await page.getByRole("button", { name: "Paketi düzenle" }).click();
    const dialog = page.getByRole("dialog", { name: "Paketi düzenle" });
    await dialog.getByPlaceholder("Ne var bu pakette?").fill("komik");
    await dialog.getByRole("button", { name: "Kaydet" }).click();
    await dialog.waitFor({ state: "detached" });
    const patches = fake.requests().filter((r) => r.method === "PATCH");
    const patch = patches[patches.length - 1];
    assert.deepEqual(patch.request_json, { name: "  Memeler", description: "komik", public: true, collab: false });
    await page.locator(".pack-description", { hasText: "komik" }).waitFor();

    await page.getByRole("button", { name: "Paketi düzenle" }).click();
    const again = page.getByRole("dialog", { name: "Paketi düzenle" });
    await again.getByRole("button", { name: "Paketi sil" }).click();
    await again.getByRole("button", { name: "Emin misin? Sil" }).waitFor();
    await shot(page, "editor-armed-tr");
    await again.getByPlaceholder("Ne var bu pakette?").focus();
    await again.getByRole("button", { name: "Paketi sil" }).waitFor();
    // Escape disarms first, then closes.
    await again.getByRole("button", { name: "Paketi sil" }).click();
    await page.keyboard.press("Escape");
    await again.getByRole("button", { name: "Paketi sil" }).waitFor();
    assert.equal(fake.requests().filter((r) => r.method === "DELETE").length, 0);
    await again.getByRole("button", { name: "Paketi sil" }).click();
    await again.getByRole("button", { name: "Emin misin? Sil" }).click();
    await page.getByText('"  Memeler" silindi. İndirdiğin sesler kütüphanende kaldı.').waitFor();
    assert.equal(fake.requests().filter((r) => r.method === "DELETE").length, 1);
    await waitFor(async () => !JSON.stringify(await s.rpc("packs.list")).includes("Memeler"), {
      what: "the pack forgotten",
    });
    await closeNotices(page);
  });

  test("follows from the card at once, syncs the sounds, and unfollows keeping them", async () => {
    const card = page.locator(`.pack-card[data-id="${bobPack.id}"]`);
    await card.waitFor();
    await shot(page, "tab-tr");
    const sw = card.getByRole("switch");
    await sw.click();
    assert.equal(await sw.getAttribute("aria-checked"), "true");
    await card.getByText("3 takipçi").waitFor();
    await page.getByText('"Türkçe sesler" hesabına eklendi, sesleri iniyor.').waitFor({ timeout: 15_000 });
    assert.deepEqual(posts(`${bobPack.id}/follow`)[0].request_json, { follow: true });
    const list = await s.rpc("sounds.list");
    assert.deepEqual(
      list
        .filter((x) => x.pack_id === bobPack.id)
        .map((x) => x.name)
        .sort(),
      ["Cam", "Dağ", "Çay"],
    );
    await closeNotices(page);
    await sw.click();
    await page
      .getByText('"Türkçe sesler" listenden kaldırıldı. İndirdiğin sesler kütüphanende kaldı.')
      .waitFor({ timeout: 10_000 });
    assert.equal((await s.rpc("sounds.list")).length, 3);
    assert.equal(JSON.stringify(await s.rpc("packs.list")).includes(bobPack.id), false);
    await closeNotices(page);
  });

  test("searches own packs locally and the market encoded", async () => {
    const search = page.locator("header .search");
    const before = fake.requests().length;
    await search.fill("türk");
    await waitFor(
      () =>
        fake
          .requests()
          .slice(before)
          .some((r) => r.path === "/v1/cloud/packs?q=t%C3%BCrk&sort=new"),
      { what: "the market search" },
    );
    await search.fill("");
  });

  test("opens by code: a short one warns, a link opens the page", async () => {
    const field = page.getByRole("textbox", { name: "Kodla aç" });
    await field.fill("xyz");
    await page.getByRole("button", { name: "Kodla aç" }).click();
    await page.getByText("Paket kodu 12 karakter olur.").waitFor();
    await field.fill(`https://tulmo.example/p/${bobPack.id}`);
    await page.getByRole("button", { name: "Kodla aç" }).click();
    await page.locator(".pack-page .pack-name", { hasText: "Türkçe sesler" }).waitFor();
    await page.getByPlaceholder("“Türkçe sesler” içinde ara").waitFor();
    await closeNotices(page);
  });

  test("the pack page plays library sounds locally, previews the rest, searches and orders", async () => {
    // Cam, Çay and Dağ are in the library since the follow.
    const rowsText = async () =>
      page.$$eval(".pack-row .name", (els) => els.map((e) => e.firstChild?.textContent ?? ""));
    await page.locator(".pack-row").first().waitFor();
    await page.getByRole("radio", { name: "Ad" }).click();
    assert.deepEqual(await rowsText(), ["Cam", "Çay", "Dağ"]);
    await page.getByRole("radio", { name: "Süre" }).click();
    assert.deepEqual(await rowsText(), ["Dağ", "Çay", "Cam"]);
    await page.getByRole("radio", { name: "Yeni" }).click();
    assert.deepEqual(await rowsText(), ["Çay", "Cam", "Dağ"]);
    await page.getByRole("radio", { name: "Paket sırası" }).click();

    const fetchesBefore = fake.requests().filter((r) => r.path.endsWith("/file")).length;
    const cam = page.locator('.pack-row[data-id="PkItEmCaM001"]');
    await cam.getByRole("button", { name: "Cam — mikrofona bas" }).click();
    await cam.getByRole("button", { name: "Dinlemeyi durdur" }).waitFor();
    await cam.locator(".play").click();
    await cam.getByRole("button", { name: "Cam — mikrofona bas" }).waitFor();
    assert.equal(fake.requests().filter((r) => r.path.endsWith("/file")).length, fetchesBefore);

    const search = page.locator("header .search");
    await search.fill("demli");
    await page.locator(".pack-row .snippet", { hasText: "demli" }).waitFor();
    assert.deepEqual(await rowsText(), ["Çay"]);
    await search.fill("zzz");
    await page.getByText("“zzz” bu pakette yok.").waitFor();
    await shot(page, "page-follower-tr");
    await search.fill("");
    await page.getByRole("button", { name: "Bağlantıyı kopyala" }).click();
    await page.getByText(`Bu derlemede paylaşım sitesinin adresi yok; kod kopyalandı: ${bobPack.id}`).waitFor();
    await page.getByRole("button", { name: "← Paketler" }).click();
    await page.locator(`.pack-card[data-id="${bobPack.id}"]`).waitFor();
    assert.deepEqual(s.pageErrors, []);
  });

  test("a long pack renders the rows near the view, and scrolling reaches every row without a gap", async () => {
    await page.getByRole("textbox", { name: "Kodla aç" }).fill(longPack.id);
    await page.getByRole("button", { name: "Kodla aç" }).click();
    await page.getByText("Sesler (300)").waitFor();
    await page.locator(".pack-row").first().waitFor();
    const scroller = page.locator("main.cloud-wrap");
    // The rendered rows in view must cover it with no more than the list's
    // gap between them; gives the positions of the rows in view.
    const cover = () =>
      scroller.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const list = document.querySelector(".pack-list").getBoundingClientRect();
        // The view, less what lies above or below the list.
        const v = { top: Math.max(box.top, list.top), bottom: Math.min(box.bottom, list.bottom) };
        const rows = [...document.querySelectorAll(".pack-row")]
          .map((r) => ({ pos: Number(r.getAttribute("data-pos")), ...r.getBoundingClientRect().toJSON() }))
          .filter((r) => r.bottom > v.top && r.top < v.bottom)
          .sort((x, y) => x.top - y.top);
        let ok = rows.length > 0 && rows[0].top <= v.top + 1 && rows[rows.length - 1].bottom >= v.bottom - 1;
        for (let i = 1; i < rows.length; ++i)
          ok &&= rows[i].top - rows[i - 1].bottom <= 4 && rows[i].pos === rows[i - 1].pos + 1;
        return { ok, shown: rows.map((r) => r.pos) };
      });
    const check = async (what) => {
      const rendered = await page.locator(".pack-row").count();
      assert.ok(rendered > 0 && rendered < 100, `${what}: ${rendered} rows rendered`);
      let last;
      await waitFor(async () => (last = await cover()).ok, { what: `${what}: the view covered by rows` }).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(last)}`);
      });
      return last.shown;
    };
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    const middle = await check("the middle");
    assert.ok(middle[0] > 100 && middle[0] < 200, `the middle shows rows ${middle}`);
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.locator('.pack-row[data-pos="300"]').waitFor();
    await check("the end");

    // A search makes some rows two lines high: still no gap, and all 30 reached.
    const search = page.locator("header .search");
    await search.fill("iki");
    await page.getByText("30 ses bulundu").waitFor();
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.locator('.pack-row[data-pos="291"]').waitFor();
    await search.fill("");
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight / 3));
    await check("a third");
    await scroller.evaluate((el) => (el.scrollTop = 0));
    await page.getByRole("button", { name: "← Paketler" }).click();
    await page.locator(`.pack-card[data-id="${bobPack.id}"]`).waitFor();
    assert.deepEqual(s.pageErrors, []);
  });

  test("links from a second start open the pack page, Discover with the code, and the Discord tab", async () => {
    const second = async (link) => {
      const p = spawn(path.join(binDir, "tulmo-ui"), [link], { env: s.env, stdio: "ignore" });
      await once(p, "exit");
    };
    await page.getByRole("tab", { name: "Keşfet" }).click();
    await second(`tulmo://pack/${bobPack.id}`);
    await page.locator(".pack-page .pack-name", { hasText: "Türkçe sesler" }).waitFor({ timeout: 10_000 });
    const adds = () => fake.requests().filter((r) => r.path.endsWith("/add")).length;
    const before = adds();
    await second("tulmo://sound/PkItEmDaG003");
    const field = page.getByPlaceholder("Paylaşım kodu ya da bağlantısı");
    await waitFor(async () => (await field.count()) > 0 && (await field.inputValue()) === "PkItEmDaG003", {
      timeout: 10_000,
      what: "the code in the field",
    });
    assert.equal(adds(), before);
    await second("tulmo://discord");
    await page.getByRole("tab", { name: "Discord ses panosu", selected: true }).waitFor({ timeout: 10_000 });
  });
});
