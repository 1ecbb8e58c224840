// How the page reaches the shell: the WebKit message handler inside the
// window, the test bridge over loopback HTTP, or a fake in unit tests. Every
// transport carries the same envelope {ok, value} / {ok: false, error}.

export type Listener = (payload: unknown) => void;

export interface Transport {
  readonly label: string;
  readonly kind: "webkit" | "bridge" | "fake";
  // Resolves with the command's value; rejects with its error value (a
  // plain string, or the {code, message, data} object of `rpc`).
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  // Returns the function that ends the subscription.
  listen(event: string, cb: Listener): () => void;
}

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

class Listeners {
  private readonly m_map = new Map<string, Set<Listener>>();

  add(event: string, cb: Listener): () => void {
    let set = this.m_map.get(event);
    if (!set) {
      set = new Set();
      this.m_map.set(event, set);
    }
    set.add(cb);
    return () => {
      set.delete(cb);
    };
  }

  emit(event: string, payload: unknown): void {
    const set = this.m_map.get(event);
    if (!set) return;
    for (const cb of [...set]) {
      try {
        cb(payload);
      } catch (e) {
        console.error(`event ${event}:`, e);
      }
    }
  }
}

function unwrap(envelope: unknown): unknown {
  if (typeof envelope === "object" && envelope !== null && "ok" in envelope) {
    const env = envelope as Envelope;
    if (env.ok) return env.value ?? null;
    throw env.error ?? "bilinmeyen hata";
  }
  throw "kabuktan beklenmeyen yanıt";
}

// --- WebKit -------------------------------------------------------------

interface WebkitWindow {
  __TULMO__?: { label?: string; transport?: string; lang?: string; restarts?: number };
  __tulmoEmit?: (event: string, payload: unknown) => void;
  webkit?: { messageHandlers?: { tulmo?: { postMessage(msg: unknown): Promise<unknown> } } };
}

export function webkitTransport(win: Window & WebkitWindow, label: string): Transport {
  const listeners = new Listeners();
  // The shell calls this for every event it sends to this window.
  win.__tulmoEmit = (event, payload) => listeners.emit(event, payload);
  return {
    label,
    kind: "webkit",
    async invoke(cmd, args) {
      const handler = win.webkit?.messageHandlers?.tulmo;
      if (!handler) throw "pencere kabuğu bulunamadı";
      return unwrap(await handler.postMessage({ cmd, args: args ?? null }));
    },
    listen: (event, cb) => listeners.add(event, cb),
  };
}

// --- Test bridge --------------------------------------------------------

const kTokenKey = "tulmo.bridgeToken";

// Reads the token from the fragment once and clears it, so it never stays in
// the address; a reload finds it again in this tab's session storage.
export function takeBridgeToken(win: Window): string | null {
  const m = /(?:^#|&)t=([0-9a-fA-F]+)/.exec(win.location.hash);
  if (m) {
    const token = m[1]!;
    try {
      win.sessionStorage.setItem(kTokenKey, token);
    } catch {
      // Storage may be unavailable; the token still works for this page.
    }
    win.history.replaceState(null, "", win.location.pathname + win.location.search);
    return token;
  }
  try {
    return win.sessionStorage.getItem(kTokenKey);
  } catch {
    return null;
  }
}

// Splits an event stream into its events: `data:` lines joined, ended by a
// blank line.
export class SseParser {
  private m_buffer = "";
  private m_data: string[] = [];

  constructor(private readonly m_onData: (data: string) => void) {}

  push(chunk: string): void {
    this.m_buffer += chunk;
    let nl: number;
    while ((nl = this.m_buffer.indexOf("\n")) >= 0) {
      let line = this.m_buffer.slice(0, nl);
      this.m_buffer = this.m_buffer.slice(nl + 1);
      if (line.endsWith("\r")) line = line.slice(0, -1);
      if (line === "") {
        if (this.m_data.length > 0) this.m_onData(this.m_data.join("\n"));
        this.m_data = [];
      } else if (line.startsWith("data:")) {
        this.m_data.push(line.slice(line.startsWith("data: ") ? 6 : 5));
      }
      // Comments (":") and other fields carry nothing for us.
    }
  }
}

export function bridgeTransport(
  win: Window,
  token: string,
  label: string,
  fetchFn: typeof fetch = win.fetch.bind(win),
): Transport {
  const listeners = new Listeners();
  const headers = { "X-Tulmo-Token": token };
  let started = false;

  const dispatch = (data: string) => {
    let msg: unknown;
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    if (typeof msg === "object" && msg !== null && "event" in msg) {
      const m = msg as { event: unknown; payload?: unknown };
      if (typeof m.event === "string") listeners.emit(m.event, m.payload ?? null);
    }
  };

  // One stream for the page's life, opened again a second after it ends.
  const run = async () => {
    for (;;) {
      try {
        const res = await fetchFn(`/events?label=${encodeURIComponent(label)}`, { headers });
        if (res.ok && res.body) {
          const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
          const parser = new SseParser(dispatch);
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            parser.push(value);
          }
        }
      } catch {
        // The bridge went away or the page is leaving; try again below.
      }
      await new Promise((r) => setTimeout(r, 1000));
    }
  };

  return {
    label,
    kind: "bridge",
    async invoke(cmd, args) {
      let res: Response;
      try {
        res = await fetchFn("/invoke", {
          method: "POST",
          headers: { ...headers, "Content-Type": "application/json" },
          body: JSON.stringify({ label, cmd, args: args ?? null }),
        });
      } catch (e) {
        throw `kabuğa ulaşılamadı: ${String(e)}`;
      }
      let body: unknown;
      try {
        body = await res.json();
      } catch {
        throw `kabuk yanıtı okunamadı (HTTP ${res.status})`;
      }
      return unwrap(body);
    },
    listen(event, cb) {
      if (!started) {
        started = true;
        void run();
      }
      return listeners.add(event, cb);
    },
  };
}

