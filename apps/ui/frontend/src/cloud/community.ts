// The community invitation's record per cloud user, kept in local storage,
// and the limits of how often it asks.

export interface CommunityRecord {
  asked: number;
  last: number;
  never: boolean;
  member: boolean;
}

export const kMaxAsks = 4;
export const kAskGapMs = 604_800_000;
export const kFirstCheckMs = 8000;
export const kJoinPollMs = 3000;
export const kJoinGiveUpMs = 180_000;

export const communityKey = (userId: string) => `tulmo.community.${userId}`;

export function readRecord(text: string | null): CommunityRecord {
  const none = { asked: 0, last: 0, never: false, member: false };
  if (text === null) return none;
  try {
    const v = JSON.parse(text) as Partial<Record<keyof CommunityRecord, unknown>> | null;
    if (typeof v !== "object" || v === null) return none;
    return {
      asked: typeof v.asked === "number" ? v.asked : 0,
      last: typeof v.last === "number" ? v.last : 0,
      never: v.never === true,
      member: v.member === true,
    };
  } catch {
    return none;
  }
}

// Whether a check may ask at all (before the membership request).
export function mayAsk(r: CommunityRecord, now: number): boolean {
  return !r.never && !r.member && r.asked < kMaxAsks && now - r.last >= kAskGapMs;
}

export function loadRecord(userId: string): CommunityRecord {
  try {
    return readRecord(localStorage.getItem(communityKey(userId)));
  } catch {
    return readRecord(null);
  }
}

export function storeRecord(userId: string, r: CommunityRecord): void {
  try {
    localStorage.setItem(
      communityKey(userId),
      JSON.stringify({ asked: r.asked, last: r.last, member: r.member, never: r.never }),
    );
  } catch {
    // A record that cannot be written only means asking again later.
  }
}
