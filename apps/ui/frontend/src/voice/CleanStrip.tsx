// The microphone clean-up: profiles, engine, voice gate, the check button and
// the clean, tone and EQ tabs.

import { useState } from "react";

import { useModalLayer } from "../frame/modal";
import { sameValue } from "../shared/same";
import type { Translate } from "../texts";
import { Dropdown } from "../widgets/Dropdown";
import { Segmented } from "../widgets/Segmented";
import { EqSliders, KnobFor } from "./Editor";
import { randomId } from "./format";
import { Knob } from "./Knob";
import { kCleanKnobs, kToneKnobs, num } from "./knobs";
import type { Catalog, Params, VoiceRecord } from "./model";

type Tab = "clean" | "tone" | "eq";

function profileParams(local: VoiceRecord, catalog: Catalog | null, id: string | null): Params | null {
  if (!id) return null;
  if (id.startsWith("builtin:")) return catalog?.clean_profiles.find((p) => p.id === id.slice(8))?.params ?? null;
  if (id.startsWith("custom:")) return local.clean_profiles.find((p) => p.id === id.slice(7))?.params ?? null;
  return null;
}

function SaveAsPop(props: { t: Translate; onSave: (name: string) => void; onClose: () => void }) {
  const [name, setName] = useState(props.t("voice.clean.newName"));
  useModalLayer(props.onClose);
  return (
    <div className="vpop" role="dialog" aria-label={props.t("voice.clean.saveAs")}>
      <input
        autoFocus
        maxLength={40}
        value={name}
        aria-label={props.t("voice.name")}
        onChange={(e) => setName(e.target.value)}
      />
      <button
        type="button"
        className="primary"
        disabled={name.trim() === ""}
        onClick={() => props.onSave(name.trim().slice(0, 40))}
      >
        {props.t("voice.save")}
      </button>
    </div>
  );
}

