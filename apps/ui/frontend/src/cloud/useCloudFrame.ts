// The frame's cloud duties while signed in: the pulse, the inbox and its
// notices, the pack check, and the market revision the screens follow.

import { useCallback, useEffect, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import type { NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";
import type { CloudAccount } from "./account";
import type { InboxEntry } from "./model";
import { newEntries, type PulseReply, pulseWait, pulseWork } from "./pulse";

export interface CloudFrame {
  inbox: readonly InboxEntry[];
  marketRev: number;
  inboxRev: number;
}

interface LocalPack {
  id: string;
  name: string;
}

export function useCloudFrame(
  api: Api,
  t: Translate,
  account: CloudAccount,
  notify: (n: NoticeInput) => void,
  opts: { openInbox: () => void; packsChanged: () => void },
): CloudFrame {
  const userId = account.status?.user?.id ?? null;
  const [inbox, setInbox] = useState<readonly InboxEntry[]>([]);
  const [marketRev, setMarketRev] = useState(0);
  const [inboxRev, setInboxRev] = useState(0);
  const live = useRef({ t, notify, opts });
  live.current = { t, notify, opts };
  const seen = useRef<Set<string> | null>(null);
  const checking = useRef(false);
  const lastCheck = useRef(0);

  const loadInbox = useCallback(() => {
    api.cloud<{ items?: unknown }>(cloudPaths.inbox()).then(
      (r) => {
        const items = (Array.isArray(r?.items) ? r.items : []).filter(
          (e): e is InboxEntry =>
            typeof e === "object" &&
            e !== null &&
            typeof (e as InboxEntry).id === "string" &&
            typeof (e as InboxEntry).sound === "object",
        );
        const { fresh, seen: next } = newEntries(seen.current, items);
        seen.current = next;
        setInbox(items);
        setInboxRev((n) => n + 1);
        const { t: tt, notify: say, opts: o } = live.current;
        if (fresh.length === 0) return;
        const text =
          fresh.length === 1
            ? tt("cloud.inboxNew", { from: fresh[0]!.from?.name ?? "?", name: fresh[0]!.sound?.name ?? "" })
            : tt("cloud.inboxNewMany", { n: fresh.length });
        say({ text, tone: "info", action: { label: tt("cloud.tab.inbox"), run: o.openInbox } });
      },
      () => {},
    );
  }, [api]);

  // Every local pack not changed by this client lately, one after another.
  const packCheck = useCallback(async () => {
    if (checking.current) return;
    checking.current = true;
    lastCheck.current = Date.now();
    try {
      const list = await api.core.packsList<unknown>();
      const packs = (Array.isArray(list) ? list : []).filter(
        (p): p is LocalPack => typeof p === "object" && p !== null && typeof (p as LocalPack).id === "string",
      );
      let any = false;
      for (const p of packs) {
        if (api.packChangedByUs(p.id)) continue;
        const r = await api.core.packsSync<{ added?: unknown }>({ id: p.id, follow: false });
        const added = typeof r?.added === "number" ? r.added : 0;
        if (added > 0) {
          any = true;
          const { t: tt, notify: say } = live.current;
          say({ text: tt("pack.updated", { name: p.name, n: added }), tone: "info" });
        }
      }
      if (any) live.current.opts.packsChanged();
    } catch {
      // The next check tries again.
    } finally {
      checking.current = false;
    }
  }, [api]);

  // The inbox at sign-in and on every resync.
  useEffect(() => {
    seen.current = null;
    setInbox([]);
    if (userId === null) return;
    loadInbox();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "resync") loadInbox();
    });
    return () => sub.end();
  }, [api, userId, loadInbox]);

  // The pulse: every 3 s while visible; hidden, only a new timer every 20 s;
  // the window's focus asks at once.
  useEffect(() => {
    if (userId === null) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let prev: PulseReply | null = null;
    let asking = false;
    const schedule = () => {
      if (stopped) return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(tick, pulseWait(document.visibilityState === "visible").ms);
    };
    const ask = async () => {
      if (asking) return;
      asking = true;
      try {
        const r = await api.cloud<PulseReply>(cloudPaths.pulse());
        if (stopped) return;
        const reply = typeof r === "object" && r !== null ? r : {};
        const work = pulseWork(prev, reply, lastCheck.current, Date.now());
        prev = reply;
        if (work.inbox) loadInbox();
        if (work.market) setMarketRev((n) => n + 1);
        if (work.packCheck) void packCheck();
      } catch {
        // A failed pulse only waits for the next one.
      } finally {
        asking = false;
      }
    };
    const tick = () => {
      if (pulseWait(document.visibilityState === "visible").ask) void ask();
      schedule();
    };
    const onFocus = () => {
      void ask();
      schedule();
    };
    void ask();
    schedule();
    window.addEventListener("focus", onFocus);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [api, userId, loadInbox, packCheck]);

  return { inbox, marketRev, inboxRev };
}
