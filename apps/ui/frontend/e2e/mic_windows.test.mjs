// The Windows microphone step, in a page with a Windows user agent, against
// a real core on the virtual backend and stand-in helpers: the device
// choice, the install flows, the antivirus explainer, routes and the cable box.

import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { helperWaitingFor, kHelperExits1, kHelperRefuses, kWindowsAgent, Session, waitFor } from "./harness.mjs";

const kCable = "CABLE Output (VB-Audio Virtual Cable)";

async function start(devices, helper) {
  const s = new Session();
  writeFileSync(
    path.join(s.root, "audio.json"),
    JSON.stringify({ devices: [{ id: "spk", flow: "render", name: "Test Hoparlör", default: true }, ...devices] }),
  );
  await s.startCore({ wizardDone: false });
  await s.startUi(helper === undefined ? {} : { helper });
  const page = await s.openPage("", { userAgent: kWindowsAgent });
  await page.locator(".wz").waitFor();
  await page.locator('.wz-step[data-step="mic"]').click();
  await page.locator('[data-mic="windows"]').waitFor();
  return { s, page };
}

describe("Windows microphone step: a real default and the cable", { timeout: 90_000 }, () => {
  let s;
  let page;
  const calls = [];
  before(async () => {
    ({ s, page } = await start(
      [
        { id: "cab", flow: "capture", name: kCable, default: true },
        { id: "usb", flow: "capture", name: "USB Mikrofon", default: true },
        { id: "cabin", flow: "render", name: "CABLE Input (VB-Audio Virtual Cable)" },
      ],
      kHelperRefuses,
    ));
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
  });
  after(() => s.close());

  test("the real microphone is chosen and the virtual list is folded", async () => {
    const usb = page.locator('[data-device="usb"] input');
    await waitFor(() => usb.isChecked(), { what: "USB chosen" });
    assert.equal(await page.locator(".mic-fold").textContent(), "▸ Sanal cihazlar (1)");
    assert.equal(await page.locator('[data-device="cab"]').count(), 0);
    await page.locator("[data-consent]").waitFor();
  });

  test("a refusing helper: its words, no av link, the way to safe mode", async () => {
    await page.getByRole("button", { name: "Onaylıyorum, kur" }).click();
    const box = page.locator("[data-install-error]");
    await box.waitFor({ timeout: 20_000 });
    assert.match(await box.textContent(), /kurulum reddedildi/);
    assert.equal(await box.getByRole("button", { name: "Neden oldu?" }).count(), 0);
    const install = calls.find((c) => c.cmd === "install_apo");
    assert.deepEqual(install.args, { deviceId: "usb", consent: true });
  });

  test("routes: safe mode is one save, the current route none; the cable box", async () => {
    const sets = () => calls.filter((c) => c.cmd === "rpc" && c.args?.method === "settings.set").length;
    const before = sets();
    await page.locator("[data-install-error]").getByRole("button", { name: "Güvenli moda geç" }).click();
    await waitFor(async () => (await s.rpc("settings.get")).mic_output === "cable", { what: "cable stored" });
    assert.equal(sets(), before + 1);
    await page.locator('[data-route="cable"]').click();
    await page.waitForTimeout(200);
    assert.equal(sets(), before + 1);
    await page.locator("[data-cable]").waitFor();
    // A "CABLE Input" exists in this world: the done line.
    await waitFor(async () => (await s.rpc("status")).mic === "live", { what: "the cable route live", timeout: 8000 });
    await page.locator("[data-cable-ready]").waitFor();
    assert.match(await page.locator("[data-cable] .done").textContent(), /VB-Cable kurulu/);
  });
});

describe("Windows microphone step: only the cable, no CABLE Input", { timeout: 90_000 }, () => {
  let s;
  let page;
  before(
    async () =>
      ({ s, page } = await start([{ id: "cab", flow: "capture", name: kCable, default: true }], kHelperExits1)),
  );
  after(() => s.close());

  test("the cable is chosen and the virtual list unfolds", async () => {
    await waitFor(() => page.locator('[data-device="cab"] input').isChecked(), { what: "cable chosen" });
    assert.equal(await page.locator(".mic-fold").getAttribute("aria-expanded"), "true");
  });

  test("a helper that exits 1: the av text without its marker, the explainer and its Escape", async () => {
    await page.getByRole("button", { name: "Onaylıyorum, kur" }).click();
    const av = page.locator(".av-page");
    await av.waitFor({ timeout: 20_000 });
    assert.equal(await page.locator("#av-title").textContent(), "Antivirüs uyarı verirse");
    assert.equal(await page.locator(".av-plate li").count(), 4);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Anladım");
    const box = page.locator("[data-install-error]");
    assert.equal(
      await box.locator("p").textContent(),
      "Kurulum aracı yarıda kesildi (çıkış kodu 0x1). Bir antivirüs durdurmuş olabilir.",
    );
    await page.keyboard.press("Escape");
    await av.waitFor({ state: "detached" });
    assert.equal(await page.locator(".wz").count(), 1, "Escape closed only the explainer");
    await box.getByRole("button", { name: "Neden oldu?" }).click();
    await av.click({ position: { x: 20, y: 20 } });
    assert.equal(await av.count(), 1, "a click on the page keeps it");
    await page.locator(".av-veil").click({ position: { x: 5, y: 5 } });
    await av.waitFor({ state: "detached" });
    await box.getByRole("button", { name: "Güvenli moda geç" }).waitFor();
  });

  test("the cable route says the cable is missing, with its download button", async () => {
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, mic_output: "cable" });
    await page.locator("[data-cable]").waitFor();
    await waitFor(async () => (await s.rpc("status")).mic === "no_cable", { what: "no_cable", timeout: 8000 });
    await page.locator("[data-cable] .todo button").click();
    await waitFor(async () => (await s.bridge("/test/opened")).text.includes("vb-audio"), {
      what: "the vendor page opened",
    });
    assert.equal(await page.locator("[data-cable-ready]").count(), 0);
  });
});

describe("Windows microphone step: a helper still running", { timeout: 90_000 }, () => {
  let s;
  let page;
  let flag;
  before(async () => {
    flag = path.join(tmpdir(), `tulmo-e2e-go-${process.pid}-${Date.now()}`);
    ({ s, page } = await start(
      [{ id: "usb", flow: "capture", name: "USB Mikrofon", default: true }],
      helperWaitingFor(flag),
    ));
  });
  after(async () => {
    rmSync(flag, { force: true });
    await s.close();
  });

  test("shows the spinner and the installing line until it answers", async () => {
    await page.getByRole("button", { name: "Onaylıyorum, kur" }).click();
    await page.getByText("Kuruluyor… Yönetici izni penceresine Evet de.").waitFor();
    assert.equal(await page.locator("[data-consent] .spinner").count(), 1);
    writeFileSync(flag, "");
    await page.getByText("Kuruluyor…").waitFor({ state: "detached", timeout: 20_000 });
    // The helper said yes, yet this microphone has no component: no success
    // line, and the consent box again.
    assert.equal(await page.locator(".ok-line").count(), 0);
    await page.locator("[data-consent]").waitFor();
  });
});
