// Screenshots of the overlay's two pages over a dark and a light backdrop
// (the pages are see-through), for the developer to look at:
//   TULMO_BUILD_BIN=<build>/bin node e2e/screenshots-overlay.mjs <folder>

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startFake } from "./fake_maker.mjs";
import { Session, waitFor } from "./harness.mjs";
import { bridgeFrom, coreOwningTheBridge } from "./overlay_bridge.mjs";

const out = path.resolve(process.argv[2] ?? "overlay-shots");
mkdirSync(out, { recursive: true });

const s = new Session();
let fake;
try {
  // Two followed packs on the fake service, one with a cover picture.
  const dir = path.join(s.root, "fake");
  mkdirSync(dir, { recursive: true });
  const owner = { id: "u2", name: "Bob", username: "bob" };
  const pack = (id, name, cover) => ({
    id,
    name,
    description: null,
    public: true,
    collab: false,
    cover,
    owner,
    mine: false,
    following: true,
    followers: 1,
    sounds: 0,
    can_edit: false,
    editors: [],
    duration_ms: 0,
    items: [],
  });
  fake = await startFake(dir, {
    users: { tok: { id: "u1", name: "Ada", username: "ada" } },
    packs: {
      KaPaKlIpAkEt: pack("KaPaKlIpAkEt", "Kapaklı", "/covers/kapak.png"),
      AbCdEfGhIjKl: pack("AbCdEfGhIjKl", "Türkçe", null),
    },
  });
  const png = path.join(dir, "kapak.png");
  execFileSync("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", png]);
  await fake.picture("/covers/kapak.png", readFileSync(png));
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: { id: "u1", name: "Ada", username: "ada" } }),
    { mode: 0o600 },
  );
  s.env.TULMO_SERVER = fake.base;
  // The core owns the bridge overlay (as in overlay_menu.test.mjs), so that
  // "menu.toggle" reaches it.
  const owned = coreOwningTheBridge(s);
  await s.startCore({ exe: owned.exe });
  await s.seed();
  for (const id of ["KaPaKlIpAkEt", "AbCdEfGhIjKl"]) await s.rpc("packs.sync", { id, follow: true });
  const settings = await s.rpc("settings.get");
  await s.rpc("settings.set", { ...settings, menu_hotkey: "F9" });
  await bridgeFrom(s, owned.address);
  for (const lang of ["tr", "en"]) {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    for (const [backdrop, colour] of [
      ["dark", "#14161c"],
      ["light", "#f2efe6"],
    ]) {
      const page = await s.openPage("?overlay");
      await page.setViewportSize({ width: 720, height: 460 });
      await page.addStyleTag({ content: `html.ov { background: ${colour} !important; }` });
      await page.waitForFunction(() => typeof window.__tulmoTest === "object");
      const turns = [
        ["listening", { phase: "listening" }],
        ["done", { phase: "done", heard: "merhaba nasılsın", text: "Hello, how are you?", copied: true, spoken: true }],
        ["error", { phase: "error", error: "too_short" }],
      ];
      for (const [name, turn] of turns) {
        await waitFor(async () => {
          await s.rpc("test.event", { event: { type: "translator", turn } });
          return (await page.locator("[data-testid=ov-card]").count()) === 1;
        });
        await page.waitForTimeout(400);
        await page.screenshot({ path: path.join(out, `card-${name}-${lang}-${backdrop}.png`) });
      }
      await s.browser.close();
      const menu = await s.openPage("?menu");
      await menu.setViewportSize({ width: 980, height: 600 });
      await menu.addStyleTag({ content: `html.ov { background: ${colour} !important; }` });
      await menu.waitForFunction(() => typeof window.__tulmoTest === "object");
      await waitFor(
        async () => {
          if ((await menu.locator("[data-testid=gm-panel]").count()) === 0) await s.rpc("menu.toggle");
          return (await menu.locator("[data-testid=gm-panel]").count()) === 1;
        },
        { timeout: 10_000, interval: 700 },
      ).catch(() => {});
      await menu.waitForTimeout(1000);
      await menu.screenshot({ path: path.join(out, `menu-${lang}-${backdrop}.png`) });
      await s.browser.close();
    }
  }
} finally {
  await s.close();
  fake?.stop();
}
