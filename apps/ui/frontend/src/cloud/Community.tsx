// The community invitation: checked once the application is ready, shown
// while the service says the user is not a member, within its limits.

import { useEffect, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import { useModalLayer } from "../frame/modal";
import type { NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";
import { kFirstCheckMs, kJoinGiveUpMs, kJoinPollMs, loadRecord, mayAsk, storeRecord } from "./community";
import { cloudErrorText } from "./model";

interface Membership {
  member?: unknown;
  join_error?: unknown;
}

// The check: after 8 s, the membership; member false asks.
export function useCommunityCheck(
  api: Api,
  userId: string | null,
  ready: boolean,
): { show: boolean; close: () => void } {
  const [show, setShow] = useState(false);
  useEffect(() => {
    setShow(false);
    if (userId === null || !ready) return;
    if (!mayAsk(loadRecord(userId), Date.now())) return;
    let live = true;
    const timer = setTimeout(() => {
      api.cloud<Membership>(cloudPaths.community()).then(
        (r) => {
          if (!live) return;
          const rec = loadRecord(userId);
          if (r?.member === true) storeRecord(userId, { ...rec, member: true });
          else if (r?.member === false) {
            storeRecord(userId, { ...rec, asked: rec.asked + 1, last: Date.now() });
            setShow(true);
          }
        },
        () => {},
      );
    }, kFirstCheckMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [api, userId, ready]);
  return { show, close: () => setShow(false) };
}

export function CommunityDialog(props: {
  api: Api;
  t: Translate;
  userId: string;
  notify: (n: NoticeInput) => void;
  onClose: () => void;
}) {
  const { api, t, userId } = props;
  const [state, setState] = useState<"ask" | "waiting" | "joined">("ask");
  const [error, setError] = useState<string | null>(null);
  const poll = useRef<{ timer: ReturnType<typeof setInterval>; giveUp: ReturnType<typeof setTimeout> } | null>(null);

  const stopPolling = () => {
    if (!poll.current) return;
    clearInterval(poll.current.timer);
    clearTimeout(poll.current.giveUp);
    poll.current = null;
  };
  useEffect(() => stopPolling, []);
  const close = () => {
    stopPolling();
    props.onClose();
  };
  useModalLayer(close);

  const join = async () => {
    stopPolling();
    try {
      const r = await api.cloud<{ url?: unknown }>(cloudPaths.communityJoin());
      if (typeof r?.url !== "string") throw new Error(t("cloud.err.network"));
      await api.invoke("open_discord_login", { url: r.url });
    } catch (e) {
      props.notify({ text: cloudErrorText(e, t), tone: "warn" });
      return;
    }
    setState("waiting");
    setError(null);
    const timer = setInterval(() => {
      api.cloud<Membership>(cloudPaths.community()).then(
        (m) => {
          if (!poll.current) return;
          if (typeof m?.join_error === "string" && m.join_error !== "") {
            stopPolling();
            setError(m.join_error);
            setState("ask");
          } else if (m?.member === true) {
            stopPolling();
            storeRecord(userId, { ...loadRecord(userId), member: true });
            setState("joined");
          }
        },
        () => {},
      );
    }, kJoinPollMs);
    const giveUp = setTimeout(() => {
      stopPolling();
      setState("ask");
    }, kJoinGiveUpMs);
    poll.current = { timer, giveUp };
  };

  const never = () => {
    storeRecord(userId, { ...loadRecord(userId), never: true });
    close();
  };

  return (
    <div className="backdrop" onMouseDown={close}>
      <div
        className="dialog community-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t("cjoin.title")}
        onMouseDown={(e) => e.stopPropagation()}
      >
        {state === "joined" ? (
          <>
            <h2>{t("cjoin.joinedTitle")}</h2>
            <p>{t("cjoin.joinedText")}</p>
            <div className="dialog-buttons">
              <button type="button" className="primary" onClick={close}>
                {t("cjoin.done")}
              </button>
            </div>
          </>
        ) : (
          <>
            <h2>{t("cjoin.title")}</h2>
            <p>{t("cjoin.text")}</p>
            <ul>
              <li>{t("cjoin.p1")}</li>
              <li>{t("cjoin.p2")}</li>
              <li>{t("cjoin.p3")}</li>
            </ul>
            {error ? (
              <p className="error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="dialog-buttons">
              <button type="button" onClick={never}>
                {t("cjoin.never")}
              </button>
              <button type="button" onClick={close}>
                {t("cjoin.later")}
              </button>
              <button type="button" className="primary" disabled={state === "waiting"} onClick={() => void join()}>
                {state === "waiting" ? (
                  <>
                    <span className="spinner" aria-hidden="true" /> {t("cjoin.waiting")}
                  </>
                ) : (
                  t("cjoin.join")
                )}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
