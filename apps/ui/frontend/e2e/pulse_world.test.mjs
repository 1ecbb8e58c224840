// The set-up screens on a private PulseAudio with the real tulmo-helper:
// the Linux microphone step live, the Windows step on Tulmo's microphone,
// the microphone-level warning, and the component removal.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { binDir, kWindowsAgent, Session, waitFor } from "./harness.mjs";
import { PulseWorld } from "./pulse.mjs";

async function world({ install }) {
  const pulse = await PulseWorld.start();
  const s = new Session();
  delete s.env.TULMO_AUDIO_VIRTUAL_CONFIG;
  Object.assign(s.env, pulse.env(), {
    TULMO_AUDIO_BACKEND: "pulse",
    TULMO_HELPER_DATA: path.join(s.root, "helper-state"),
  });
  if (install)
    execFileSync(path.join(binDir, "tulmo-helper"), ["install", "--device", "default", "--consent"], {
      env: s.env,
      timeout: 20_000,
    });
  await s.startCore({ wizardDone: false });
  if (install)
    await waitFor(async () => (await s.rpc("status")).mic === "live", { what: "the route live", timeout: 15_000 });
  await s.startUi();
  return { pulse, s };
}

const kVirtualMic = "Tulmo Mikrofon";

describe("PulseAudio world, after an install", { timeout: 120_000 }, () => {
  let pulse;
  let s;
  before(async () => ({ pulse, s } = await world({ install: true })));
  after(async () => {
    await s?.close();
    await pulse?.stop();
  });

  test("Linux: the step says live and lists only real microphones", async () => {
    const page = await s.openPage();
    await page.locator(".wz").waitFor();
    await page.locator('.wz-step[data-step="mic"]').click();
    await page.locator('.lx-status[data-state="live"]').waitFor();
    await page.locator(".wz [aria-haspopup=listbox]").first().click();
    const options = await page.locator(".wz [role=option]").allTextContents();
    assert.ok(
      options.some((o) => o.includes("Test Mikrofon")),
      options.join("|"),
    );
    assert.ok(!options.some((o) => o.startsWith(kVirtualMic) && !o.includes("Test")), options.join("|"));
    await s.browser.close();
  });

  test("Windows: Tulmo's microphone is chosen and connected, with no consent box", async () => {
    const page = await s.openPage("", { userAgent: kWindowsAgent });
    await page.locator(".wz").waitFor();
    await page.locator('.wz-step[data-step="mic"]').click();
    const ours = page.locator(".mic-dev", { hasText: kVirtualMic });
    await ours.waitFor();
    await waitFor(() => ours.locator("input").isChecked(), { what: "ours chosen" });
    assert.match(await ours.textContent(), /Bağlı/);
    assert.equal(await page.locator("[data-consent]").count(), 0);
    await s.browser.close();
  });

  test("Windows settings: the level warning and its fix", async () => {
    await s.rpc("ui.set", { key: "ui.wizard_done", value: true });
    pulse.pactl("set-source-volume", "tulmo_mic", "50%");
    await waitFor(async () => Math.abs(((await s.rpc("status")).mic_level ?? 1) - 0.5) < 0.02, {
      what: "the level read",
      timeout: 10_000,
    });
    const page = await s.openPage("", { userAgent: kWindowsAgent });
    const calls = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="mic"]').click();
    const warn = page.locator(".set-miclevel");
    await warn.waitFor();
    assert.match(
      await warn.textContent(),
      /^Windows'taki mikrofon seviyen %50\. Tulmo bağlıyken otomatik kazanç çalışmadığı için bu seviye seni kısık duyurur\./,
    );
    await warn.locator("button").click();
    await page.getByText("Mikrofon seviyesi %100 yapıldı.").waitFor();
    const fix = calls.find((c) => c.args?.method === "devices.mic_level");
    assert.deepEqual(fix.args.params, { id: (await s.rpc("status")).mic_device, level: 1 });
    assert.match(pulse.pactl("get-source-volume", "tulmo_mic"), /100%/);
    await s.browser.close();
  });

  test("Windows settings: the removal names the device, then an unread result is not success", async () => {
    const page = await s.openPage("", { userAgent: kWindowsAgent });
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="setup"]').click();
    const row = page.locator('[data-row="uninstall"]');
    await waitFor(async () => (await row.textContent()).includes(kVirtualMic), { what: "set.apoOn" });
    // The list after the removal is answered by an error: no Linux core
    // fails there on purpose.
    let captures = 0;
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method === "devices.capture" && ++captures === 1) {
        return route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ ok: false, error: { code: 5, message: "aygıtlar okunamadı" } }),
        });
      }
      return route.fallback();
    });
    await row.getByRole("button", { name: "Kaldır" }).click();
    await row.locator(".confirm button.danger").click();
    await page
      .getByText("Kaldırma çalıştı ama sonucu okunamadı. Birkaç saniye sonra bu sayfaya yeniden bak.")
      .waitFor({ timeout: 20_000 });
    assert.equal(await page.getByText("Mikrofon bileşeni kaldırıldı.").count(), 0);
    await page.unroute("**/invoke");
    const cap = await s.rpc("devices.capture");
    assert.ok(!cap.devices.some((d) => d.apo), JSON.stringify(cap));
    // Nothing installed now: the connect button opens the wizard.
    await page.reload();
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="setup"]').click();
    await waitFor(async () => (await row.textContent()).includes("Hiçbir mikrofonda kurulu değil"), {
      what: "set.apoOff",
    });
    await row.getByRole("button", { name: "Bağla" }).click();
    await page.locator(".wz").waitFor();
    await s.browser.close();
  });
});

