// A second start with a deep link wakes this window: the page hears
// "deep-link" and takes the link. The check takes it itself, before the
// app's own listener would.
// The app's own receiver may come after this script starts; wrap it once it is there.
for (let i = 0; i < 100 && typeof window.__tulmoEmit !== "function"; i++) {
  await new Promise((r) => setTimeout(r, 100));
}
let heard = false;
let taking = null;
const prev = window.__tulmoEmit;
window.__tulmoEmit = (name, payload) => {
  if (name === "deep-link" && !heard) {
    heard = true;
    taking = window.webkit.messageHandlers.tulmo.postMessage({ cmd: "take_pending_link", args: null });
    return;
  }
  if (prev) prev(name, payload);
};
for (let i = 0; i < 150 && !heard; i++) await new Promise((r) => setTimeout(r, 100));
const link = taking ? await taking : { value: null };
return { heard, link: link.value ?? null };
