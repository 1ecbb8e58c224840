import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { Api, type RpcError } from "./api";
import { AppRoot } from "./frame/AppRoot";
import { selectPage } from "./pages";
import { pickTransport } from "./transport";
import "./styles.css";

const injected = (window as { __TULMO__?: { label?: string } }).__TULMO__;
const transport = pickTransport();
const api = new Api(transport);
// The bridge passes the label in the query; the window injects it.
const inShell = injected !== undefined || transport.kind === "bridge";
const page = selectPage(inShell ? transport.label : null, window.location.search);

// The browser tests reach the API layer through this; it exists only on the
// test bridge, which only test builds have.
if (transport.kind === "bridge") {
  const seen: unknown[] = [];
  let recording = false;
  api.onCoreEvent((ev) => {
    if (recording) seen.push(ev);
  });
  (window as { __tulmoTest?: unknown }).__tulmoTest = {
    rpc: (method: string, params?: unknown) =>
      api.rpc(method, params).then(
        (value) => ({ ok: true, value }),
        (e: RpcError) => ({ ok: false, error: { code: e.code, message: e.message, data: e.data } }),
      ),
    record: () => {
      seen.length = 0;
      recording = true;
    },
    events: () => [...seen],
    onEvent: (cb: (ev: unknown) => void) => api.onCoreEvent(cb),
  };
}

const root = createRoot(document.getElementById("root")!);
if (page === "main") {
  root.render(
    <StrictMode>
      <AppRoot api={api} page={page} />
    </StrictMode>,
  );
} else if (page === "overlay") {
  document.documentElement.classList.add("ov");
  void import("./overlay/CardApp").then(({ CardApp }) =>
    root.render(
      <StrictMode>
        <CardApp api={api} inShell={inShell} />
      </StrictMode>,
    ),
  );
} else {
  document.documentElement.classList.add("ov");
  void import("./overlay/MenuApp").then(({ MenuApp }) =>
    root.render(
      <StrictMode>
        <MenuApp api={api} inShell={inShell} />
      </StrictMode>,
    ),
  );
}
