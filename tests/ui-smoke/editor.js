// Opens the sound editor on the sound "Düzenle" from its row menu,
// waits until the waveform is drawn, then writes the clipboard so the
// script knows to take its screenshot, and keeps the window 3 s for it.
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (fn, tries = 200) => {
  for (let i = 0; i < tries; i++) {
    const v = fn();
    if (v) return v;
    await sleep(100);
  }
  return null;
};
// Other checks leave their sounds in the library too.
const menu = await until(() =>
  [...document.querySelectorAll(".list .row")]
    .find((r) => r.querySelector(".name")?.textContent === "Düzenle")
    ?.querySelector(".menu-btn"),
);
let title = null;
let drawn = null;
if (menu) {
  menu.click();
  const item = await until(() =>
    [...document.querySelectorAll("[role=menuitem]")].find((b) => /^(Düzenle…|Edit…)/.test(b.textContent)),
  );
  item?.click();
  const wave = await until(() => document.querySelector(".sound-editor canvas.wave[data-drawn-width]"));
  title = document.querySelector(".sound-editor h2")?.textContent ?? null;
  drawn = wave ? Number(wave.dataset.drawnWidth) === wave.clientWidth && wave.clientWidth > 0 : false;
}
await inv("clipboard_write", { text: "editor-open" });
await sleep(3000);
return { title, drawn };
