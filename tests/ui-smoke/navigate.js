// A page that tries to leave the app scheme stays where it is.
const before = location.href;
location.href = "https://example.com/";
await new Promise((r) => setTimeout(r, 1500));
const link = document.createElement("a");
link.href = "https://example.com/other";
document.body.appendChild(link);
link.click();
await new Promise((r) => setTimeout(r, 1000));
return { before, after: location.href, shell: window.__TULMO__ ?? null };
