// The new-voice dialog and the voice check.

import { useEffect, useRef, useState } from "react";

import { type Api } from "../api";
import { useModalLayer } from "../frame/modal";
import type { Translate } from "../texts";
import { frequency, gateDepth, type Grade, noiseGrade, noteName, percent, snrGrade, speechGrade } from "./format";
import { Glyph } from "./Glyph";
import { kTints, kUserGlyphs, type Params } from "./model";

export function NewVoiceDialog(props: {
  t: Translate;
  initial: { name: string; tint: string; glyph: string };
  onCancel: () => void;
  onSave: (v: { name: string; tint: string; glyph: string }) => void;
}) {
  const { t } = props;
  const [name, setName] = useState(props.initial.name);
  const [tint, setTint] = useState(props.initial.tint);
  const [glyph, setGlyph] = useState(props.initial.glyph);
  useModalLayer(props.onCancel);
  const ok = name.trim() !== "";
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onCancel()}>
      <div className="dialog vnew" role="dialog" aria-modal="true" aria-label={t("voice.saveCopy")}>
        <h2>{t("voice.saveCopy")}</h2>
        <div className="vpad preview">
          <Glyph glyph={glyph} tint={tint} />
          <span className="vpad-name">{name.trim()}</span>
        </div>
        <label className="field">
          <span>{t("voice.name")}</span>
          <input autoFocus value={name} maxLength={40} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="vswatches" role="radiogroup" aria-label={t("voice.color")}>
          {kTints.map((c) => (
            <button
              key={c}
              type="button"
              role="radio"
              aria-checked={c === tint}
              aria-label={c}
              className={`vswatch tint-${c}`}
              onClick={() => setTint(c)}
            />
          ))}
        </div>
        <div className="vswatches" role="radiogroup" aria-label={t("voice.icon")}>
          {kUserGlyphs.map((g) => (
            <button
              key={g}
              type="button"
              role="radio"
              aria-checked={g === glyph}
              aria-label={g}
              className="vicon"
              onClick={() => setGlyph(g)}
            >
              <Glyph glyph={g} tint={tint} />
            </button>
          ))}
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onCancel}>
            {t("voice.cancel")}
          </button>
          <button
            type="button"
            className="primary"
            disabled={!ok}
            onClick={() => props.onSave({ name: name.trim().slice(0, 40), tint, glyph })}
          >
            {t("voice.save")}
          </button>
        </div>
      </div>
    </div>
  );
}

interface Analysis {
  noise_db: number;
  speech_db: number;
  snr_db: number;
  f0_hz: number;
  clipped: number;
  low_db: number;
  presence_db: number;
  sibilance_db: number;
}

interface Suggestion {
  clean: Params;
  gain_db: number;
  notes: string[];
}

interface CheckState {
  state: string;
  progress: number;
  level_db: number;
  analysis?: Analysis;
  suggestion?: Suggestion;
}

const kChangeFields = [
  "denoise",
  "preserve",
  "gate_depth",
  "low_cut_hz",
  "body",
  "warmth",
  "clarity",
  "deesser",
  "leveler",
] as const;

function fieldText(t: Translate, field: string, v: number): string {
  if (field === "low_cut_hz") return v <= 0 ? t("voice.off.short") : frequency(v);
  if (field === "gate_depth") return gateDepth(t, v);
  return percent(v);
}

const signed = (d: number) => `${d > 0 ? "+" : ""}${Math.round(d)} dB`;

