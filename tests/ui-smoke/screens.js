// Walks the main window's screens. Before each one is kept still for its
// picture, its name goes on the clipboard ("tulmo-shot:<name>"), which the
// script polls. Reports, per screen, what a person would see as broken: a
// horizontal scroll bar, a header whose items are cut, an open panel's own
// buttons under a notice (what its page scrolls may pass under one), the
// settings panel's box, and EQ sliders drawn at another height than their box.
const inv = (cmd, args) => window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (fn, what) => {
  for (let i = 0; i < 150; i++) {
    const v = fn();
    if (v) return v;
    await sleep(100);
  }
  throw new Error(`no ${what}`);
};
const click = async (selector) => (await until(() => document.querySelector(selector), selector)).click();

const hscroll = () => {
  const out = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth + 1) out.push("page");
  for (const el of document.querySelectorAll("*")) {
    const s = getComputedStyle(el);
    if ((s.overflowX === "auto" || s.overflowX === "scroll") && el.scrollWidth > el.clientWidth + 1)
      out.push(el.className || el.tagName);
  }
  return out;
};
// Header items cut by the header or by their own box (a label in an ellipsis).
const clipped = () => {
  const header = document.querySelector(".header");
  if (!header) return [];
  const box = header.getBoundingClientRect();
  const out = [];
  for (const el of header.querySelectorAll("button, a, span, h1, label")) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const outside = r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1;
    const cut = el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible";
    if (outside || cut) out.push((el.textContent || el.getAttribute("aria-label") || el.className).trim().slice(0, 40));
  }
  return out;
};
// Each slider's drawn box against its slot: about as high, no wider.
const eqBands = () =>
  [...document.querySelectorAll(".veq-slot")].map((slot) => {
    const s = slot.getBoundingClientRect();
    const i = slot.querySelector("input").getBoundingClientRect();
    return { drawn: Math.round(i.height), box: Math.round(s.height), wide: Math.round(i.width), slot: Math.round(s.width) };
  });

const covered = () => {
  const notes = [...document.querySelectorAll(".notice")].map((n) => n.getBoundingClientRect());
  const scrolls = (el) => {
    for (let p = el.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p).overflowY;
      if ((s === "auto" || s === "scroll") && p.scrollHeight > p.clientHeight) return true;
    }
    return false;
  };
  const out = [];
  for (const el of document.querySelectorAll(".set-panel button, .doc-panel button, .sc-screen button, [role=dialog] button")) {
    if (el.closest(".notices") || scrolls(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0) continue;
    if (notes.some((n) => r.left < n.right && r.right > n.left && r.top < n.bottom && r.bottom > n.top))
      out.push((el.textContent || el.getAttribute("aria-label") || "").trim().slice(0, 40));
  }
  return out;
};
const panelBox = () => {
  const r = document.querySelector(".set-panel")?.getBoundingClientRect();
  return r ? { panel: [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)] } : {};
};

const report = {};
// Entrance animations settle first (a few repeat: at most 3 s).
const settled = () =>
  Promise.race([
    Promise.all(
      document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {})),
    ),
    sleep(3000),
  ]);
const shot = async (name, extra) => {
  await sleep(200);
  await settled();
  report[name] = { hscroll: hscroll(), clipped: clipped(), covered: covered(), ...panelBox(), ...(extra ? extra() : {}) };
  await inv("clipboard_write", { text: `tulmo-shot:${name}` });
  await sleep(1500);
};
const closeLayer = async (selector) => {
  // A dialog takes Escape on itself; the panels on the window.
  document.querySelector(selector)?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  for (let i = 0; i < 5 && document.querySelector(selector); i++) await sleep(100);
  if (!document.querySelector(selector)) return;
  document.activeElement?.blur?.();
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  for (let i = 0; i < 30 && document.querySelector(selector); i++) await sleep(100);
};