// --- Fake (unit tests) --------------------------------------------------

export type FakeHandler = (args: unknown) => unknown;

export interface FakeTransport extends Transport {
  readonly calls: { cmd: string; args: unknown }[];
  emit(event: string, payload: unknown): void;
  handle(cmd: string, fn: FakeHandler): void;
}

// Handlers return a value, throw an error value, or return a Promise.
export function fakeTransport(label = "main", handlers: Record<string, FakeHandler> = {}): FakeTransport {
  const listeners = new Listeners();
  const table = new Map(Object.entries(handlers));
  const calls: { cmd: string; args: unknown }[] = [];
  return {
    label,
    kind: "fake",
    calls,
    async invoke(cmd, args) {
      calls.push({ cmd, args: args ?? null });
      const fn = table.get(cmd);
      if (!fn) throw `bilinmeyen komut: ${cmd}`;
      return await fn(args ?? null);
    },
    listen: (event, cb) => listeners.add(event, cb),
    emit: (event, payload) => listeners.emit(event, payload),
    handle: (cmd, fn) => void table.set(cmd, fn),
  };
}

// What the window's shell tells its page at the start: the locale's
// language (LC_ALL, LC_MESSAGES, LANG, as the tray reads them) and how often
// the page was loaded again after its process ended. Nothing outside WebKit.
export interface ShellInfo {
  lang: "tr" | "en" | null;
  restarts: number;
}

export function shellInfo(win: Window & WebkitWindow = window): ShellInfo {
  const injected = win.__TULMO__;
  if (!injected || injected.transport !== "webkit") return { lang: null, restarts: 0 };
  const lang = injected.lang === "tr" || injected.lang === "en" ? injected.lang : null;
  const restarts = typeof injected.restarts === "number" && injected.restarts > 0 ? injected.restarts : 0;
  return { lang, restarts };
}

// --- Choice -------------------------------------------------------------

// The injected label script means the WebKit window; a token in the
// fragment (or kept from it) means the test bridge; anything else has no
// shell and every command fails with a clear text.
export function pickTransport(win: Window & WebkitWindow = window): Transport {
  const injected = win.__TULMO__;
  if (injected && injected.transport === "webkit") {
    return webkitTransport(win, injected.label || "main");
  }
  const token = takeBridgeToken(win);
  // Outside WebKit the query names the overlay's two pages, and so their label.
  const q = new URLSearchParams(win.location.search);
  const label = q.get("label") || (q.has("overlay") ? "overlay" : q.has("menu") ? "menu" : "main");
  if (token) return bridgeTransport(win, token, label);
  const listeners = new Listeners();
  return {
    label,
    kind: "fake",
    invoke: async () => {
      throw "kabuk yok: sayfa Tulmo penceresinin dışında açıldı";
    },
    listen: (event, cb) => listeners.add(event, cb),
  };
}
