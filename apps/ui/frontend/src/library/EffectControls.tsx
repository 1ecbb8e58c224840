// The clip effects as one slider each, the reverse switch, the layer the
// effects go to when the sound has layers, and the editor's buttons for them.

import type { ReactNode } from "react";

import { useFrame } from "../frame/context";
import { type Effects, kEffectControls } from "./editorModel";

export function EffectControls(props: {
  effects: Effects;
  layers: number;
  layer: number | null;
  onLayer: (layer: number | null) => void;
  onChange: (effects: Effects) => void;
  onReset: () => void;
  children: ReactNode;
}) {
  const { t } = useFrame();
  const e = props.effects;
  return (
    <fieldset className="editor-effects">
      <legend>{t("ed.effects")}</legend>
      <p className="hint">{t("ed.effectsScope")}</p>
      <div className="fx-grid">
        {kEffectControls.map((c) => (
          <label key={c.key} className="fx">
            <span>{t(`ed.fx.${c.key}`)}</span>
            <input
              type="range"
              name={`fx-${c.key}`}
              aria-label={t(`ed.fx.${c.key}`)}
              min={c.min}
              max={c.max}
              step={c.step}
              value={e[c.key]}
              onChange={(ev) => props.onChange({ ...e, [c.key]: Number(ev.target.value) })}
            />
            <output>{e[c.key]}</output>
          </label>
        ))}
        <label className="fx fx-check">
          <input
            type="checkbox"
            name="fx-reverse"
            checked={e.reverse}
            onChange={(ev) => props.onChange({ ...e, reverse: ev.target.checked })}
          />
          {t("ed.fx.reverse")}
        </label>
      </div>
      <div className="editor-row">
        {props.layers > 0 ? (
          <select
            name="fx-layer"
            aria-label={t("ed.layers")}
            value={props.layer ?? ""}
            onChange={(ev) => props.onLayer(ev.target.value === "" ? null : Number(ev.target.value))}
          >
            <option value="">{t("ed.layers")}</option>
            {Array.from({ length: props.layers }, (_, i) => (
              <option key={i} value={i}>
                {t("ed.layer", { n: i + 1 })}
              </option>
            ))}
          </select>
        ) : null}
        <button type="button" onClick={props.onReset}>
          {t("ed.fxReset")}
        </button>
        {props.children}
      </div>
    </fieldset>
  );
}
