// The command path and the event path of the real window: "ping" through
// `rpc`, then one core event after "stop_all".
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let ping = null;
for (let i = 0; i < 100 && !(ping && ping.ok); i++) {
  ping = await inv("rpc", { method: "ping" });
  if (!ping.ok) await sleep(100);
}
// The app's own receiver may come after this script starts; wrap it once it is there.
for (let i = 0; i < 100 && typeof window.__tulmoEmit !== "function"; i++) {
  await new Promise((r) => setTimeout(r, 100));
}
let event = null;
const prev = window.__tulmoEmit;
window.__tulmoEmit = (name, payload) => {
  if (name === "core-event" && payload && payload.type === "all_stopped") event = payload;
  if (prev) prev(name, payload);
};
// The relay may still be subscribing; ask again until the event comes.
for (let i = 0; i < 40 && !event; i++) {
  await inv("rpc", { method: "stop_all" });
  await sleep(250);
}
return { ping: ping.ok ? ping.value : ping.error, event };
