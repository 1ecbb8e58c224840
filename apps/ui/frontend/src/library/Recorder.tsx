// The recorder in the library's header: the button (which shows a running
// recording's time, also one another window or the in-game menu started),
// and its dialog: what to record, the live level and time, saving with a
// name or throwing away, and saving the last seconds the look-back buffer
// keeps. The core's refusals show as it words them.

import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import type { Settings } from "../frame/settings";
import { Icon } from "../settings/icons";
import { RecordScopePicker } from "../settings/RecordScopePicker";
import { Dropdown } from "../widgets/Dropdown";
import { NewSoundName } from "./Dialogs";
import type { Sound } from "./model";
import "./recorder.css";

export interface RecordingStatus {
  recording: boolean;
  elapsed_ms: number;
  level: number;
  buffer_secs: number;
  buffered_ms: number;
  source: string;
  device: string | null;
  error: string | null;
  limit_ms: number;
  full: boolean;
}

export function readStatus(v: unknown): RecordingStatus | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  const str = (x: unknown) => (typeof x === "string" && x !== "" ? x : null);
  return {
    recording: o.recording === true,
    elapsed_ms: num(o.elapsed_ms),
    level: Math.max(0, Math.min(1, num(o.level))),
    buffer_secs: num(o.buffer_secs),
    buffered_ms: num(o.buffered_ms),
    source: typeof o.source === "string" ? o.source : "speaker",
    device: str(o.device),
    error: str(o.error),
    limit_ms: num(o.limit_ms) || 1_200_000,
    full: o.full === true,
  };
}

export function clockText(ms: number): string {
  const secs = Math.floor(Math.max(0, ms) / 1000);
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}

// The replay buffer's length as the settings keep it.
function grabSeconds(s: Settings | null): number {
  const v = s?.capture_buffer_secs;
  return typeof v === "number" && v > 0 ? Math.min(60, Math.floor(v)) : 0;
}

// How often the dialog reads the state while no recording runs (the core
// sends it by itself only while one does): the look-back buffer's fill and
// a stopped capture's error.
const kIdlePollMs = 1000;

function useRecording() {
  const { api } = useFrame();
  const [status, setStatus] = useState<RecordingStatus | null>(null);
  const read = useCallback(() => {
    api.core.recordState().then(
      (v) => setStatus(readStatus(v)),
      () => {},
    );
  }, [api]);
  useEffect(() => {
    read();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "record") {
        const next = readStatus(ev.record);
        if (next) setStatus(next);
      } else if (ev.type === "resync") read();
    });
    return () => sub.end();
  }, [api, read]);
  return { status, setStatus, read };
}

export function RecordButton(props: {
  // Where a new recording goes: the category the list shows, if any.
  category: { id: number; name: string } | null;
  onSaved: (s: Sound) => void;
}) {
  const { t } = useFrame();
  const rec = useRecording();
  const [open, setOpen] = useState(false);
  const on = rec.status?.recording === true;
  const label = on ? `${t("recd.recording")} ${clockText(rec.status!.elapsed_ms)}` : t("recd.open");
  return (
    <>
      <button
        type="button"
        data-open="recorder"
        className={on ? "icon-btn rec-open on" : "icon-btn rec-open"}
        aria-label={label}
        title={label}
        onClick={() => setOpen(true)}
      >
        {/* The time takes the icon's place: the Turkish header has no room for both. */}
        {on ? <span className="rec-clock">{clockText(rec.status!.elapsed_ms)}</span> : <Icon name="record" />}
      </button>
      {/* Out of the header, whose row rules (no wrapping) would reach it. */}
      {open
        ? createPortal(
            <RecorderDialog
              status={rec.status}
              adopt={rec.setStatus}
              read={rec.read}
              category={props.category}
              onSaved={props.onSaved}
              onClose={() => setOpen(false)}
            />,
            document.body,
          )
        : null}
    </>
  );
}

type Busy = "start" | "save" | "grab" | "discard" | null;

