// Opens the recorder from the library's header, says so through the
// clipboard (the script takes its shot then) and keeps the dialog 3 s.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
let button = null;
for (let i = 0; i < 150 && !(button = document.querySelector("[data-open=recorder]")); i++) await sleep(100);
button?.click();
let dialog = null;
for (let i = 0; i < 50 && !(dialog = document.querySelector(".dialog.recorder")); i++) await sleep(100);
if (dialog) await inv("clipboard_write", { text: "kaydedici açık" });
await sleep(3000);
return { title: dialog?.querySelector("h2")?.textContent ?? null, start: !!dialog?.querySelector(".rec-start") };
