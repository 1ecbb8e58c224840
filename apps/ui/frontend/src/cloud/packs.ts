// Packs as the screens read them from the service, and the list rules of the
// packs tab: own packs first, filtered locally, then the market's.

import { cloudPaths } from "../api/protocol.gen";
import type { CloudUser } from "./model";

export interface PackItem {
  id: string;
  name: string;
  category: string | null;
  transcript: string | null;
  duration_ms: number;
  format: string;
  added_by: CloudUser | null;
  added_at: number;
}

export interface Pack {
  id: string;
  name: string;
  description: string | null;
  public: boolean;
  collab: boolean;
  cover: string | null;
  owner: CloudUser | null;
  mine: boolean;
  following: boolean;
  followers: number;
  sounds: number;
  can_edit: boolean;
  editors: CloudUser[];
  items: PackItem[] | null;
  duration_ms: number;
}

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function readUser(v: unknown): CloudUser | null {
  if (typeof v !== "object" || v === null || typeof (v as CloudUser).id !== "string") return null;
  const u = v as CloudUser;
  return { id: u.id, name: String(u.name ?? ""), username: str(u.username), avatar_url: str(u.avatar_url) };
}

function readItem(v: unknown): PackItem | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.id !== "string") return null;
  return {
    id: o.id,
    name: String(o.name ?? ""),
    category: str(o.category),
    transcript: str(o.transcript),
    duration_ms: num(o.duration_ms),
    format: String(o.format ?? ""),
    added_by: readUser(o.added_by),
    added_at: num(o.added_at),
  };
}

export function readPack(v: unknown): Pack | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.id !== "string") return null;
  return {
    id: o.id,
    name: String(o.name ?? ""),
    description: str(o.description),
    public: o.public === true,
    collab: o.collab === true,
    cover: str(o.cover),
    owner: readUser(o.owner),
    mine: o.mine === true,
    following: o.following === true,
    followers: Math.max(0, num(o.followers)),
    sounds: num(o.sounds),
    can_edit: o.can_edit === true,
    editors: Array.isArray(o.editors) ? o.editors.map(readUser).filter((u): u is CloudUser => u !== null) : [],
    items: Array.isArray(o.items) ? o.items.map(readItem).filter((i): i is PackItem => i !== null) : null,
    duration_ms: num(o.duration_ms),
  };
}

export function readPacks(v: unknown): Pack[] {
  const items = typeof v === "object" && v !== null ? (v as { items?: unknown }).items : null;
  return Array.isArray(items) ? items.map(readPack).filter((p): p is Pack => p !== null) : [];
}

// Own packs that hold the search in their name, description or owner name
// (Turkish lower case), then the market's, each id once.
export function mergePacks(own: readonly Pack[], market: readonly Pack[], search: string): Pack[] {
  const q = search.trim().toLocaleLowerCase("tr");
  const holds = (s: string | null | undefined) => (s ?? "").toLocaleLowerCase("tr").includes(q);
  const kept = q === "" ? own : own.filter((p) => holds(p.name) || holds(p.description) || holds(p.owner?.name));
  const seen = new Set<string>();
  const out: Pack[] = [];
  for (const p of [...kept, ...market]) {
    if (seen.has(p.id)) continue;
    seen.add(p.id);
    out.push(p);
  }
  return out;
}

export function packsPath(q: string, sort: string, offset: number): string {
  return cloudPaths.packs({ q, sort, offset: offset > 0 ? offset : undefined }).path;
}

// A cover path on the site is shown after its address; without an address
// such a cover has no picture. Any other value is used as it is.
// A pack followed on this computer, as "packs.list" gives it.
export interface LocalPack {
  id: string;
  name: string;
  owner_name: string | null;
  cover_url: string | null;
  local_sounds: number;
}

export function readLocalPacks(v: unknown): LocalPack[] {
  if (!Array.isArray(v)) return [];
  const out: LocalPack[] = [];
  for (const p of v) {
    if (typeof p !== "object" || p === null || typeof (p as { id?: unknown }).id !== "string") continue;
    const o = p as Record<string, unknown>;
    out.push({
      id: o.id as string,
      name: String(o.name ?? ""),
      owner_name: str(o.owner_name),
      cover_url: str(o.cover_url),
      local_sounds: num(o.local_sounds),
    });
  }
  return out;
}

// The cloud preview's target for a row's button: the headphones, or the
// settings' default play target for the microphone button.
export function previewTarget(where: "out" | "speaker", settings: Record<string, unknown> | null): string | null {
  if (where === "speaker") return "speaker";
  const t = settings?.target;
  return t === "both" || t === "mic" || t === "speaker" ? t : null;
}

export function coverUrl(site: string | null, cover: string | null): string | null {
  if (!cover) return null;
  if (!cover.startsWith("/")) return cover;
  return site ? site + cover : null;
}

// The follow switch flipped at once, the count never below zero.
export function flipFollow(p: Pack): Pack {
  const following = !p.following;
  return { ...p, following, followers: Math.max(0, p.followers + (following ? 1 : -1)) };
}

export type PackOrder = "pack" | "name" | "dur" | "new";

export interface LocalRef {
  id: number;
}

// Which items of a pack the library holds: by `remote_id`, else by name
// among the sounds this pack brought (the first of a name wins).
export function localIndex<S extends LocalRef & { name: string; remote_id?: string | null; pack_id?: string | null }>(
  sounds: readonly S[],
  packId: string,
): (item: { id: string; name: string }) => S | null {
  const byRemote = new Map<string, S>();
  const byName = new Map<string, S>();
  for (const s of sounds) {
    if (typeof s.remote_id === "string" && !byRemote.has(s.remote_id)) byRemote.set(s.remote_id, s);
    if (s.pack_id === packId && !byName.has(s.name)) byName.set(s.name, s);
  }
  return (item) => byRemote.get(item.id) ?? byName.get(item.name) ?? null;
}

export interface ShownItem {
  item: PackItem;
  pos: number;
  rank: number;
}

// The rows for a search and an order: name or category matches first, then
// transcript matches, then the order, then the stored position.
export function shownItems(
  items: readonly PackItem[],
  query: string,
  order: PackOrder,
  collator: Intl.Collator,
  norm: (s: string) => string,
): ShownItem[] {
  const q = norm(query);
  const rows: ShownItem[] = [];
  items.forEach((item, pos) => {
    let rank = 2;
    if (q !== "") {
      if (norm(item.name).includes(q) || (item.category !== null && norm(item.category).includes(q))) rank = 2;
      else if (item.transcript !== null && norm(item.transcript).includes(q)) rank = 1;
      else return;
    }
    rows.push({ item, pos, rank });
  });
  const by = (a: ShownItem, b: ShownItem): number => {
    if (order === "name") return collator.compare(a.item.name, b.item.name);
    if (order === "dur") return a.item.duration_ms - b.item.duration_ms;
    if (order === "new") return b.item.added_at - a.item.added_at;
    return 0;
  };
  return rows.sort((a, b) => b.rank - a.rank || by(a, b) || a.pos - b.pos);
}