export function CleanStrip(props: {
  t: Translate;
  local: VoiceRecord;
  catalog: Catalog | null;
  denoise: boolean;
  aiSelected: boolean;
  // Whether the ai noise engine exists here; without it the light one runs.
  aiDenoise: boolean;
  onEdit: (next: VoiceRecord) => void;
  onCheck: () => void;
}) {
  const { t, local, catalog, denoise } = props;
  const [tab, setTab] = useState<Tab>("clean");
  const [saveAs, setSaveAs] = useState(false);
  const c = local.clean;
  const setClean = (field: string, v: unknown) => props.onEdit({ ...local, clean: { ...c, [field]: v } });
  const sel = local.clean_profile;
  const selParams = profileParams(local, catalog, sel);
  const modified = selParams !== null && !sameValue(selParams, c);
  const own = sel?.startsWith("custom:") === true;
  const options = [
    ...(catalog?.clean_profiles ?? []).map((p) => ({
      value: `builtin:${p.id}`,
      label: t(`voice.clean.${p.id}`),
      hint: t(`voice.clean.${p.id}.hint`),
    })),
    ...local.clean_profiles.map((p) => ({ value: `custom:${p.id}`, label: p.name, hint: t("voice.clean.mine") })),
    ...(sel ? [] : [{ value: "", label: t("voice.clean.custom") }]),
  ];
  const eq = Array.isArray(c.eq) ? (c.eq as number[]) : [0, 0, 0, 0, 0];
  // The engine that runs is shown; the stored word stays as it is, so the
  // choice comes back on a machine that has the ai engine.
  const engine = c.engine === "light" || !props.aiDenoise ? "light" : "ai";
  const gateOn = c.voice_gate === true;
  const gateKnob = num(c.gate_db, -90) <= -89.9 ? 0 : num(c.gate_db, -90) + 90;

  return (
    <section className="vclean" aria-label={t("voice.clean")}>
      <header className="vclean-head">
        <h3>{t("voice.clean")}</h3>
        <Dropdown
          label={t("voice.clean")}
          options={options}
          value={sel ?? ""}
          onChange={(v) => {
            if (!v) return;
            const p = profileParams(local, catalog, v);
            props.onEdit({ ...local, clean_profile: v, clean: p ? { ...p } : c });
          }}
        />
        {modified ? <span className="vchip small">{t("voice.clean.modified")}</span> : null}
        {own && modified ? (
          <button
            type="button"
            onClick={() =>
              props.onEdit({
                ...local,
                clean_profiles: local.clean_profiles.map((p) =>
                  `custom:${p.id}` === sel ? { ...p, params: { ...c } } : p,
                ),
              })
            }
          >
            {t("voice.save")}
          </button>
        ) : null}
        <button type="button" onClick={() => setSaveAs(true)}>
          {t("voice.clean.saveAs")}
        </button>
        {own ? (
          <button
            type="button"
            onClick={() => {
              const first = catalog?.clean_profiles[0]?.params;
              props.onEdit({
                ...local,
                clean_profiles: local.clean_profiles.filter((p) => `custom:${p.id}` !== sel),
                clean_profile: "builtin:studio",
                clean: first ? { ...first } : c,
              });
            }}
          >
            {t("voice.remove.short")}
          </button>
        ) : null}
        {saveAs ? (
          <SaveAsPop
            t={t}
            onClose={() => setSaveAs(false)}
            onSave={(name) => {
              const id = randomId();
              props.onEdit({
                ...local,
                clean_profiles: [...local.clean_profiles, { id, name, params: { ...c } }],
                clean_profile: `custom:${id}`,
              });
              setSaveAs(false);
            }}
          />
        ) : null}
      </header>
      {props.aiSelected && !local.ai_clean ? (
        <p className="vnote">
          {t("voice.clean.aiBypass")}{" "}
          <button type="button" onClick={() => props.onEdit({ ...local, ai_clean: true })}>
            {t("voice.clean.aiApply")}
          </button>
        </p>
      ) : null}
      <div className="vclean-row">
        <fieldset disabled={!denoise} className="vplain">
          <Segmented
            label={t("voice.engine")}
            value={engine}
            options={[
              { value: "ai", label: t("voice.engine.ai"), disabled: !props.aiDenoise },
              { value: "light", label: t("voice.engine.light") },
            ]}
            onChange={(v) => setClean("engine", v)}
          />
        </fieldset>
        <button
          type="button"
          role="switch"
          aria-checked={gateOn}
          disabled={!denoise}
          className={`vgate${gateOn ? " on" : ""}`}
          onClick={() => setClean("voice_gate", !gateOn)}
        >
          {t("voice.gate")}
        </button>
        <button type="button" disabled={!denoise} className="vcheck-btn" onClick={props.onCheck}>
          {t("voice.check")}
        </button>
      </div>
      <p className="hint vclean-hint">
        {!denoise
          ? t("voice.gateNo48k")
          : engine === "ai"
            ? t("voice.engine.aiHint")
            : props.aiDenoise
              ? t("voice.engine.lightHint")
              : t("voice.engine.aiMissing")}
      </p>
      <div className="vtabs" role="tablist">
        {(["clean", "tone", "eq"] as const).map((k) => (
          <button
            key={k}
            type="button"
            role="tab"
            aria-selected={tab === k}
            className={tab === k ? "selected" : ""}
            onClick={() => setTab(k)}
          >
            {t(`voice.tab.${k}`)}
            {k === "eq" && eq.some((g) => g !== 0) ? <span className="vlamp on" /> : null}
          </button>
        ))}
      </div>
      <div className="vknobs" role="tabpanel">
        {tab === "clean" ? (
          <>
            {denoise ? <KnobFor def={kCleanKnobs.denoise} params={c} t={t} onChange={setClean} /> : null}
            {denoise && num(c.denoise) > 0 ? (
              <KnobFor def={kCleanKnobs.preserve} params={c} t={t} onChange={setClean} />
            ) : null}
            {denoise && gateOn ? <KnobFor def={kCleanKnobs.sensitivity} params={c} t={t} onChange={setClean} /> : null}
            {denoise && gateOn ? <KnobFor def={kCleanKnobs.gateDepth} params={c} t={t} onChange={setClean} /> : null}
            {!denoise ? (
              <Knob
                {...kCleanKnobs.gateDb}
                label={t(kCleanKnobs.gateDb.label)}
                offLabel={t("voice.off.short")}
                value={gateKnob}
                display={(v) => kCleanKnobs.gateDb.display(t, v)}
                onChange={(v) => setClean("gate_db", v <= 0 ? -90 : v - 90)}
              />
            ) : null}
            <KnobFor def={kCleanKnobs.lowcut} params={c} t={t} onChange={setClean} />
          </>
        ) : null}
        {tab === "tone"
          ? kToneKnobs.map((def) => <KnobFor key={def.field} def={def} params={c} t={t} onChange={setClean} />)
          : null}
        {tab === "eq" ? (
          <EqSliders
            values={eq}
            freqs={catalog?.eq_freqs ?? [100, 350, 1200, 3500, 9000]}
            label={t("voice.tab.eq")}
            onChange={(v) => setClean("eq", v)}
          />
        ) : null}
      </div>
    </section>
  );
}