try {
  await until(() => document.querySelector(".header .side-voice, .side-voice"), "the library");
  await shot("library");

  // The library's own screens. The earlier checks left sounds in the list.
  const listRows = await until(() => {
    const r = document.querySelectorAll(".list .row");
    return r.length >= 2 ? r : null;
  }, "two rows");
  const press = (el, init) => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, ...init }));
  press(listRows[0]);
  press(listRows[1], { ctrlKey: true });
  await until(() => document.querySelector(".lib-bulk-bar"), "the bulk bar");
  await shot("bulk");
  await click(".bulk-clear");
  const rowMenu = async (label) => {
    const row = document.querySelector(".list .row");
    row.querySelector(".menu-btn").click();
    const item = await until(
      () => [...document.querySelectorAll("[role=menuitem]")].find((b) => label.test(b.textContent)),
      `the row menu's ${label}`,
    );
    item.click();
  };
  for (const [name, label, layer] of [
    ["editor", /^(Düzenle…|Edit…)/, ".sound-editor canvas.wave[data-drawn-width]"],
    ["details", /^(Ayrıntılar…|Details…)/, ".sound-details"],
  ]) {
    await rowMenu(label);
    await until(() => document.querySelector(layer), name);
    await shot(name);
    await closeLayer(layer.split(" ")[0]);
  }
  for (const [name, open, layer] of [
    ["duplicates", '[data-open="duplicates"]', ".dup-screen"],
    ["recorder", ".rec-open", ".dialog.recorder"],
    ["tts", '[data-open="tts"]', ".dialog.tts"],
    ["category", ".side-add", ".cat-dialog"],
    ["trash", '[data-open="trash"]', ".trash-panel"],
  ]) {
    await click(open);
    await until(() => document.querySelector(layer), name);
    await shot(name);
    await closeLayer(layer);
  }

  await click(".side-voice");
  await until(() => document.querySelector(".vclean"), "the voice changer");
  await shot("voice");
  const tabs = await until(() => document.querySelectorAll(".vclean .vtabs [role=tab]"), "the clean tabs");
  tabs[tabs.length - 1].click();
  await until(() => document.querySelector(".veq-slot"), "the EQ");
  await shot("voice-eq", () => ({ eq: eqBands() }));
  await click("#side-all");

  await click('[data-open="settings"]');
  await until(() => document.querySelector(".set-panel"), "the settings");
  for (const g of [...document.querySelectorAll(".set-nav[data-group]")].map((e) => e.dataset.group)) {
    await click(`.set-nav[data-group="${g}"]`);
    await until(() => document.querySelector(`[data-pane="${g}"]`), g);
    await shot(`settings-${g}`);
  }
  // The set-up wizard, opened again from the settings, step by step.
  await click('.set-nav[data-group="setup"]');
  await click('[data-row="wizard"] button');
  await until(() => document.querySelector(".wz"), "the wizard");
  for (const step of [...document.querySelectorAll(".wz-step[data-step]")].map((e) => e.dataset.step)) {
    await click(`.wz-step[data-step="${step}"]`);
    await until(() => document.querySelector(`.wz-step[data-step="${step}"][aria-current="step"]`), step);
    await shot(`wizard-${step}`);
  }
  await click(".wz-nav .quiet");
  for (let i = 0; i < 30 && document.querySelector(".wz"); i++) await sleep(100);
  if (document.querySelector(".set-panel")) {
    await click(".set-close");
    await closeLayer(".set-panel");
  }

  for (const [name, open, layer] of [
    ["shortcuts", '[data-open="shortcuts"]', ".sc-screen"],
    ["doctor", '[data-open="doctor"]', ".doc-panel"],
  ]) {
    if (!document.querySelector(open)) continue;
    await click(open);
    await until(() => document.querySelector(layer), name);
    await shot(name);
    await closeLayer(layer);
  }

  if (document.querySelector(".side-cloud")) {
    await click(".side-cloud");
    await sleep(800);
    await shot("cloud");
    await click("#side-all");
  }
} catch (e) {
  report.error = String(e);
}
await inv("clipboard_write", { text: "tulmo-shot:end" });
return report;
