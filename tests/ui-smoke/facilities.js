// The window's facilities: the monitors, keep-above, and an open dialog that
// the test script cancels with Escape.
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const monitors = await inv("monitors");
const onTop = await inv("set_on_top", { on: true });
const dialog = await inv("dialog_open", {
  title: "Ses ekle",
  filters: [{ name: "Ses dosyaları", extensions: ["wav"] }],
});
return { monitors: monitors.value, onTop: onTop.ok, dialog };
