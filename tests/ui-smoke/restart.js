// First run: keep a value in local storage and restart the UI. The
// restarted process runs this again and answers with the value.
const kept = localStorage.getItem("tulmo.test");
if (kept !== null) return kept;
localStorage.setItem("tulmo.test", "kalıcı-" + String(Date.now() % 1000));
await window.webkit.messageHandlers.tulmo.postMessage({ cmd: "restart_ui", args: null });
await new Promise(() => {});
