// The add-from-link dialog: looks a link up through the core, shows what it
// holds, and downloads its sound into the library. For YouTube links the
// shell's sign-in cookies go with each call, when the user has signed in.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText, toRpcError } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import type { Category } from "../shared/categories";
import { durationText } from "../shared/format";
import {
  failureCode,
  isYouTube,
  type LinkInfo,
  type LinkProgress,
  progressShare,
  readInfo,
  readProgress,
} from "./model";

type YouTube = "in" | "out" | null;

export function AddFromLinkDialog(props: { categories: readonly Category[]; onClose: () => void }) {
  const { api, t, lang, notify } = useFrame();
  const [url, setUrl] = useState("");
  const [info, setInfo] = useState<LinkInfo | null>(null);
  const [name, setName] = useState("");
  const [category, setCategory] = useState<number | null>(null);
  const [busy, setBusy] = useState<"find" | "add" | null>(null);
  const [error, setError] = useState<{ text: string; needsLogin: boolean } | null>(null);
  const [progress, setProgress] = useState<LinkProgress | null>(null);
  // null: the shell has no YouTube sign-in to offer.
  const [youtube, setYoutube] = useState<YouTube>(null);
  const lastLookup = useRef<string | null>(null);
  const urlRef = useRef<HTMLInputElement>(null);

  useModalLayer(() => {
    if (busy !== "add") props.onClose();
  });
  useEffect(() => urlRef.current?.focus(), []);

  const askYoutube = useCallback(async (): Promise<YouTube> => {
    try {
      const on = await api.invoke<boolean>("youtube_status");
      const s: YouTube = on === true ? "in" : "out";
      setYoutube(s);
      return s;
    } catch {
      setYoutube(null);
      return null;
    }
  }, [api]);

  // The cookies of the YouTube sign-in, for that one call; none when the
  // export fails or nobody signed in.
  const cookies = useCallback(
    async (link: string): Promise<{ cookies_file?: string }> => {
      if (!isYouTube(link)) return {};
      try {
        const path = await api.invoke<string | null>("youtube_cookie_file");
        return typeof path === "string" && path !== "" ? { cookies_file: path } : {};
      } catch {
        return {};
      }
    },
    [api],
  );

  const find = useCallback(
    async (link: string) => {
      const target = link.trim();
      if (target === "") return;
      lastLookup.current = target;
      setBusy("find");
      setError(null);
      setInfo(null);
      setProgress(null);
      try {
        const r = readInfo(await api.core.linkInfo({ url: target, ...(await cookies(target)) }), target);
        setInfo(r);
        setName(r?.title ?? "");
      } catch (e) {
        const err = toRpcError(e);
        setError({ text: errorText(err), needsLogin: failureCode(err.data) === "needs_login" });
      } finally {
        setBusy(null);
      }
    },
    [api, cookies],
  );

  const live = useRef({ error, find });
  live.current = { error, find };
  useEffect(() => {
    void askYoutube();
    const login = api.onEvent("youtube-login", () => {
      void askYoutube().then((s) => {
        const { error: last, find: again } = live.current;
        if (s === "in" && last?.needsLogin && lastLookup.current) void again(lastLookup.current);
      });
    });
    const events = api.onCoreEvent((ev) => {
      if (ev.type !== "link_progress") return;
      const p = readProgress(ev);
      if (p) setProgress(p);
    });
    return () => {
      login.end();
      events.end();
    };
  }, [api, askYoutube]);

  const add = async () => {
    if (!info) return;
    setBusy("add");
    setError(null);
    setProgress(null);
    try {
      const sound = await api.core.linkDownload<{ name?: unknown }>({
        url: info.url,
        ...(name.trim() !== "" ? { name: name.trim() } : {}),
        ...(category !== null ? { category_id: category } : {}),
        ...(await cookies(info.url)),
      });
      notify({ text: t("link.added", { name: typeof sound?.name === "string" ? sound.name : name }), tone: "info" });
      props.onClose();
    } catch (e) {
      const err = toRpcError(e);
      setError({ text: errorText(err), needsLogin: failureCode(err.data) === "needs_login" });
      setBusy(null);
    }
  };

  const share = progressShare(progress);
  const meta = info
    ? [info.uploader, info.site, info.durationMs !== null ? durationText(info.durationMs, t, lang) : null].filter(
        (x): x is string => x !== null,
      )
    : [];

  return (
    <div
      className="set-scrim link-scrim"
      onMouseDown={(e) => e.target === e.currentTarget && busy !== "add" && props.onClose()}
    >
      <section className="link-dialog" role="dialog" aria-modal="true" aria-labelledby="link-title">
        <header className="link-head">
          <h2 id="link-title">{t("link.title")}</h2>
          <button type="button" className="link-close" disabled={busy === "add"} onClick={props.onClose}>
            {t("link.close")}
          </button>
        </header>
        <p className="muted">{t("link.lead")}</p>
        <form
          className="link-find"
          onSubmit={(e) => {
            e.preventDefault();
            void find(url);
          }}
        >
          <input
            ref={urlRef}
            type="url"
            className="link-url"
            aria-label={t("link.url")}
            placeholder={t("link.url")}
            value={url}
            disabled={busy !== null}
            onChange={(e) => setUrl(e.target.value)}
          />
          <button type="submit" data-link="find" disabled={busy !== null || url.trim() === ""}>
            {busy === "find" ? <span className="spinner" aria-hidden="true" /> : null}
            {t(busy === "find" ? "link.finding" : "link.find")}
          </button>
        </form>
        {youtube !== null ? (
          <div className={`link-yt${error?.needsLogin ? " ask" : ""}`} data-youtube={youtube}>
            <span className="link-yt-state">{t(youtube === "in" ? "link.yt.in" : "link.yt.out")}</span>
            <span className="muted link-yt-why">{t("link.yt.why")}</span>
            {youtube === "in" ? (
              <button
                type="button"
                className="small"
                data-link="yt-out"
                onClick={() =>
                  void api
                    .invoke("youtube_logout")
                    .then(askYoutube, (e: unknown) => setError({ text: errorText(e), needsLogin: false }))
                }
              >
                {t("link.yt.signOut")}
              </button>
            ) : (
              <button
                type="button"
                className={`small${error?.needsLogin ? " primary" : ""}`}
                data-link="yt-in"
                onClick={() =>
                  void api
                    .invoke("youtube_login")
                    .catch((e: unknown) => setError({ text: errorText(e), needsLogin: false }))
                }
              >
                {t("link.yt.signIn")}
              </button>
            )}
          </div>
        ) : null}
        {error ? (
          <p className="error-box link-error" role="alert">
            {error.text}
          </p>
        ) : null}
        {info ? (
          <div className="link-card">
            <strong className="link-card-title">{info.title ?? info.url}</strong>
            {meta.length > 0 ? <span className="muted">{meta.join(" · ")}</span> : null}
            <label className="link-field">
              <span>{t("link.name")}</span>
              <input
                type="text"
                value={name}
                disabled={busy !== null}
                maxLength={80}
                onChange={(e) => setName(e.target.value)}
              />
            </label>
            <label className="link-field">
              <span>{t("link.category")}</span>
              <select
                value={category ?? ""}
                disabled={busy !== null}
                onChange={(e) => setCategory(e.target.value === "" ? null : Number(e.target.value))}
              >
                <option value="">{t("link.noCategory")}</option>
                {props.categories.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.name}
                  </option>
                ))}
              </select>
            </label>
            {busy === "add" ? (
              <div className="link-progress" role="status">
                <div className={`link-bar${share === null ? " unknown" : ""}`}>
                  <span style={{ width: `${Math.round((share ?? 0) * 100)}%` }} />
                </div>
                {progress ? (
                  <span className="muted">
                    {t("link.progress", {
                      stage: t(`link.stage.${progress.stage}`),
                      pct: Math.round((share ?? 0) * 100),
                    })}
                  </span>
                ) : null}
              </div>
            ) : null}
            <div className="link-actions">
              <button
                type="button"
                className="primary"
                data-link="add"
                disabled={busy !== null}
                onClick={() => void add()}
              >
                {busy === "add" ? <span className="spinner" aria-hidden="true" /> : null}
                {t(busy === "add" ? "link.adding" : "link.add")}
              </button>
            </div>
          </div>
        ) : null}
      </section>
    </div>
  );
}
