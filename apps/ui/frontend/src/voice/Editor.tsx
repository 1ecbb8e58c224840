// The editor of the selected voice: the natural card, the AI editor, and the
// rack of modules of a preset or an own voice.

import { useState } from "react";

import type { Api } from "../api";
import type { Translate } from "../texts";
import { HotkeyField } from "../widgets/HotkeyField";
import { Toggle } from "../widgets/Toggle";
import { aiSemis, eqFreq, eqValue, percent } from "./format";
import { Glyph } from "./Glyph";
import { Knob } from "./Knob";
import { kEffectKnobs, type KnobDef, kModules, moduleActive, num } from "./knobs";
import type { AiVoice, Params, VoiceItem } from "./model";

export function KnobFor(props: {
  def: KnobDef;
  params: Params;
  t: Translate;
  label?: string;
  disabled?: boolean;
  onChange: (field: string, v: number) => void;
}) {
  const { def, params, t } = props;
  const dim = def.dimWhenZero ? num(params[def.dimWhenZero]) === 0 : false;
  return (
    <Knob
      {...def}
      label={props.label ?? t(def.label)}
      value={num(params[def.field], def.offable ? 0 : def.min)}
      display={(v) => def.display(t, v)}
      offLabel={def.offLabel ? t(def.offLabel) : undefined}
      dimmed={dim}
      disabled={props.disabled}
      onChange={(v) => props.onChange(def.field, v)}
    />
  );
}

export function EqSliders(props: {
  values: readonly number[];
  freqs: readonly number[];
  label: string;
  onChange: (eq: number[]) => void;
}) {
  return (
    <div className="veq" role="group" aria-label={props.label}>
      {props.freqs.map((f, i) => {
        const v = props.values[i] ?? 0;
        return (
          <label key={f} className="veq-band">
            <span className="veq-val">{eqValue(v)}</span>
            <span className="veq-slot">
              <input
                type="range"
                min={-12}
                max={12}
                step={0.5}
                value={v}
                aria-label={eqFreq(f)}
                aria-orientation="vertical"
                onChange={(e) => {
                  const next = [...props.values];
                  while (next.length < 5) next.push(0);
                  next[i] = Number(e.target.value);
                  props.onChange(next);
                }}
                onDoubleClick={() => {
                  const next = [...props.values];
                  while (next.length < 5) next.push(0);
                  next[i] = 0;
                  props.onChange(next);
                }}
              />
            </span>
            <span className="veq-freq">{eqFreq(f)}</span>
          </label>
        );
      })}
    </div>
  );
}

export function NaturalCard(props: { t: Translate }) {
  const { t } = props;
  return (
    <section className="veditor vnatural">
      <Glyph glyph="natural" tint="slate" size="l" />
      <h3>{t("voice.natural")}</h3>
      <p className="hint">{t("voice.naturalHint")}</p>
    </section>
  );
}

export function AiEditor(props: {
  api: Api;
  t: Translate;
  item: VoiceItem;
  voice: AiVoice;
  values: Params;
  inUse: boolean;
  aiState: string;
  aiClean: boolean;
  hotkey: string | null;
  onValues: (p: Params) => void;
  onAiClean: (on: boolean) => void;
  onHotkey: (hk: string | null) => void;
}) {
  const { t, values } = props;
  const auto = values.pitch === null || values.pitch === undefined;
  const f0 = props.voice.f0;
  const line = [
    props.voice.gender === "f" ? t("voice.ai.female") : props.voice.gender === "m" ? t("voice.ai.male") : null,
    f0 > 0 ? t("voice.ai.target", { hz: Math.round(f0) }) : null,
  ]
    .filter((x): x is string => x !== null)
    .join(" \u00B7 ");
  const set = (field: string, v: unknown) => props.onValues({ ...values, [field]: v });
  return (
    <section className="veditor">
      <header className="veditor-head">
        <Glyph glyph={props.item.glyph} tint={props.item.tint} size="l" />
        <div>
          <h3>{props.item.name}</h3>
          {line ? <p className="hint">{line}</p> : null}
        </div>
        {props.inUse ? <span className="vchip">{t("voice.inUse")}</span> : null}
      </header>
      <Toggle
        label={t("voice.ai.pitchAuto")}
        hint={t("voice.ai.pitchAutoHint")}
        checked={auto}
        onChange={(on) => set("pitch", on ? null : 0)}
      />
      <div className="vknobs">
        <Knob
          label={t("voice.ai.pitch")}
          min={-24}
          max={24}
          step={0.5}
          reset={0}
          centred
          dimmed={auto}
          value={auto ? 0 : num(values.pitch)}
          display={(v) => (auto ? t("voice.ai.pitchAuto") : aiSemis(t, v))}
          onChange={(v) => set("pitch", v)}
        />
        <Knob
          label={t("voice.ai.formant")}
          min={-2}
          max={2}
          step={0.5}
          reset={0}
          centred
          value={num(values.formant)}
          display={(v) => aiSemis(t, v)}
          onChange={(v) => set("formant", v)}
        />
        <Knob
          label={t("voice.ai.expr")}
          min={0.5}
          max={2}
          step={0.05}
          reset={1}
          value={num(values.expressiveness, 1)}
          display={percent}
          onChange={(v) => set("expressiveness", v)}
        />
      </div>
      <Toggle
        label={t("voice.ai.cleanInput")}
        hint={t("voice.ai.cleanInputHint")}
        checked={props.aiClean}
        onChange={props.onAiClean}
      />
      <p className="vai-state" title={t("voice.ai.cpu")}>
        <span className={`vlamp ai-${props.aiState}`}>{t(`voice.ai.${props.aiState}`)}</span>{" "}
        <span className="hint">{t("voice.ai.hint")}</span>
      </p>
      <footer className="veditor-foot">
        <HotkeyField api={props.api} t={t} label={t("voice.hotkey")} value={props.hotkey} onChange={props.onHotkey} />
        {props.voice.credit ? (
          <small className="hint">{t("voice.ai.credit", { credit: props.voice.credit })}</small>
        ) : null}
      </footer>
    </section>
  );
}

