// The share dialog's rules that need no screen: picks, user replies, the
// stored Discord target and the error codes the dialog reads.

import { RpcError } from "../api";
import type { CloudUser } from "./model";

export const kMaxPicks = 10;

// The user appended, unless picked already or the picks are full.
export function addPick(picks: readonly CloudUser[], u: CloudUser, max: number = kMaxPicks): CloudUser[] {
  if (picks.length >= max || picks.some((p) => p.id === u.id)) return [...picks];
  return [...picks, u];
}

export function readUsers(v: unknown): CloudUser[] {
  const list = typeof v === "object" && v !== null ? (v as { users?: unknown }).users : null;
  if (!Array.isArray(list)) return [];
  return list
    .filter((u): u is CloudUser => typeof u === "object" && u !== null && typeof (u as CloudUser).id === "string")
    .map((u) => ({
      id: u.id,
      name: String(u.name ?? ""),
      username: typeof u.username === "string" ? u.username : null,
      avatar_url: typeof u.avatar_url === "string" ? u.avatar_url : null,
    }));
}

// "@username" is worth showing only when it is not the name in lower case.
export function showUsername(u: CloudUser): boolean {
  return typeof u.username === "string" && u.username !== "" && u.username !== u.name.toLocaleLowerCase("tr");
}

// The error data's code ("terms_required", "terms_outdated", ...).
export function dataCode(e: unknown): string | null {
  if (!(e instanceof RpcError) || typeof e.data !== "object" || e.data === null) return null;
  const c = (e.data as { code?: unknown }).code;
  return typeof c === "string" ? c : null;
}

export interface DcTarget {
  g: string;
  c: string;
}

// The last Discord target; anything unreadable counts as none.
export function readDcSend(text: string | null): DcTarget | null {
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as unknown;
    if (typeof v !== "object" || v === null) return null;
    const { g, c } = v as { g?: unknown; c?: unknown };
    return typeof g === "string" && typeof c === "string" ? { g, c } : null;
  } catch {
    return null;
  }
}

export function writeDcSend(t: DcTarget): string {
  return JSON.stringify({ g: t.g, c: t.c });
}
