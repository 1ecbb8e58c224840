// Browser benchmarks of the voice changer screen through the real bridge
// and core, each beside a reference measured in the same run:
//   - frame times while the scope draws its 160 columns with "voice_meter"
//     events every 33 ms, at p50 and p99, against the 16.7 ms budget and
//     against the same page on the library screen with no events;
//   - a knob drag: from the pointer move to the frame that paints the new
//     value, against one frame interval of the same page.
// The meter events are sent through the bridge's test endpoint; the page's
// own meter request is answered by routing, so the core adds none.

import { Session } from "../e2e/harness.mjs";
import { ms, pct, printTable } from "./table.mjs";

const kSeconds = 5;

// Animation frame intervals over `seconds`, after a second to settle.
const frames = (page, seconds) =>
  page.evaluate(
    (s) =>
      new Promise((resolve) => {
        const out = [];
        let last = null;
        let start = null;
        const step = (now) => {
          if (start === null) start = now;
          if (now - start > 1000 && last !== null) out.push(now - last);
          last = now;
          if (now - start < 1000 + s * 1000) requestAnimationFrame(step);
          else resolve(out);
        };
        requestAnimationFrame(step);
      }),
    seconds,
  );

const s = new Session();
const lines = [];
try {
  await s.startCore();
  await s.startUi();
  const page = await s.openPage();
  await page.route("**/invoke", (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.args?.method === "voice.meter")
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: true, value: { ok: true } }),
      });
    return route.fallback();
  });
  await page.locator(".header").waitFor();

  // --- the scope -----------------------------------------------------------
  const idle = await frames(page, kSeconds);
  await page.locator(".side-voice").click();
  await page.locator(".vscope-canvas").waitFor();
  let sending = true;
  let sent = 0;
  const feed = (async () => {
    const t0 = Date.now();
    while (sending) {
      const k = sent++;
      const meter = {
        in_db: -40 + 25 * Math.sin(k / 7),
        out_db: -42 + 25 * Math.sin(k / 7),
        pitch_hz: k % 40 < 30 ? 120 + 60 * Math.sin(k / 11) : 0,
        own_hz: 130,
        gate_open: k % 40 < 30,
        latency_ms: 21,
      };
      await s.bridge("/test/core-event", {
        method: "POST",
        body: { label: "main", event: { type: "voice_meter", meter, status: "preview" } },
      });
      const wait = t0 + sent * 33 - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
  })();
  const drawing = await frames(page, kSeconds);
  sending = false;
  await feed;
  for (const p of [50, 99]) {
    lines.push([
      `voice scope frame time p${p} (${sent} meter events)`,
      ms(pct(drawing, p)),
      `16.7 ms budget; library screen ${ms(pct(idle, p))}`,
      `${(pct(drawing, p) / 16.7).toFixed(2)}x budget, ${(pct(drawing, p) / pct(idle, p)).toFixed(2)}x idle`,
    ]);
  }

  // --- a knob drag ----------------------------------------------------------
  await page.locator('.vpad[data-voice="builtin:robot"]').click();
  const knob = page.locator('.voice-screen [role="slider"][aria-label="Tını"]');
  await knob.dblclick();
  await page.evaluate(() => {
    const k = document.querySelector('.voice-screen [role="slider"][aria-label="Tını"]');
    window.__drag = [];
    let t0 = null;
    k.addEventListener("pointermove", (e) => (t0 = e.timeStamp), { capture: true });
    new MutationObserver(() => {
      if (t0 === null) return;
      const from = t0;
      t0 = null;
      requestAnimationFrame(() => window.__drag.push(performance.now() - from));
    }).observe(k, { attributes: true, attributeFilter: ["aria-valuenow"] });
  });
  const box = await knob.boundingBox();
  const x = box.x + box.width / 2;
  let y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  // 180 px is the whole sweep; steps of 4 px change the value each time.
  for (let i = 0; i < 40; ++i) {
    const n = await page.evaluate(() => window.__drag.length);
    y += i < 20 ? -4 : 4;
    await page.mouse.move(x, y);
    await page.waitForFunction((k) => window.__drag.length > k, n, { timeout: 5000 });
  }
  await page.mouse.up();
  const drag = await page.evaluate(() => window.__drag);
  const frame = pct(await frames(page, 2), 50);
  for (const p of [50, 99]) {
    lines.push([
      `knob drag to painted value p${p} (${drag.length} moves)`,
      ms(pct(drag, p)),
      `one frame ${ms(frame)}`,
      `${(pct(drag, p) / frame).toFixed(2)}x`,
    ]);
  }
  if (s.pageErrors.length) throw new Error(`page errors: ${s.pageErrors.map((e) => e.message).join("; ")}`);
} finally {
  await s.close();
}

printTable(lines);
