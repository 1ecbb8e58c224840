// Runs on every page the shell loads after the page process ended. Until the
// shell has loaded the page again @TARGET@ time(s), the page waits to be
// killed; then it answers with what the shell told it, the notice it shows
// and whether the core still answers.
const info = window.__TULMO__ || {};
// A promise the page keeps: one nothing refers to ends the call at once.
if ((info.restarts || 0) < @TARGET@) await new Promise((resolve) => (window.__tulmoKeep = resolve));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let notice = null;
for (let i = 0; i < 100 && !notice; i++) {
  const el = document.querySelector(".notice .notice-text");
  if (el) notice = el.textContent;
  else await sleep(50);
}
const ping = await window.webkit.messageHandlers.tulmo.postMessage({
  cmd: "rpc",
  args: { method: "ping", params: null },
});
return { restarts: info.restarts, gpu: info.gpu, lang: info.lang, notice, ping: ping.ok };
