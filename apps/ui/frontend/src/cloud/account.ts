// The cloud account as the frame keeps it: "cloud.status" at start, on every
// "resync" and on each "cloud" event, and the sign-in through the browser.

import { useCallback, useEffect, useRef, useState } from "react";

import { type Api, errorText } from "../api";
import type { NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";
import { type CloudStatus, cloudErrorText, readStatus } from "./model";

export interface CloudAccount {
  status: CloudStatus | null;
  signIn: () => void;
  cancel: () => void;
  signOut: () => void;
  // A call answered 401: the session is gone, read the status again.
  refresh: () => void;
}

export function useCloudAccount(api: Api, t: Translate, notify: (n: NoticeInput) => void): CloudAccount {
  const [status, setStatusState] = useState<CloudStatus | null>(null);
  const prev = useRef<CloudStatus | null>(null);
  const tRef = useRef(t);
  tRef.current = t;

  const setStatus = useCallback(
    (next: CloudStatus) => {
      const before = prev.current;
      prev.current = next;
      if (before?.login_pending && !before.user && next.user) {
        notify({ text: tRef.current("acct.welcome", { name: next.user.name }), tone: "info" });
      }
      setStatusState(next);
    },
    [notify],
  );

  const load = useCallback(() => {
    api.core.cloudStatus().then(
      (r) => setStatus(readStatus(r)),
      () => setStatus({ user: null, login_pending: false, login_error: null }),
    );
  }, [api, setStatus]);

  useEffect(() => {
    load();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "resync") load();
      else if (ev.type === "cloud") {
        setStatus(readStatus(ev.cloud));
      }
    });
    return () => sub.end();
  }, [api, load, setStatus]);

  const signIn = useCallback(() => {
    void (async () => {
      let url: string;
      try {
        const r = await api.core.cloudLogin<{ url?: unknown }>();
        if (typeof r?.url !== "string") return;
        url = r.url;
      } catch (e) {
        notify({ text: cloudErrorText(e, tRef.current), tone: "warn" });
        return;
      }
      load();
      try {
        await api.invoke("open_discord_login", { url });
      } catch {
        // The browser could not be opened: the user pastes the link.
        try {
          await api.invoke("clipboard_write", { text: url });
          notify({ text: tRef.current("acct.linkCopied"), tone: "warn" });
        } catch (e) {
          notify({ text: errorText(e), tone: "warn" });
        }
      }
    })();
  }, [api, load, notify]);

  const cancel = useCallback(() => {
    api.core
      .cloudLoginCancel()
      .then(load, (e: unknown) => notify({ text: cloudErrorText(e, tRef.current), tone: "warn" }));
  }, [api, load, notify]);

  const signOut = useCallback(() => {
    api.core.cloudLogout().then(load, (e: unknown) => notify({ text: cloudErrorText(e, tRef.current), tone: "warn" }));
  }, [api, load, notify]);

  return { status, signIn, cancel, signOut, refresh: load };
}
