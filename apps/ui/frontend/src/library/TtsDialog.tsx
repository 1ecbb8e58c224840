// A sound made from a text: the text, one of the installed voices and a
// speed; listening first on the speakers, then adding it to the library.
// The core's refusals show as it words them.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import { Icon } from "../settings/icons";
import { NewSoundName } from "./Dialogs";
import type { Sound } from "./model";
import "./recorder.css";

export interface TtsVoice {
  id: string;
  lang: string;
  name: string;
}

export function readVoices(v: unknown): TtsVoice[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((x): x is Record<string, unknown> => typeof x === "object" && x !== null && typeof x.id === "string")
    .map((x) => ({ id: x.id as string, lang: String(x.lang ?? ""), name: String(x.name ?? x.id) }));
}

// The core reads at most this many characters.
export const kTtsMaxChars = 1000;

export function TtsButton(props: { category: { id: number; name: string } | null; onSaved: (s: Sound) => void }) {
  const { t } = useFrame();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        data-open="tts"
        className="icon-btn"
        aria-label={t("tts.open")}
        title={t("tts.open")}
        onClick={() => setOpen(true)}
      >
        <Icon name="stt" />
      </button>
      {/* Out of the header, whose row rules (no wrapping) would reach it. */}
      {open
        ? createPortal(
            <TtsDialog category={props.category} onSaved={props.onSaved} onClose={() => setOpen(false)} />,
            document.body,
          )
        : null}
    </>
  );
}

function TtsDialog(props: {
  category: { id: number; name: string } | null;
  onSaved: (s: Sound) => void;
  onClose: () => void;
}) {
  const { api, t, notify } = useFrame();
  const [voices, setVoices] = useState<TtsVoice[] | null>(null);
  const [text, setText] = useState("");
  const [voice, setVoice] = useState("");
  const [rate, setRate] = useState(1);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState<"preview" | "create" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const textRef = useRef<HTMLTextAreaElement>(null);
  useModalLayer(props.onClose);

  useEffect(() => {
    textRef.current?.focus();
    let live = true;
    api.core.ttsVoices().then(
      (v) => live && setVoices(readVoices(v)),
      (e: unknown) => {
        if (!live) return;
        setVoices([]);
        setError(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [api]);

  const params = () => ({
    text,
    rate,
    ...(voice !== "" ? { voice } : {}),
    ...(name.trim() !== "" ? { name: name.trim() } : {}),
    ...(props.category ? { category_id: props.category.id } : {}),
  });
  const run = async (what: "preview" | "create", body: () => Promise<void>) => {
    setBusy(what);
    setError(null);
    try {
      await body();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };
  const preview = () =>
    run("preview", async () => {
      await api.core.ttsPreview(params());
    });
  const create = () =>
    run("create", async () => {
      const sound = (await api.core.ttsCreate(params())) as Sound;
      notify({ text: t("tts.added", { name: sound.name }), tone: "info" });
      props.onSaved(sound);
      props.onClose();
    });

  // Only an untouched box stops the buttons: a text of spaces gets the
  // core's own answer.
  const blocked = busy !== null || text === "";
  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <div
        className="dialog tts"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tts-title"
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          // Escape goes on to the modal stack; every other key stays in the dialog.
          if (e.key !== "Escape") e.stopPropagation();
        }}
      >
        <h2 id="tts-title">{t("tts.title")}</h2>
        <label className="field">
          <span className="field-label">{t("tts.text")}</span>
          <textarea
            ref={textRef}
            name="text"
            maxLength={kTtsMaxChars}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <small className="hint tts-count">{t("tts.count", { n: Array.from(text).length, max: kTtsMaxChars })}</small>
        </label>
        <label className="field">
          <span className="field-label">{t("tts.voice")}</span>
          {voices !== null && voices.length === 0 ? (
            <span className="hint">{t("tts.noVoices")}</span>
          ) : (
            <select name="voice" value={voice} disabled={voices === null} onChange={(e) => setVoice(e.target.value)}>
              <option value="">{t("tts.voiceDefault")}</option>
              {(voices ?? []).map((v) => (
                <option key={v.id} value={v.id}>
                  {v.lang ? `${v.name} (${v.lang})` : v.name}
                </option>
              ))}
            </select>
          )}
        </label>
        <label className="field">
          <span className="field-label">{t("tts.rate")}</span>
          <span className="tts-rate">
            <input
              type="range"
              name="rate"
              min={0.5}
              max={2}
              step={0.1}
              value={rate}
              onChange={(e) => setRate(Number(e.target.value))}
            />
            <output>{rate.toFixed(1)}×</output>
          </span>
        </label>
        <NewSoundName
          className="tts-name"
          t={t}
          label={t("tts.name")}
          placeholder={t("tts.namePlaceholder")}
          value={name}
          onChange={setName}
          category={props.category}
        />
        {error ? (
          <p className="error-box tts-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            {t("tts.close")}
          </button>
          <button type="button" disabled={blocked} onClick={() => void preview()}>
            {t("tts.preview")}
          </button>
          <button type="button" className="primary" disabled={blocked} onClick={() => void create()}>
            {t("tts.create")}
          </button>
        </div>
      </div>
    </div>
  );
}
