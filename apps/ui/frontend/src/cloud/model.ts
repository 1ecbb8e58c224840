// What the cloud screens work out from the service's replies: share codes,
// item colours, pack tiles, the error texts and the request paths.

import { RpcError } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import type { Translate } from "../texts";

export interface CloudUser {
  id: string;
  name: string;
  username?: string | null;
  avatar_url?: string | null;
}

export interface CloudItem {
  id: string;
  name: string;
  category: string | null;
  duration_ms: number;
  format: string;
  owner: CloudUser | null;
  mine: boolean;
  public: boolean;
  hidden: boolean;
  adds: number;
}

export interface InboxEntry {
  id: string;
  sound: CloudItem;
  from: CloudUser | null;
  note: string | null;
}

export interface CloudStatus {
  user: CloudUser | null;
  login_pending: boolean;
  login_error: string | null;
}

export function readStatus(v: unknown): CloudStatus {
  const o = (typeof v === "object" && v !== null ? v : {}) as Record<string, unknown>;
  const u = o.user;
  const user = typeof u === "object" && u !== null && typeof (u as CloudUser).id === "string" ? (u as CloudUser) : null;
  return {
    user,
    login_pending: o.login_pending === true,
    login_error: typeof o.login_error === "string" ? o.login_error : null,
  };
}

// The last 12 characters of the code alphabet at the end of a text, one
// trailing "/" allowed.
export function readShareCode(text: string): string | null {
  const m = /([A-Za-z0-9_-]{12})\/?$/.exec(text.trim());
  return m ? m[1]! : null;
}

const kFamilies = ["teal", "indigo", "olive", "plum", "sand"] as const;

// The hue family of an item from its category text, over UTF-16 code units
// of the Turkish lower case.
export function itemFamily(category: string | null | undefined): string {
  if (category === null || category === undefined) return "neutral";
  let h = 0;
  const s = category.toLocaleLowerCase("tr");
  for (let i = 0; i < s.length; ++i) h = (Math.imul(h, 31) + s.charCodeAt(i)) >>> 0;
  return kFamilies[h % 5]!;
}

export function packHue(id: string): number {
  let h = 7;
  for (let i = 0; i < id.length; ++i) h = (h * 31 + id.charCodeAt(i)) % 360;
  return h;
}

// The first character of the trimmed name upper-cased with Turkish rules.
export function tileLetter(name: string | null | undefined): string {
  const s = (name ?? "").trim();
  if (s === "") return "?";
  const first = String.fromCodePoint(s.codePointAt(0)!);
  return first.toLocaleUpperCase("tr");
}

// The text a failed call shows.
export function cloudErrorText(e: unknown, t: Translate): string {
  if (e instanceof RpcError) {
    const d = (typeof e.data === "object" && e.data !== null ? e.data : {}) as { code?: unknown; status?: unknown };
    if (e.code === 7 && d.code === "network") return t("cloud.err.network");
    if (d.code === "discord_not_configured") return t("cloud.err.notConfigured");
    if (d.status === 401) return t("cloud.err.signedOut");
    return e.message;
  }
  if (e instanceof Error) return e.message;
  return String(e);
}

export function isSignedOutError(e: unknown): boolean {
  return (
    e instanceof RpcError &&
    typeof e.data === "object" &&
    e.data !== null &&
    (e.data as { status?: unknown }).status === 401
  );
}

// Values from replies and from the user go into paths only as one encoded
// segment, so that no id can name another path of the service.
export const seg = (v: string | number): string => encodeURIComponent(String(v));

export function marketPath(q: string, sort: string, offset: number): string {
  return cloudPaths.market({ q, sort, offset: offset > 0 ? offset : undefined }).path;
}

// A share link on the maker's site; null without a site address.
export function shareLink(site: string | null, kind: "s" | "p", id: string): string | null {
  if (!site) return null;
  return `${site}/${kind}/${seg(id)}`;
}

// The items of a reply that are not listed yet, appended.
export function appendNew(list: readonly CloudItem[], more: readonly CloudItem[]): CloudItem[] {
  const seen = new Set(list.map((i) => i.id));
  const out = [...list];
  for (const i of more) {
    if (seen.has(i.id)) continue;
    seen.add(i.id);
    out.push(i);
  }
  return out;
}

// The same for anything with an id (packs).
export function appendNewById<T extends { id: string }>(list: readonly T[], more: readonly T[]): T[] {
  const seen = new Set(list.map((i) => i.id));
  const out = [...list];
  for (const i of more) {
    if (seen.has(i.id)) continue;
    seen.add(i.id);
    out.push(i);
  }
  return out;
}

// New items of a fresh first page put before the list.
export function prependNew(list: readonly CloudItem[], fresh: readonly CloudItem[]): CloudItem[] {
  const seen = new Set(list.map((i) => i.id));
  return [...fresh.filter((i) => !seen.has(i.id)), ...list];
}

export function readItems(v: unknown): CloudItem[] {
  const items = (typeof v === "object" && v !== null ? (v as { items?: unknown }).items : null) ?? [];
  return Array.isArray(items)
    ? items.filter((i): i is CloudItem => typeof i === "object" && i !== null && typeof i.id === "string")
    : [];
}

// Drops replies to requests that a newer one of the same kind superseded.
export class Latest {
  private m_seq = 0;
  begin(): () => boolean {
    const mine = ++this.m_seq;
    return () => mine === this.m_seq;
  }
}

export type DeepLink = { kind: "pack"; id: string } | { kind: "sound"; id: string } | { kind: "discord" };

// The three link forms the shell hands over; anything else is no link.
export function parseDeepLink(text: string): DeepLink | null {
  const m = /^tulmo:\/\/(pack|sound)\/([A-Za-z0-9_-]{12})\/?$/.exec(text.trim());
  if (m) return { kind: m[1] as "pack" | "sound", id: m[2]! };
  if (/^tulmo:\/\/discord\/?$/.test(text.trim())) return { kind: "discord" };
  return null;
}
