// The one layer that talks to the shell. Screens call these functions and
// never touch the transport themselves.

import { ProtocolClient, type ProtocolEvent } from "./api/protocol.gen";
import type { Transport } from "./transport";

export class RpcError extends Error {
  readonly code: number;
  readonly data: unknown;

  constructor(code: number, message: string, data: unknown = null) {
    super(message);
    this.name = "RpcError";
    this.code = code;
    this.data = data;
  }
}

// Code of a failure the UI reports without a core code (a transport text).
export const kNoCode = -2;

export function toRpcError(e: unknown): RpcError {
  if (e instanceof RpcError) return e;
  if (typeof e === "object" && e !== null) {
    const o = e as { code?: unknown; message?: unknown; data?: unknown };
    const code = typeof o.code === "number" ? o.code : kNoCode;
    const message = typeof o.message === "string" ? o.message : String(o.message ?? e);
    return new RpcError(code, message, o.data ?? null);
  }
  return new RpcError(kNoCode, String(e));
}

// A command error other than `rpc`'s is a plain string.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  if (typeof e === "object" && e !== null && "message" in e) return String(e.message);
  return String(e);
}

function randomUuid(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  // Pages on a secure origin always have randomUUID; this covers old test DOMs.
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export type CoreEventCallback = (payload: CoreEvent) => void;

export type CoreEvent = ProtocolEvent;

export interface Subscription {
  end(): void;
}

// How long a pack counts as changed by this client after its request ended.
export const kPackChangeMs = 15_000;

export class Api {
  readonly transport: Transport;
  // One hold session per page: the core tells our holds from another page's.
  readonly holdSession: string = randomUuid();
  private m_holdSeq = 0;
  private readonly m_packChanges = new Map<string, { started: number; ended: number | null }>();
  private readonly m_now: () => number;
  // Every method of the core as a typed function, sent through `rpc` below.
  readonly core: ProtocolClient = new ProtocolClient(this);

  constructor(transport: Transport, now: () => number = () => Date.now()) {
    this.transport = transport;
    this.m_now = now;
  }

  get label(): string {
    return this.transport.label;
  }

  // Any UI command; its error is the shell's plain text.
  invoke<T = unknown>(cmd: string, args?: unknown): Promise<T> {
    return this.transport.invoke(cmd, args) as Promise<T>;
  }

  async rpc<T = unknown>(method: string, params?: unknown): Promise<T> {
    try {
      return (await this.transport.invoke("rpc", { method, params: params ?? null })) as T;
    } catch (e) {
      const err = toRpcError(e);
      if (err.code === kNoCode) this.setOffline(true);
      throw err;
    }
  }

  // Set by a call that failed without a core code (the core could not be
  // reached); cleared by the frame on the next "resync".
  private m_offline = false;
  private readonly m_offlineListeners = new Set<(offline: boolean) => void>();

  get offline(): boolean {
    return this.m_offline;
  }

  setOffline(offline: boolean): void {
    if (this.m_offline === offline) return;
    this.m_offline = offline;
    for (const cb of [...this.m_offlineListeners]) cb(offline);
  }

  onOffline(cb: (offline: boolean) => void): Subscription {
    this.m_offlineListeners.add(cb);
    return { end: () => void this.m_offlineListeners.delete(cb) };
  }

  // `menu`: the in-game menu's hold, which still lets the menu hotkey through.
  holdHotkeys(on: boolean, menu = false): Promise<unknown> {
    const seq = this.m_holdSeq++;
    return this.core.hotkeysHold(
      menu ? { on, menu: true, session: this.holdSession, seq } : { on, session: this.holdSession, seq },
    );
  }

  // A web-service request of the typed table (cloudPaths), as "cloud.call" sends it.
  cloud<T = unknown>(req: { method: string; path: string }, body?: unknown): Promise<T> {
    return this.cloudCall<T>(req.method, req.path, body);
  }

  cloudCall<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    return this.core.cloudCall<T>({ method, path, body: body ?? null });
  }

  // Wraps a change request for a pack so that its own echo can be told apart
  // from another device's change.
  async changePack<T>(packId: string, request: () => Promise<T>): Promise<T> {
    const entry: { started: number; ended: number | null } = { started: this.m_now(), ended: null };
    this.m_packChanges.set(packId, entry);
    try {
      return await request();
    } finally {
      entry.ended = this.m_now();
    }
  }

  packChangedByUs(packId: string): boolean {
    const c = this.m_packChanges.get(packId);
    if (!c) return false;
    if (c.ended === null) return true;
    return this.m_now() - c.ended < kPackChangeMs;
  }

  onCoreEvent(cb: CoreEventCallback): Subscription {
    const off = this.transport.listen("core-event", (payload) => {
      if (typeof payload === "object" && payload !== null && "type" in payload) {
        cb(payload as CoreEvent);
      }
    });
    return { end: off };
  }

  onEvent(event: "files-dropped" | "deep-link" | "youtube-login", cb: (payload: unknown) => void): Subscription {
    return { end: this.transport.listen(event, cb) };
  }

  // Shell facilities.
  dialogOpen(opts: { title?: string; default_path?: string; filters: { name: string; extensions: string[] }[] }) {
    return this.invoke<string | null>("dialog_open", opts);
  }
  // The open dialog that takes several files: a list of paths, or null.
  dialogOpenMany(opts: { title?: string; default_path?: string; filters: { name: string; extensions: string[] }[] }) {
    return this.invoke<string[] | null>("dialog_open", { ...opts, multiple: true });
  }
  dialogSave(opts: { title?: string; default_path?: string; filters: { name: string; extensions: string[] }[] }) {
    return this.invoke<string | null>("dialog_save", opts);
  }
  setOnTop(on: boolean) {
    return this.invoke<null>("set_on_top", { on });
  }
  takePendingLink() {
    return this.invoke<string | null>("take_pending_link");
  }
}
