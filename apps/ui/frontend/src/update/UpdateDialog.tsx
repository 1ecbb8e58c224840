// The update dialog: offers the newer version the core found, downloads it
// through the core and has it installed. Mounted for the life of the main
// window; the version put off with "Later" is remembered in memory only.

import { useCallback, useEffect, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import { useReducedMotion } from "../frame/motion";
import {
  isBusy,
  kUpdateSegments,
  litSegments,
  progress,
  releaseNotes,
  shouldShow,
  statusLine,
  type UpdateStatus,
} from "./model";

export function UpdateDialog(props: { online: UpdateStatus | null; hidden?: boolean }) {
  const { api, t, lang } = useFrame();
  const reduced = useReducedMotion();
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [asked, setAsked] = useState(false);
  const [localError, setLocalError] = useState<string | null>(null);
  const s = props.online;
  const u = s?.update ?? { phase: "idle" as const, received: 0, total: null, reason: null };
  const busy = isBusy(u, asked);
  const shown = shouldShow(s, dismissed) && props.hidden !== true;

  // An install asked for goes ahead as soon as the download is ready.
  useEffect(() => {
    if (!asked || u.phase !== "ready") return;
    setAsked(false);
    api.core.updateInstall().catch((e: unknown) => setLocalError(errorText(e)));
  }, [api, asked, u.phase]);

  const later = useCallback(() => {
    if (!busy && s?.latest) setDismissed(s.latest.version);
  }, [busy, s]);
  useModalLayer(later, shown);

  if (!shown || !s?.latest) return null;
  const release = s.latest;
  const press = () => {
    setLocalError(null);
    setAsked(true);
    if (u.phase === "ready") return;
    api.core.updateDownload().catch((e: unknown) => {
      setAsked(false);
      setLocalError(errorText(e));
    });
  };
  const p = progress(u);
  const lit = litSegments(p);
  const line = statusLine(t, lang, u, asked, release);
  const error = u.phase === "failed" && u.reason ? u.reason : localError;
  const notes = releaseNotes(release, lang);

  return (
    <div className="set-scrim upd-scrim">
      <section
        className={`upd-dialog${reduced ? " still" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby="upd-title"
        data-phase={u.phase}
      >
        <div className="upd-versions">
          <span className="upd-current">{s.current ?? "?"}</span>
          <span className="upd-arrow" aria-hidden="true">
            →
          </span>
          <strong className="upd-latest">{release.version}</strong>
        </div>
        <h2 id="upd-title">{t("upd.title")}</h2>
        <p className="upd-body">{t("upd.body")}</p>
        {notes ? <p className="upd-notes">{notes}</p> : null}
        <div className={`upd-segs${busy || p > 0 ? " active" : ""}`} aria-hidden="true">
          {Array.from({ length: kUpdateSegments }, (_, i) => (
            <span key={i} className={`upd-seg${i < lit ? " on" : ""}`} />
          ))}
        </div>
        <p className="upd-status muted" role="status">
          {line}
        </p>
        {error ? (
          <p className="error-box upd-error" role="alert">
            {t("upd.failed", { error })}
          </p>
        ) : null}
        <div className="upd-actions">
          <button type="button" className="quiet" data-upd="later" disabled={busy} onClick={later}>
            {t("upd.later")}
          </button>
          <button type="button" className="primary" data-upd="install" disabled={busy} onClick={press}>
            {busy ? <span className="spinner" aria-hidden="true" /> : null}
            {t(error ? "upd.retry" : "upd.install")}
          </button>
        </div>
      </section>
    </div>
  );
}
