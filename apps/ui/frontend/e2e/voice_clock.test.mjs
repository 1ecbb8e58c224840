// The voice changer screen's saver and echo guard on Playwright's clock:
// every /invoke the page sends is logged with the page's (fake) time, so
// the pause after each save and the guard after a knob edit are measured
// in the page's own time, never by waiting.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";
import { logInvokesAndTimers, settle } from "./page_clock.mjs";

describe("voice changer screen on the clock", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  let hold = null;

  before(async () => {
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    await page.clock.install();
    await page.addInitScript(logInvokesAndTimers);
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (hold && !hold.seen && body.args?.method === "settings.set") {
        hold.seen = true;
        await hold.gate;
      }
      return route.fallback();
    });
    await page.reload();
    await page.locator(".header").waitFor();
    // From here on only the tests move the page's time.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
    await page.locator(".side-voice").click();
    await page.locator('.vgroup[data-group="fun"] .vpad').first().waitFor();
    await page.locator('.vpad[data-voice="builtin:robot"]').click();
    await waitFor(async () => (await s.rpc("settings.get")).voice.effect === "builtin:robot", { what: "robot stored" });
  });
  after(() => s.close());

  const now = () => page.evaluate(() => Date.now());
  const saves = () => page.evaluate(() => window.__invokes.filter((c) => c.method === "settings.set"));
  const formant = () => page.locator('.voice-screen [role="slider"][aria-label="Tını"]');
  const shown = async () => Number(await formant().getAttribute("aria-valuenow"));
  const stored = async () => (await s.rpc("settings.get")).voice.overrides?.robot?.formant;
  // The page's time moves on in small steps until `cond` holds.
  const advanceUntil = async (cond, what, limitMs = 10_000) => {
    for (let spent = 0; spent <= limitMs; spent += 10) {
      if (await cond()) return;
      await page.clock.runFor(10);
    }
    throw new Error(`clock ran out waiting for ${what}`);
  };
  // The saver idle: every save answered and its pause run out with nothing
  // sent after it.
  const drain = async () => {
    for (;;) {
      await advanceUntil(async () => (await saves()).every((c) => c.answered !== null), "the saves answered");
      const n = (await saves()).length;
      await page.clock.runFor(200);
      if ((await saves()).length === n) return;
    }
  };
  // A knob value of our own, stored, and the frame's own-echo time past.
  const startAt = async (value) => {
    await formant().focus();
    await page.keyboard.press("ArrowUp");
    await formant().dblclick();
    await waitFor(async () => (await shown()) === 0, { what: "reset shown" });
    await formant().focus();
    for (let i = 0; i < Math.round(value * 10); ++i) await page.keyboard.press("ArrowUp");
    await waitFor(async () => Math.abs((await shown()) - value) < 1e-9, { what: `${value} shown` });
    await drain();
    await waitFor(async () => Math.abs((await stored()) - value) < 1e-4, { what: `${value} stored` });
    await page.clock.runFor(1500);
  };

  test("three edits while the first save is held send two, the newest 80 ms after the first reply", async () => {
    await startAt(0);
    let release;
    hold = { seen: false, gate: new Promise((r) => (release = r)) };
    const before = (await saves()).length;
    await formant().focus();
    for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowUp");
    await waitFor(async () => (await shown()) === 0.3, { what: "three steps shown" });
    await waitFor(() => hold.seen, { what: "the held save" });
    // The saver waits for its answer: however long that takes, nothing else goes.
    await page.clock.runFor(500);
    assert.equal((await saves()).length, before + 1);
    release();
    await waitFor(async () => (await saves()).at(-1).answered !== null, { what: "the first answer" });
    await advanceUntil(async () => (await saves()).length === before + 2, "the second save");
    await page.clock.runFor(1000);
    const mine = (await saves()).slice(before);
    hold = null;
    assert.deepEqual(
      mine.map((c) => c.params.voice.overrides.robot.formant),
      [0.1, 0.3],
    );
    assert.ok(
      mine[1].sent - mine[0].answered >= 80,
      `second save ${mine[1].sent - mine[0].answered} ms after the first answer`,
    );
    await waitFor(async () => Math.abs((await stored()) - 0.3) < 1e-4, { what: "0.3 stored" });
  });

  test("a change from outside within 1200 ms of a knob edit leaves the knob; afterwards it is taken", async () => {
    // `at`: the page's ms after the edit when another program stores its
    // record; the knob keeps ours until the guard ends and shows theirs at
    // `takenAt`. Inside the frame's 1 s own-echo time the frame reads the
    // record again once the saves have settled, at most 1 s after it came.
    for (const { at, takenAt } of [
      { at: 1050, takenAt: 1200 },
      { at: 300, takenAt: 1300 },
    ]) {
      await startAt(0.5);
      const timers = await page.evaluate(() => window.__timers.length);
      await formant().focus();
      await page.keyboard.press("ArrowUp");
      const edited = await now();
      await waitFor(async () => (await shown()) === 0.6, { what: "our step shown" });
      // The saver's pause begins once the frame has taken the answer: with the
      // clock still, the frame's own-echo time starts at the edit.
      await waitFor(() => page.evaluate((n) => window.__timers.slice(n).some((t) => t.ms === 80), timers), {
        what: "our save answered",
      });
      await waitFor(async () => Math.abs((await stored()) - 0.6) < 1e-4, { what: "ours stored" });
      await page.clock.runFor(at - ((await now()) - edited));

      await page.evaluate(() => window.__tulmoTest.record());
      const settings = await s.rpc("settings.get");
      const theirs = {
        ...settings,
        voice: {
          ...settings.voice,
          overrides: { ...settings.voice.overrides, robot: { ...settings.voice.overrides.robot, formant: -4 } },
        },
      };
      await s.rpc("settings.set", theirs);
      await waitFor(
        () =>
          page.evaluate(() =>
            window.__tulmoTest
              .events()
              .some((e) => e.type === "settings_changed" && e.settings?.voice?.overrides?.robot?.formant === -4),
          ),
        { what: "their change reached the page" },
      );
      await settle(page);
      assert.equal(await shown(), 0.6, `at ${at} ms`);
      await page.clock.runFor(1190 - ((await now()) - edited));
      await settle(page);
      assert.equal(await shown(), 0.6, `still ours at 1190 ms (change at ${at} ms)`);
      await page.clock.runFor(takenAt - ((await now()) - edited));
      await waitFor(async () => (await shown()) === -4, { what: `their value at ${takenAt} ms (change at ${at} ms)` });
      // Taking theirs is no edit of ours: nothing goes back to the core.
      const n = (await saves()).length;
      await page.clock.runFor(300);
      assert.equal((await saves()).length, n);
      assert.equal(await stored(), -4);
    }
    assert.deepEqual(s.pageErrors, []);
  });
});
