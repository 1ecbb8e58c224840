// A file dragged onto the window reaches the page as "files-dropped" with
// its local path, and the library screen adds it.
// The app's own receiver may come after this script starts; wrap it once it is there.
for (let i = 0; i < 100 && typeof window.__tulmoEmit !== "function"; i++) {
  await new Promise((r) => setTimeout(r, 100));
}
let dropped = null;
const prev = window.__tulmoEmit;
window.__tulmoEmit = (name, payload) => {
  if (name === "files-dropped") dropped = payload;
  if (prev) prev(name, payload);
};
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
for (let i = 0; i < 200 && !dropped; i++) await sleep(100);
let names = [];
for (let i = 0; i < 100 && dropped; i++) {
  const list = await inv("rpc", { method: "sounds.list" });
  if (list.ok) names = list.value.map((s) => s.name);
  if (names.length > 0) break;
  await sleep(100);
}
return { dropped, names };
