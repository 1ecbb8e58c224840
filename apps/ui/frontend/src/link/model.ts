// What the add-from-link dialog decides without the screen: which links are
// YouTube ones (they may carry the sign-in cookies), the lookup's reply read
// defensively, and the progress of a download.

export function isYouTube(url: string): boolean {
  let host: string;
  try {
    host = new URL(url.trim()).hostname.toLowerCase();
  } catch {
    return false;
  }
  return host === "youtu.be" || host === "youtube.com" || host.endsWith(".youtube.com");
}

export interface LinkInfo {
  url: string;
  title: string | null;
  uploader: string | null;
  site: string | null;
  durationMs: number | null;
}

export function readInfo(v: unknown, asked: string): LinkInfo | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  const s = (x: unknown) => (typeof x === "string" && x.trim() !== "" ? x : null);
  const d =
    typeof o.duration_s === "number" && Number.isFinite(o.duration_s) && o.duration_s > 0 ? o.duration_s * 1000 : null;
  return { url: s(o.url) ?? asked, title: s(o.title), uploader: s(o.uploader), site: s(o.site), durationMs: d };
}

export interface LinkProgress {
  stage: string;
  received: number;
  total: number | null;
}

export function readProgress(ev: Record<string, unknown>): LinkProgress | null {
  if (typeof ev.stage !== "string") return null;
  const n = (x: unknown) => (typeof x === "number" && Number.isFinite(x) && x >= 0 ? x : null);
  const total = n(ev.total);
  return { stage: ev.stage, received: n(ev.received) ?? 0, total: total && total > 0 ? total : null };
}

// The bar's fill, 0..1, or null while the size is unknown.
export function progressShare(p: LinkProgress | null): number | null {
  if (!p || p.total === null) return null;
  return Math.min(1, p.received / p.total);
}

// The data code of a failed link call ("needs_login", "geo", …), if any.
export function failureCode(data: unknown): string | null {
  if (typeof data !== "object" || data === null) return null;
  const c = (data as { code?: unknown }).code;
  return typeof c === "string" ? c : null;
}