function RecorderDialog(props: {
  status: RecordingStatus | null;
  adopt: (s: RecordingStatus | null) => void;
  read: () => void;
  category: { id: number; name: string } | null;
  onSaved: (s: Sound) => void;
  onClose: () => void;
}) {
  const frame = useFrame();
  const { api, t, notify } = frame;
  const { status, adopt, read } = props;
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const [name, setName] = useState("");
  // The source's last save: a start waits for it, so the core records what
  // the dialog shows.
  const pendingSave = useRef<Promise<void>>(Promise.resolve());
  useModalLayer(props.onClose);
  const recording = status?.recording === true;
  const grab = grabSeconds(frame.settings);

  useEffect(() => {
    if (recording) return;
    read();
    const h = setInterval(read, kIdlePollMs);
    return () => clearInterval(h);
  }, [read, recording]);

  const s = frame.settings ?? {};
  const source = typeof s.record_source === "string" ? s.record_source : "speaker";
  const shownSource = source === "mic" || source === "both" ? source : "speaker";
  const store = (next: Settings) => {
    const p = frame.saveSettingsWait(next);
    pendingSave.current = p.catch(() => {});
  };

  const run = async (what: Exclude<Busy, null>, body: () => Promise<void>) => {
    setBusy(what);
    setError(null);
    try {
      await body();
    } catch (e) {
      setError(errorText(e));
      // A refused save may still have ended the recording: the core sends
      // no state then, so it is read.
      read();
    } finally {
      setBusy(null);
    }
  };
  const saved = (v: unknown) => {
    const sound = v as Sound;
    notify({ text: t("recd.saved", { name: sound.name }), tone: "info" });
    props.onSaved(sound);
    props.onClose();
  };
  const saveParams = (extra: Record<string, unknown>) => ({
    ...(name.trim() !== "" ? { name: name.trim() } : {}),
    ...(props.category ? { category_id: props.category.id } : {}),
    ...extra,
  });

  const start = () =>
    run("start", async () => {
      await pendingSave.current;
      adopt(readStatus(await api.core.recordStart()));
    });
  const save = () => run("save", async () => saved(await api.core.recordSave(saveParams({}))));
  const saveLast = () => run("grab", async () => saved(await api.core.recordSave(saveParams({ grab_secs: grab }))));
  const discard = () =>
    run("discard", async () => {
      adopt(readStatus(await api.core.recordCancel()));
      setName("");
    });

  const level = Math.round((status?.level ?? 0) * 100);
  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <div
        className="dialog recorder"
        role="dialog"
        aria-modal="true"
        aria-labelledby="recorder-title"
        data-recording={recording}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          // Escape goes on to the modal stack; every other key stays in the dialog.
          if (e.key !== "Escape") e.stopPropagation();
        }}
      >
        <h2 id="recorder-title">{t("recd.title")}</h2>
        {/* A recording keeps the source it started with. */}
        <fieldset className="rec-source" disabled={recording || busy !== null}>
          <legend className="rec-label">{t("recd.source")}</legend>
          <Dropdown
            label={t("recd.source")}
            value={shownSource}
            onChange={(v) => v !== shownSource && store({ ...s, record_source: v })}
            options={(["speaker", "mic", "both"] as const).map((v) => ({
              value: v,
              label: t(`rec.source.${v}`),
              hint: t(`set.recSource.${v}Hint`),
            }))}
          />
          {shownSource === "speaker" ? (
            <RecordScopePicker settings={s} onSettings={store} disabled={recording || busy !== null} />
          ) : null}
        </fieldset>
        <div className="rec-live" aria-live="off">
          <span className="rec-label">{t("recd.level")}</span>
          <span
            className="rec-meter"
            role="meter"
            aria-label={t("recd.level")}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={level}
          >
            <span className="rec-meter-fill" style={{ width: `${level}%` }} />
          </span>
          <span className="rec-label">{t("recd.elapsed")}</span>
          <span className="rec-time" data-ms={status?.elapsed_ms ?? 0}>
            {clockText(status?.elapsed_ms ?? 0)} / {clockText(status?.limit_ms ?? 1_200_000)}
          </span>
        </div>
        {status?.device ? <small className="hint rec-device">{t("recd.from", { name: status.device })}</small> : null}
        {status?.full ? <p className="rec-full">{t("recd.full")}</p> : null}
        {status?.error && !recording ? (
          <p className="error-box rec-error" role="alert">
            {status.error}
          </p>
        ) : null}
        {error ? (
          <p className="error-box rec-refused" role="alert">
            {error}
          </p>
        ) : null}
        <NewSoundName
          className="rec-name"
          t={t}
          label={t("recd.name")}
          placeholder={t("recd.namePlaceholder")}
          value={name}
          onChange={setName}
          category={props.category}
          onEnter={recording && busy === null ? () => void save() : undefined}
        />
        <div className="rec-grab">
          {grab > 0 ? (
            <>
              <button type="button" className="rec-grab-btn" disabled={busy !== null} onClick={() => void saveLast()}>
                {t("recd.grab", { n: grab })}
              </button>
              <small className="hint">
                {t("recd.buffered", { secs: Math.floor((status?.buffered_ms ?? 0) / 1000) })}
              </small>
            </>
          ) : (
            <>
              <small className="hint">{t("recd.grabOff")}</small>
              <button
                type="button"
                className="link"
                onClick={() => {
                  props.onClose();
                  frame.openSettings("record");
                }}
              >
                {t("recd.grabSettings")}
              </button>
            </>
          )}
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            {t("recd.close")}
          </button>
          {recording ? (
            <>
              <button type="button" className="danger" disabled={busy !== null} onClick={() => void discard()}>
                {t("recd.discard")}
              </button>
              <button type="button" className="primary" disabled={busy !== null} onClick={() => void save()}>
                {t("recd.save")}
              </button>
            </>
          ) : (
            <button type="button" className="primary rec-start" disabled={busy !== null} onClick={() => void start()}>
              {t("recd.start")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