export function EffectEditor(props: {
  api: Api;
  t: Translate;
  item: VoiceItem;
  defaults: Params;
  eqFreqs: readonly number[];
  inUse: boolean;
  hotkey: string | null;
  onParams: (p: Params) => void;
  onRename: (name: string) => void;
  onHotkey: (hk: string | null) => void;
  onReset: () => void;
  onRemove: () => void;
  onSaveCopy: () => void;
}) {
  const { t, item } = props;
  const p = item.params;
  const [open, setOpen] = useState<Record<string, boolean>>(() => {
    const o: Record<string, boolean> = {};
    for (const m of kModules) o[m] = m === "tone" || moduleActive(m, p, props.defaults);
    return o;
  });
  const [name, setName] = useState(item.name);
  const id = item.id.slice(item.id.indexOf(":") + 1);
  const set = (field: string, v: unknown) => props.onParams({ ...p, [field]: v });
  const commitName = () => {
    const n = name.trim();
    if (n !== "" && n !== item.name) props.onRename(n);
    else setName(item.name);
  };
  return (
    <section className="veditor">
      <header className="veditor-head">
        <Glyph glyph={item.glyph} tint={item.tint} size="l" />
        <div>
          {item.kind === "custom" ? (
            <input
              className="vname"
              value={name}
              maxLength={40}
              aria-label={t("voice.rename")}
              onChange={(e) => setName(e.target.value)}
              onBlur={commitName}
              onKeyDown={(e) => {
                if (e.key === "Enter") e.currentTarget.blur();
              }}
            />
          ) : (
            <h3>{item.name}</h3>
          )}
          <p className="hint">{item.kind === "builtin" ? t(`voice.preset.${id}.hint`) : t("voice.customHint")}</p>
        </div>
        {props.inUse ? <span className="vchip">{t("voice.inUse")}</span> : null}
      </header>
      <div className="vrack">
        {kModules.map((m) => {
          const active = moduleActive(m, p, props.defaults);
          const isOpen = open[m] === true;
          return (
            <div key={m} className={`vmodule${active ? " active" : ""}`} data-module={m}>
              <button
                type="button"
                className="vmodule-head"
                aria-expanded={isOpen}
                onClick={() => setOpen({ ...open, [m]: !isOpen })}
              >
                <span>{t(`voice.m.${m}`)}</span>
                {!isOpen && active ? <span className="vchip small">{t("voice.inUseShort")}</span> : null}
              </button>
              {isOpen ? (
                <div className="vknobs">
                  {kEffectKnobs[m].map((def) => (
                    <KnobFor
                      key={def.field}
                      def={def}
                      params={p}
                      t={t}
                      label={def.field === "pitch" && num(p.pitch_target_hz) > 0 ? t("voice.k.pitchFine") : undefined}
                      onChange={set}
                    />
                  ))}
                  {m === "filter" ? (
                    <EqSliders
                      values={Array.isArray(p.eq) ? (p.eq as number[]) : [0, 0, 0, 0, 0]}
                      freqs={props.eqFreqs}
                      label={t("voice.k.eq")}
                      onChange={(eq) => set("eq", eq)}
                    />
                  ) : null}
                </div>
              ) : null}
            </div>
          );
        })}
      </div>
      <footer className="veditor-foot">
        <HotkeyField
          api={props.api}
          t={t}
          label={t("voice.voiceHotkey")}
          value={props.hotkey}
          onChange={props.onHotkey}
        />
        {item.kind === "builtin" && item.edited ? (
          <button type="button" onClick={props.onReset}>
            {t("voice.reset")}
          </button>
        ) : null}
        {item.kind === "custom" ? (
          <button type="button" className="danger" onClick={props.onRemove}>
            {t("voice.remove")}
          </button>
        ) : null}
        <button type="button" onClick={props.onSaveCopy}>
          {t("voice.saveCopy")}
        </button>
      </footer>
    </section>
  );
}
