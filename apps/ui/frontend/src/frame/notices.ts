// The frame's notices: a text with a tone, an optional action and an
// optional once-only key. Keys already shown are kept by the core under the
// UI key "ui.notices", so a once-only notice never returns.

export type Tone = "info" | "warn";

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  id: number;
  text: string;
  tone: Tone;
  action?: NoticeAction;
  onceKey?: string;
}

export type NoticeInput = Omit<Notice, "id">;

// How long an info notice stays; a warning stays until it is closed.
export const kInfoMs = 4000;

export class NoticeModel {
  private m_list: Notice[] = [];
  private m_next = 1;
  private m_seen = new Set<string>();
  private readonly m_timers = new Map<number, ReturnType<typeof setTimeout>>();

  constructor(
    private readonly m_onChange: (list: readonly Notice[]) => void,
    private readonly m_storeSeen: (keys: string[]) => void,
  ) {}

  get list(): readonly Notice[] {
    return this.m_list;
  }

  adoptSeen(stored: unknown): void {
    if (Array.isArray(stored)) {
      for (const k of stored) if (typeof k === "string") this.m_seen.add(k);
    }
  }

  push(n: NoticeInput): number | null {
    if (n.onceKey !== undefined) {
      if (this.m_seen.has(n.onceKey)) return null;
      this.m_seen.add(n.onceKey);
      this.m_storeSeen([...this.m_seen]);
    }
    const id = this.m_next++;
    this.m_list = [...this.m_list, { ...n, id }];
    if (n.tone === "info") {
      this.m_timers.set(
        id,
        setTimeout(() => this.dismiss(id), kInfoMs),
      );
    }
    this.m_onChange(this.m_list);
    return id;
  }

  dismiss(id: number): void {
    const t = this.m_timers.get(id);
    if (t !== undefined) clearTimeout(t);
    this.m_timers.delete(id);
    const next = this.m_list.filter((n) => n.id !== id);
    if (next.length === this.m_list.length) return;
    this.m_list = next;
    this.m_onChange(this.m_list);
  }
}
