// The words heard in a sound, in its details dialog: read from the core
// whenever the list says the sound's transcript changed, and made again on
// request. The core's refusals show as it words them.

import { useEffect, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import type { Sound } from "./model";

export interface Transcript {
  lang: string | null;
  state: string | null;
  text: string | null;
  segments: [number, string][];
}

export function readTranscript(v: unknown): Transcript {
  const o = typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
  const str = (x: unknown) => (typeof x === "string" ? x : null);
  const segments = Array.isArray(o.segments)
    ? o.segments.filter(
        (s): s is [number, string] => Array.isArray(s) && typeof s[0] === "number" && typeof s[1] === "string",
      )
    : [];
  return { lang: str(o.lang), state: str(o.state), text: str(o.text), segments };
}

function clock(ms: number): string {
  const secs = Math.floor(Math.max(0, ms) / 1000);
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}

const kStateText: Readonly<Record<string, string>> = {
  queued: "tr.queued",
  running: "tr.running",
  empty: "tr.empty",
  error: "tr.error",
};

export function TranscriptSection(props: { sound: Sound }) {
  const { api, t } = useFrame();
  const s = props.sound;
  const [got, setGot] = useState<Transcript | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);

  // The list's row carries the state and text: a change there (a run that
  // ended, another window's redo) reads the whole record again.
  useEffect(() => {
    let live = true;
    api.core.transcribeGet({ id: s.id }).then(
      (v) => live && setGot(readTranscript(v)),
      (e: unknown) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [api, s.id, s.transcript, s.transcript_state]);

  const redo = () => {
    setError(null);
    setAsking(true);
    api.core
      .transcribeRedo({ id: s.id })
      .catch((e: unknown) => setError(errorText(e)))
      .finally(() => setAsking(false));
  };

  const state = s.transcript_state ?? got?.state ?? null;
  const running = state === "running" || state === "queued";
  const hasText = got !== null && got.text !== null && got.text.trim() !== "";
  let note: string | null = null;
  if (got === null && error === null) note = t("tr.loading");
  else if (state !== null && kStateText[state]) note = t(kStateText[state]!);
  else if (got !== null && !hasText) note = t("tr.none");

  return (
    <section className="transcript" aria-labelledby="transcript-title" data-state={state ?? "none"}>
      <h3 id="transcript-title">{t("tr.title")}</h3>
      {note ? <p className="hint transcript-note">{note}</p> : null}
      {hasText ? (
        <div className="transcript-text" tabIndex={0}>
          {got!.segments.length > 0 ? (
            got!.segments.map(([ms, text], i) => (
              <p key={i}>
                <span className="transcript-at">{clock(ms)}</span> {text.trim()}
              </p>
            ))
          ) : (
            <p>{got!.text}</p>
          )}
        </div>
      ) : null}
      {hasText && got!.lang ? <small className="hint">{t("tr.lang", { lang: got!.lang })}</small> : null}
      {error ? (
        <p className="error-box" role="alert">
          {error}
        </p>
      ) : null}
      <button type="button" className="transcript-redo" disabled={asking || running} onClick={redo}>
        {t(hasText || state === "empty" || state === "error" ? "tr.redo" : "tr.make")}
      </button>
    </section>
  );
}