describe("PulseAudio world, install then removal through the window", { timeout: 120_000 }, () => {
  let pulse;
  let s;
  before(async () => ({ pulse, s } = await world({ install: true })));
  after(async () => {
    await s?.close();
    await pulse?.stop();
  });

  test("the removal runs the helper and says it is done", async () => {
    await s.rpc("ui.set", { key: "ui.wizard_done", value: true });
    const page = await s.openPage("", { userAgent: kWindowsAgent });
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="setup"]').click();
    const row = page.locator('[data-row="uninstall"]');
    await waitFor(async () => (await row.textContent()).includes(kVirtualMic), { what: "set.apoOn" });
    await row.getByRole("button", { name: "Kaldır" }).click();
    await row.locator(".confirm button.danger").click();
    await page.getByText("Mikrofon bileşeni kaldırıldı.").waitFor({ timeout: 20_000 });
    assert.ok(!(await s.rpc("devices.capture")).devices.some((d) => d.apo));
  });
});

describe("PulseAudio world, the virtual microphone gone behind the core's back", { timeout: 120_000 }, () => {
  let pulse;
  const s = new Session();
  after(async () => {
    await s.close();
    await pulse?.stop();
  });

  test("a finished set-up shows the wizard again on the next start", async () => {
    pulse = await PulseWorld.start();
    delete s.env.TULMO_AUDIO_VIRTUAL_CONFIG;
    Object.assign(s.env, pulse.env(), {
      TULMO_AUDIO_BACKEND: "pulse",
      TULMO_HELPER_DATA: path.join(s.root, "helper-state"),
    });
    execFileSync(path.join(binDir, "tulmo-helper"), ["install", "--device", "default", "--consent"], {
      env: s.env,
      timeout: 20_000,
    });
    // The source first: unloading the sink would take its remap with it.
    const ours = pulse
      .pactl("list", "short", "modules")
      .split("\n")
      .filter((l) => /tulmo_mic/.test(l));
    for (const line of ours.reverse()) pulse.pactl("unload-module", line.split("\t")[0]);
    rmSync(path.join(s.env.XDG_CONFIG_HOME, "pulse", "tulmo-mic.pa"));
    await s.startCore();
    assert.equal(await s.rpc("ui.get", { key: "ui.wizard_done" }), true);
    assert.equal((await s.rpc("status")).mic, "no_apo");
    assert.equal((await s.rpc("devices.capture")).apo_file_missing, true);
    await s.startUi();
    const page = await s.openPage();
    await page.locator(".wz").waitFor();
  });
});
