// The voice changer screen's AI card against the real core and the fake
// maker service: a generated model of 5 voices published with a manifest
// signed by a key made for the run, its download with the card's progress
// polled on Playwright's clock, a refused download, and the model's own
// texts shown as text.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, sign } from "node:crypto";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { Session, testToolsDir, waitFor } from "./harness.mjs";

const kFile = "tulmo-ses-deneme.safetensors";
const kVoices = [
  { name: "Deniz", f0: 120, gender: "m" },
  { name: "<i>Ada</i>", f0: 220, gender: "f", credit: "<b>kayıt</b>" },
  { name: "Ece", f0: 210, gender: "f" },
  { name: "Cem", f0: 110, gender: "m" },
  { name: "Su", f0: 230, gender: "f" },
];

// A P-256 key: its public point (X‖Y, hex) for the core, and the r‖s
// signature of the manifest's signed text, in base64.
function signer() {
  const { privateKey, publicKey } = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
  const spki = publicKey.export({ type: "spki", format: "der" });
  return {
    publicHex: spki.subarray(spki.length - 64).toString("hex"),
    manifest(file, bytes) {
      const sha256 = createHash("sha256").update(bytes).digest("hex");
      const text = `tulmo-voice-model/v1\n${file}\n${sha256}\n${bytes.length}`;
      const sig = sign("sha256", Buffer.from(text), { key: privateKey, dsaEncoding: "ieee-p1363" }).toString("base64");
      return { file, sha256, size: bytes.length, sig };
    },
  };
}

const kLogInvokes = () => {
  const send = window.fetch.bind(window);
  window.__invokes = [];
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    if (url.endsWith("/invoke")) {
      const body = JSON.parse(init?.body ?? "{}");
      window.__invokes.push({ method: body.args?.method ?? body.cmd, sent: Date.now() });
    }
    return send(input, init);
  };
};

describe("AI voice model download", { timeout: 180_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  let size;

  before(async () => {
    const dir = path.join(s.root, "maker");
    fake = await startFake(dir, {});
    const model = path.join(dir, kFile);
    execFileSync(
      path.join(testToolsDir, "make-vc-model"),
      [model, "--speakers", String(kVoices.length), "--voices", JSON.stringify(kVoices)],
      { timeout: 60_000 },
    );
    const bytes = readFileSync(model);
    size = bytes.length;
    const key = signer();
    writeFileSync(path.join(dir, "tulmo-ses-v2.json"), JSON.stringify(key.manifest(kFile, bytes)));
    const overrides = path.join(s.root, "overrides.json");
    writeFileSync(overrides, JSON.stringify({ tools_base: `${fake.base}/tools/`, update_public_key: key.publicHex }));
    s.env.TULMO_TEST_OVERRIDES = overrides;
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    await page.clock.install();
    await page.addInitScript(kLogInvokes);
    await page.reload();
    await page.locator(".header").waitFor();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  const card = () => page.locator(".vai-card");
  const catalogs = () =>
    page.evaluate(() => window.__invokes.filter((c) => c.method === "voice.ai_catalog").map((c) => c.sent));
  const modelRequests = () => fake.requests().filter((r) => r.path === `/tools/${kFile}`).length;

  test("the card offers the signed model with its size; a refused download says so and leaves nothing", async () => {
    fake.scenarios({ [`/tools/${kFile}`]: { status: 404 } });
    await page.locator(".side-voice").click();
    await card().waitFor();
    assert.equal(
      await card().locator("p").textContent(),
      `Gerçek insan seslerine dönüş. Bir kez iner (${Math.round(size / 1048576)} MB), sonra internetsiz çalışır.`,
    );
    assert.equal(modelRequests(), 0, "nothing downloads before it is asked for");
    await card().getByRole("button", { name: "İndir" }).click();
    // The page asks again only when its clock moves on.
    await waitFor(
      async () => {
        await page.clock.runFor(500);
        return (await card().locator("p").textContent()).startsWith("İnemedi");
      },
      { timeout: 20_000, what: "the failure shown" },
    );
    assert.equal(await card().locator("p").textContent(), "İnemedi: indirme başarısız (HTTP 404)");
    assert.equal(await page.locator('.vgroup[data-group="ai"]').count(), 0);
    const models = path.join(s.env.TULMO_TOOLS_DIR, "models");
    assert.deepEqual(existsSync(models) ? readdirSync(models).filter((f) => f.startsWith(kFile)) : [], []);
    await card().getByRole("button", { name: "İndir" }).waitFor();
  });

  test("the download polls every 500 ms with its progress until the model's 5 voices show", async () => {
    // Pieces of 64 KiB a few ms apart: the download lasts long enough to be seen.
    fake.scenarios({ [`/tools/${kFile}`]: { pace_ms: 4 } });
    await card().getByRole("button", { name: "İndir" }).click();
    const clicked = await page.evaluate(() => Date.now());
    const labels = new Set();
    const end = Date.now() + 60_000;
    while ((await page.locator('.vgroup[data-group="ai"]').count()) === 0) {
      if (Date.now() > end)
        throw new Error(
          `no AI voices; card: ${await card()
            .textContent()
            .catch(() => "")}`,
        );
      const label = page.locator(".vai-card .vbar-label");
      if (await label.count()) labels.add(await label.textContent().catch(() => ""));
      await page.clock.runFor(500);
    }
    assert.ok(
      [...labels].some((l) => /^İniyor… \d{1,3}%$/.test(l)),
      [...labels].join(" | "),
    );
    // The first is the button's own read; the polls that follow are 500 ms
    // apart. The timer starts when the reply that says "downloading" lands,
    // which on a loaded machine can be inside one of the clock steps above,
    // so the gap before the first poll is not measured.
    const polls = (await catalogs()).filter((t) => t >= clicked).slice(1);
    assert.ok(polls.length >= 3, `polls ${polls.join(",")}`);
    const gaps = polls.slice(2).map((t, i) => t - polls[i + 1]);
    assert.ok(
      gaps.every((g) => g === 500),
      `polls at ${polls.map((t) => t - clicked).join(", ")} ms`,
    );
    assert.equal(await card().count(), 0);
    assert.equal(await page.locator('.vgroup[data-group="ai"] .vpad').count(), kVoices.length);
    assert.equal(modelRequests(), 2, "the refused request and this one");
    // Polling stops once the core says the download is over (the voices may
    // show a poll before that).
    await waitFor(
      async () => {
        const n = (await catalogs()).length;
        await page.clock.runFor(1500);
        return (await catalogs()).length === n;
      },
      { timeout: 20_000, what: "the polls to stop" },
    );
  });

  test("the model's names and credits are text", async () => {
    const ada = page.locator('.vgroup[data-group="ai"] .vpad').nth(1);
    assert.ok((await ada.textContent()).includes("<i>Ada</i>"), await ada.textContent());
    assert.equal(await ada.locator("i").count(), 0);
    await ada.click();
    await page.getByText("Ses verisi: <b>kayıt</b>", { exact: true }).waitFor();
    assert.equal(await page.locator(".voice-screen b").count(), 0);
    assert.deepEqual(s.pageErrors, []);
  });
});
