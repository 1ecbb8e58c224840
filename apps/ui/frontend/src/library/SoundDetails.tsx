// A sound's own playback settings: volume, where it plays, loop. Each change
// goes to the core at once ("sounds.update"); the dialog shows the sound as
// the library holds it, so a refused value springs back. Below them, the
// words heard in it.

import { useEffect, useRef, useState } from "react";

import { useModalLayer } from "../frame/modal";
import type { Translate } from "../texts";
import { kTargets } from "./BulkBar";
import { Modal } from "./Dialogs";
import type { Sound, SoundTarget } from "./model";
import { TranscriptSection } from "./TranscriptSection";

export function SoundDetails(props: {
  sound: Sound;
  t: Translate;
  update: (fields: { volume?: number; target?: SoundTarget | null; looped?: boolean }) => void;
  onEdit: () => void;
  onClose: () => void;
}) {
  const { sound: s, t } = props;
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => close.current?.focus(), []);
  // Also when the focus left the dialog (a button it was on went disabled).
  useModalLayer(props.onClose);
  // The slider moves freely and is sent on release.
  const [volume, setVolume] = useState<number | null>(null);
  const shown = volume ?? Math.round((s.volume ?? 1) * 100);
  const commit = () => {
    if (volume !== null) props.update({ volume: volume / 100 });
    setVolume(null);
  };
  return (
    <Modal className="sound-details" labelledBy="details-title" onClose={props.onClose}>
      <h2 id="details-title">{t("lib.detailsTitle", { name: s.name })}</h2>
      <label className="details-row">
        {t("lib.volume")}
        <input
          type="range"
          name="volume"
          min={0}
          max={400}
          step={5}
          value={shown}
          onChange={(e) => setVolume(Number(e.target.value))}
          onMouseUp={commit}
          onKeyUp={commit}
          onBlur={commit}
        />
        <output>{shown}%</output>
      </label>
      <label className="details-row">
        {t("lib.target")}
        <select
          name="target"
          value={s.target ?? "default"}
          onChange={(e) => {
            const v = e.target.value as SoundTarget | "default";
            props.update({ target: v === "default" ? null : v });
          }}
        >
          {kTargets.map((k) => (
            <option key={k} value={k}>
              {t(`lib.target.${k}`)}
            </option>
          ))}
        </select>
      </label>
      <label className="details-row">
        <input
          type="checkbox"
          name="looped"
          checked={s.looped === true}
          onChange={(e) => props.update({ looped: e.target.checked })}
        />
        {t("lib.loop")}
      </label>
      <TranscriptSection sound={s} />
      <div className="dialog-buttons">
        {s.missing ? null : (
          <button type="button" onClick={props.onEdit}>
            {t("lib.edit")}
          </button>
        )}
        <button type="button" ref={close} onClick={props.onClose}>
          {t("lib.close")}
        </button>
      </div>
    </Modal>
  );
}
