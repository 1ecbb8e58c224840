// Writes the clipboard, then keeps the window 3 s so the script can read it
// while we still own the selection; reports whether the wizard shows.
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const wrote = await inv("clipboard_write", { text: "Yedek — ğüşiöç İ" });
await new Promise((r) => setTimeout(r, 3000));
return { wrote: wrote.ok, wizard: document.querySelector(".wz-progress")?.textContent ?? null };
