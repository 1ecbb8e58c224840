// The YouTube sign-in in the real window against the fake sites: the window
// opens once, closes itself after the sign-in lands on the video site, the
// page hears "youtube-login", and the cookies come out as a file. The file
// stays for 3 s after the export so that the shell can read it.
const inv = (cmd, args) =>
  window.webkit.messageHandlers.tulmo.postMessage({ cmd, args: args ?? null });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The app's own receiver may come after this script starts; wrap it once it is there.
for (let i = 0; i < 100 && typeof window.__tulmoEmit !== "function"; i++) await sleep(100);
let heard = 0;
const prev = window.__tulmoEmit;
window.__tulmoEmit = (name, payload) => {
  if (name === "youtube-login") heard += 1;
  if (prev) prev(name, payload);
};
const before = await inv("youtube_status");
const login = await inv("youtube_login");
const again = await inv("youtube_login");
for (let i = 0; i < 300 && heard === 0; i++) await sleep(100);
const status = await inv("youtube_status");
const file = await inv("youtube_cookie_file");
const exportedAt = Date.now() / 1000;
await sleep(3000);
const logout = await inv("youtube_logout");
const after = await inv("youtube_status");
return { before, login, again, heard, status, file, exportedAt, logout, after };
