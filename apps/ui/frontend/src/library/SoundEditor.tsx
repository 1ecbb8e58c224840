// The sound editor: the waveform with a selection to keep or cut, the clip
// effects as controls, undo and redo, the sound's layers and an export to
// another format. The core does every edit and guards it; a refusal (the
// sound edited elsewhere, a backup merge running, nothing to undo) shows
// here as the core words it. Closing ends the core's edit session.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../api";
import type { ProtocolRequest } from "../api/protocol.gen";
import { useFrame } from "../frame/context";
import { Modal, RequestLines } from "./Dialogs";
import {
  afterApply,
  afterNothingToMove,
  afterTrim,
  afterUndoRedo,
  clampSelection,
  clock,
  type EditorState,
  isNeutral,
  keepRanges,
  kNeutralEffects,
  openState,
  type SaveMode,
  kSaveModes,
} from "./editorModel";
import { EffectControls } from "./EffectControls";
import { ExportRow, LayerList } from "./EditorParts";
import type { Sound } from "./model";
import { Waveform } from "./Waveform";
import "./editor.css";

// Enough buckets for a wide window; the drawing folds them to its width.
const kBuckets = 1200;

export interface EditReply {
  id: number;
  name: string;
  duration_ms: number;
}

export function SoundEditor(props: { sound: Sound; onClose: () => void }) {
  const { api, t } = useFrame();
  const sound = props.sound;
  const id = sound.id;
  const [state, setState] = useState<EditorState>(() => openState(sound.duration_ms));
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const [peaksRev, setPeaksRev] = useState(0);
  const [mode, setMode] = useState<SaveMode>("overwrite");
  const [newName, setNewName] = useState("");
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  // What the last edit did, said inside the editor: the window's notices
  // would sit over its buttons.
  const [said, setSaid] = useState<string | null>(null);
  const say = useCallback((text: string) => setSaid(text), []);
  const [layerCount, setLayerCount] = useState(0);
  const [fxLayer, setFxLayer] = useState<number | null>(null);
  const dialogRef = useRef<HTMLDivElement>(null);

  // The dialog itself takes the focus: Escape closes it, and the view stays
  // at the top (a focused button below would scroll the waveform away).
  useEffect(() => dialogRef.current?.focus(), []);

  useEffect(() => {
    let live = true;
    api.core.soundsPeaks<{ duration_ms: number | null; peaks: number[] }>({ id, buckets: kBuckets }).then(
      (r) => {
        if (!live) return;
        setPeaks(r.peaks);
        if (typeof r.duration_ms === "number") setState((s) => ({ ...s, durationMs: r.duration_ms! }));
      },
      (e: unknown) => live && setRefusal(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [api, id, peaksRev]);

  // The core's session ends when the editor goes, closed or not (its sound
  // gone from the list, the screen left); the answer changes nothing here.
  useEffect(() => () => void api.core.soundsEditEnd({ id }).catch(() => {}), [api, id]);
  const close = props.onClose;

  // One request at a time: a request asked for while another runs (a layer's
  // gain set while its mute is still being mixed) waits for it, since the
  // core refuses a second edit of the sound while one runs. A refusal stays
  // shown until the next try.
  const last = useRef<Promise<void>>(Promise.resolve());
  const run = useCallback(
    <T,>(method: string, params: unknown, done: (r: T) => void, refused?: (text: string) => void) => {
      const next = last.current.then(async () => {
        setBusy(true);
        setRefusal(null);
        setSaid(null);
        try {
          done((await api.core.request({ method, params } as ProtocolRequest)) as T);
        } catch (e) {
          const text = errorText(e);
          setRefusal(text);
          refused?.(text);
        } finally {
          setBusy(false);
        }
      });
      last.current = next;
      return next;
    },
    [api],
  );

  const rewritten = () => setPeaksRev((r) => r + 1);
  const sel = state.selection;
  const nameParam = mode === "new_sound" && newName.trim() !== "" ? { name: newName.trim() } : {};

  const trim = (cut: boolean) => {
    if (!sel) return;
    const keep = keepRanges(sel, state.durationMs, cut);
    if (keep.length === 0) {
      setRefusal(t("ed.cutAll"));
      return;
    }
    void run<EditReply>("sounds.trim", { id, keep, mode, ...nameParam }, (r) => {
      if (mode === "new_sound") {
        say(t("ed.newSound", { name: r.name }));
        return;
      }
      setState((s) => afterTrim(s, r.duration_ms));
      rewritten();
      say(t("ed.trimmed"));
    });
  };

  const fxParams = () => ({
    id,
    effects: state.effects,
    ...(sel ? { range: [sel.start, sel.end] } : {}),
    ...(fxLayer !== null ? { layer: fxLayer } : {}),
  });

  const apply = () =>
    void run<EditReply>("sounds.apply_effects", { ...fxParams(), mode, ...nameParam }, (r) => {
      setState((s) => afterApply(s, mode, layerCount > 0));
      if (mode === "new_sound") {
        say(t("ed.newSound", { name: r.name }));
        return;
      }
      setState((s) => ({ ...s, durationMs: r.duration_ms, selection: null }));
      rewritten();
      say(t("ed.applied"));
    });

  const move = (redo: boolean) =>
    void run<{ undo: number; redo: number; sound: EditReply }>(
      redo ? "sounds.edit_redo" : "sounds.edit_undo",
      { id },
      (r) => {
        setState((s) => afterUndoRedo(s, r));
        rewritten();
        say(t(redo ? "ed.redone" : "ed.undone"));
      },
      // Nothing left to move: the session this window counted is gone.
      () => setState((s) => afterNothingToMove(s)),
    );

  const secs = (ms: number) => (ms / 1000).toFixed(1);
  const typed = (which: "start" | "end", text: string) => {
    const v = Math.round(Number(text) * 1000);
    if (!Number.isFinite(v)) return;
    const base = sel ?? { start: 0, end: state.durationMs };
    setState((s) => ({ ...s, selection: clampSelection({ ...base, [which]: v }, s.durationMs) }));
  };

  return (
    <Modal
      className="sound-editor"
      labelledBy="editor-title"
      onClose={close}
      backdropClass="editor-backdrop"
      dialogRef={dialogRef}
      busy={busy}
    >
      <h2 id="editor-title">{t("ed.title", { name: sound.name })}</h2>
      <Waveform
        peaks={peaks}
        durationMs={state.durationMs}
        selection={sel}
        label={peaks ? t("ed.wave") : t("ed.loading")}
        onSelect={(s) => setState((st) => ({ ...st, selection: s }))}
      />
      <div className="editor-times">
        <span className="hint editor-length">{clock(state.durationMs)}</span>
        <label>
          {t("ed.selStart")}
          <input
            type="number"
            name="sel-start"
            aria-label={t("ed.selStart")}
            min={0}
            step={0.1}
            value={sel ? secs(sel.start) : ""}
            onChange={(e) => typed("start", e.target.value)}
          />
        </label>
        <label>
          {t("ed.selEnd")}
          <input
            type="number"
            name="sel-end"
            aria-label={t("ed.selEnd")}
            min={0}
            step={0.1}
            value={sel ? secs(sel.end) : ""}
            onChange={(e) => typed("end", e.target.value)}
          />
        </label>
        {sel ? null : <span className="hint">{t("ed.noSelection")}</span>}
      </div>
      <div className="editor-row">
        <button
          type="button"
          disabled={!sel || busy}
          onClick={() => sel && void run("sounds.preview_trim", { id, keep: [[sel.start, sel.end]] }, () => {})}
        >
          {t("ed.playSel")}
        </button>
        <button type="button" disabled={!sel || busy} onClick={() => trim(false)}>
          {t("ed.keepSel")}
        </button>
        <button type="button" disabled={!sel || busy} onClick={() => trim(true)}>
          {t("ed.cutSel")}
        </button>
        <span className="editor-gap" />
        <button type="button" disabled={busy || state.undo === 0} onClick={() => move(false)}>
          {t("ed.undo")}
        </button>
        <button type="button" disabled={busy || state.redo === 0} onClick={() => move(true)}>
          {t("ed.redo")}
        </button>
      </div>
      <div className="editor-row">
        <label>
          {t("ed.saveMode")}
          <select
            name="save-mode"
            aria-label={t("ed.saveMode")}
            value={mode}
            onChange={(e) => setMode(e.target.value as SaveMode)}
          >
            {kSaveModes.map((m) => (
              <option key={m} value={m}>
                {t(`ed.mode.${m}`)}
              </option>
            ))}
          </select>
        </label>
        {mode === "new_sound" ? (
          <input
            type="text"
            name="new-name"
            aria-label={t("ed.newName")}
            placeholder={t("ed.newName")}
            value={newName}
            onChange={(e) => setNewName(e.target.value)}
          />
        ) : null}
      </div>
      <EffectControls
        effects={state.effects}
        layers={layerCount}
        layer={fxLayer}
        onLayer={setFxLayer}
        onChange={(effects) => setState((s) => ({ ...s, effects }))}
        onReset={() => setState((s) => ({ ...s, effects: { ...kNeutralEffects } }))}
      >
        <button type="button" disabled={busy} onClick={() => void run("sounds.preview_effects", fxParams(), () => {})}>
          {t("ed.fxPreview")}
        </button>
        <button type="button" className="primary" disabled={busy || isNeutral(state.effects)} onClick={apply}>
          {t("ed.fxApply")}
        </button>
      </EffectControls>
      <LayerList id={id} rev={peaksRev} busy={busy} run={run} say={say} onCount={setLayerCount} onMixed={rewritten} />
      <ExportRow sound={sound} busy={busy} run={run} say={say} />
      <RequestLines said={said} refusal={refusal} />
      <div className="dialog-buttons">
        {busy ? <span className="hint">{t("ed.working")}</span> : null}
        <button type="button" onClick={close}>
          {t("ed.close")}
        </button>
      </div>
    </Modal>
  );
}
