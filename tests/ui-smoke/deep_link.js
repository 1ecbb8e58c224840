// A second start with a deep link wakes this window: the page hears
// "deep-link" and takes the link.
let heard = false;
const prev = window.__tulmoEmit;
window.__tulmoEmit = (name, payload) => {
  if (name === "deep-link") heard = true;
  if (prev) prev(name, payload);
};
for (let i = 0; i < 150 && !heard; i++) await new Promise((r) => setTimeout(r, 100));
const link = await window.webkit.messageHandlers.tulmo.postMessage({ cmd: "take_pending_link", args: null });
return { heard, link: link.value ?? null };