export function CheckDialog(props: {
  api: Api;
  t: Translate;
  clean: Params;
  boostDb: number;
  onApply: (s: Suggestion) => void;
  onClose: () => void;
}) {
  const { api, t } = props;
  const [st, setSt] = useState<CheckState>({ state: "idle", progress: 0, level_db: -90 });
  const [started, setStarted] = useState<number | null>(null);
  const [now, setNow] = useState(0);
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;
  const close = () => {
    api.core.voiceAnalyze({ start: false }).catch(() => {});
    closeRef.current();
  };
  useModalLayer(close);

  useEffect(() => {
    api.core.voiceAnalyzeStatus<CheckState>().then(
      (r) => {
        if (r.state === "done") setSt(r);
      },
      () => {},
    );
  }, [api]);

  useEffect(() => {
    if (st.state !== "listening") return;
    const id = setInterval(() => {
      setNow(Date.now());
      api.core.voiceAnalyzeStatus<CheckState>().then(
        (r) => setSt((prev) => (prev.state === "listening" ? r : prev)),
        () => {},
      );
    }, 120);
    return () => clearInterval(id);
  }, [api, st.state]);

  const start = () => {
    setSt({ state: "listening", progress: 0, level_db: -90 });
    setStarted(Date.now());
    setNow(Date.now());
    api.core.voiceAnalyze({ start: true }).catch(() => setSt({ state: "idle", progress: 0, level_db: -90 }));
  };
  const listening = st.state === "listening";
  const progress = st.state === "done" ? 1 : listening ? st.progress : 0;
  const secs = listening ? Math.ceil(8 * (1 - st.progress)) : 8;
  const bubble = Math.min(1, Math.max(0, (st.level_db + 60) / 60));
  const noSignal = listening && st.progress === 0 && started !== null && now - started > 3000;
  const a = st.state === "done" ? st.analysis : undefined;
  const s = st.state === "done" ? st.suggestion : undefined;
  const row = (label: string, value: string, grade: Grade) => (
    <li className={`vgrade ${grade}`}>
      <span>{label}</span>
      <strong>{value}</strong>
    </li>
  );
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="dialog vcheck" role="dialog" aria-modal="true" aria-label={t("voice.check.title")}>
        <h2>{t("voice.check.title")}</h2>
        <p className="hint">{t("voice.check.intro")}</p>
        <blockquote className="vcheck-sentence">{t("voice.check.sentence")}</blockquote>
        <div className="vring" style={{ ["--p" as string]: String(progress) }}>
          <span className="vbubble" style={{ transform: `scale(${0.4 + 0.6 * bubble})` }} />
          <span className="vring-secs">{secs}</span>
        </div>
        {st.state === "failed" ? <p className="warn">{t("voice.check.failedRate")}</p> : null}
        {noSignal ? <p className="warn">{t("voice.check.noSignal")}</p> : null}
        {a && s ? (
          <div className="vresult">
            <ul className="vgrades">
              {row(t("voice.check.noise"), `${Math.round(a.noise_db)} dBFS`, noiseGrade(a.noise_db))}
              {row(t("voice.check.speech"), `${Math.round(a.speech_db)} dBFS`, speechGrade(a.speech_db, a.clipped))}
              {row(t("voice.check.snr"), `${Math.round(a.snr_db)} dB`, snrGrade(a.snr_db))}
              {row(
                t("voice.check.pitch"),
                a.f0_hz > 0 ? `${Math.round(a.f0_hz)} Hz \u00B7 ${noteName(a.f0_hz)}` : "\u2014",
                "ok",
              )}
            </ul>
            <h4>{t("voice.check.balance")}</h4>
            <ul className="vbalance">
              {(
                [
                  ["voice.check.low", a.low_db, 0],
                  ["voice.check.presence", a.presence_db, -6.5],
                  ["voice.check.sibilance", a.sibilance_db, -12.5],
                ] as const
              ).map(([key, v, centre]) => {
                const d = v - centre;
                return (
                  <li key={key}>
                    <span>{t(key)}</span>
                    <span className="vbar" style={{ ["--d" as string]: String(Math.min(1, Math.max(-1, d / 12))) }} />
                    <span>{signed(d)}</span>
                  </li>
                );
              })}
            </ul>
            <ul className="vnotes">
              {s.notes.map((n) => (
                <li key={n}>{t(`voice.an.${n}`)}</li>
              ))}
            </ul>
            <h4>{t("voice.check.changes")}</h4>
            <ul className="vchanges">
              {kChangeFields
                .filter(
                  (f) =>
                    typeof s.clean[f] === "number" &&
                    Math.abs((s.clean[f] as number) - ((props.clean[f] as number) ?? 0)) > 0.004,
                )
                .map((f) => (
                  <li key={f}>
                    <span>{t(`voice.k.${f === "low_cut_hz" ? "lowcut" : f === "gate_depth" ? "gateDepth" : f}`)}</span>
                    <s>{fieldText(t, f, (props.clean[f] as number) ?? 0)}</s>
                    <strong>{fieldText(t, f, s.clean[f] as number)}</strong>
                  </li>
                ))}
              {s.gain_db !== props.boostDb ? (
                <li>
                  <span>{t("voice.check.gain")}</span>
                  <s>{`+${props.boostDb} dB`}</s>
                  <strong>{`+${s.gain_db} dB`}</strong>
                </li>
              ) : null}
            </ul>
          </div>
        ) : null}
        <div className="dialog-buttons">
          <button type="button" onClick={close}>
            {t("voice.cancel")}
          </button>
          {st.state === "done" && s ? (
            <>
              <button type="button" onClick={start}>
                {t("voice.check.again")}
              </button>
              <button type="button" className="primary" onClick={() => props.onApply(s)}>
                {t("voice.check.apply")}
              </button>
            </>
          ) : (
            <button type="button" className="primary" disabled={listening} onClick={start}>
              {listening ? t("voice.check.listening") : t("voice.check.start")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
