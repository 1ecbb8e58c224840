import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { Api } from "./api";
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

const root = createRoot(document.getElementById("root")!);
// Only the main application exists so far; the overlay and the in-game menu
// bring their own pages.
root.render(
  <StrictMode>
    <AppRoot api={api} page={page} />
  </StrictMode>,
);
