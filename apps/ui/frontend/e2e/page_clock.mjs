// For tests on Playwright's clock: the page's /invoke calls logged with the
// page's (fake) time they left and were answered, and its timers as they are
// set, so a test measures waits in the page's own time and knows when one
// has begun.

// An init script (page.addInitScript). Each record: name (the method of an
// "rpc", else the command), cmd, method, params (an rpc's params, else the
// command's arguments), sent, answered.
export const logInvokesAndTimers = () => {
  const send = window.fetch.bind(window);
  window.__invokes = [];
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    if (!url.endsWith("/invoke")) return send(input, init);
    const body = JSON.parse(init?.body ?? "{}");
    const rpc = body.cmd === "rpc";
    const rec = {
      name: rpc ? body.args?.method : body.cmd,
      cmd: body.cmd,
      method: body.args?.method ?? null,
      params: rpc ? (body.args?.params ?? null) : (body.args ?? null),
      sent: Date.now(),
      answered: null,
    };
    window.__invokes.push(rec);
    const res = await send(input, init);
    rec.answered = Date.now();
    return res;
  };
  const set = window.setTimeout;
  window.__timers = [];
  window.setTimeout = (fn, ms, ...rest) => {
    window.__timers.push({ ms, at: Date.now() });
    return set(fn, ms, ...rest);
  };
};

// Lets the page finish what an event or a reply started (React renders and
// runs its effects on message-channel tasks, which the clock does not hold).
export const settle = (page) =>
  page.evaluate(async () => {
    for (let i = 0; i < 4; ++i) {
      await new Promise((r) => {
        const c = new MessageChannel();
        c.port1.onmessage = () => r();
        c.port2.postMessage(0);
      });
    }
  });
