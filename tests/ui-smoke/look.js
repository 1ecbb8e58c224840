// Stores the look the next window starts with: the wizard done, the tour
// and the notices about smoothness seen, the language and the theme.
const rpc = (method, params) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd: "rpc", args: { method, params: params ?? null } });
await rpc("ui.set", { key: "ui.wizard_done", value: true });
await rpc("ui.set", { key: "ui.prefs", value: { tourSeen: 4, perfNoticed: true, perf: "high", theme: "@THEME@" } });
const lang = await rpc("ui.set", { key: "ui.lang", value: "@LANG@" });
return { ok: lang.ok };
