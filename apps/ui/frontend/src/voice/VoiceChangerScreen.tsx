// The voice changer: power and monitor, the live scope, the microphone
// clean-up, the voice pads and the editor of the selected voice. Every edit
// is a change of the settings' voice part, saved one at a time.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { HotkeyField } from "../widgets/HotkeyField";
import { KeyCaps } from "../widgets/KeyCaps";
import { CheckDialog, NewVoiceDialog } from "./Dialogs";
import { AiEditor, EffectEditor, NaturalCard } from "./Editor";
import { Glyph } from "./Glyph";
import { CleanStrip } from "./CleanStrip";
import { randomId } from "./format";
import {
  type AiCatalog,
  buildVoices,
  type Catalog,
  kEchoGuardMs,
  kGroups,
  kMaxCustom,
  kNoAiCatalog,
  type Params,
  readAiCatalog,
  readCatalog,
  readVoice,
  SerialSaver,
  shrinkRepair,
  type VoiceItem,
  type VoiceRecord,
} from "./model";
import { type Meter, Scope } from "./Scope";
import "./voice.css";

export const kMeterRenewMs = 2000;

interface NewVoice {
  name: string;
  tint: string;
  glyph: string;
}

export function VoiceChangerScreen() {
  const frame = useFrame();
  const { api, t, notify } = frame;
  const warn = useCallback((text: string) => notify({ text, tone: "warn" }), [notify]);
  const settingsRef = useRef(frame.settings);
  settingsRef.current = frame.settings;

  const [local, setLocal] = useState<VoiceRecord>(() => readVoice(frame.settings));
  const localRef = useRef(local);
  localRef.current = local;
  const [selected, setSelected] = useState<string | null>(local.effect);
  const [catalog, setCatalog] = useState<Catalog | null>(null);
  const [aiCatalog, setAiCatalog] = useState<AiCatalog>(kNoAiCatalog);
  const [aiState, setAiState] = useState("idle");
  const [voiceState, setVoiceState] = useState<Record<string, unknown> | null>(null);
  const [status, setStatus] = useState("off");
  const meterRef = useRef<Meter | null>(null);
  const [updating, setUpdating] = useState(false);
  const [newVoice, setNewVoice] = useState<NewVoice | null>(null);
  const [checking, setChecking] = useState(false);
  const [hotkeyPop, setHotkeyPop] = useState(false);
  const lastEdit = useRef(-Infinity);

  const { saveSettingsWait } = frame;
  const saver = useMemo(() => new SerialSaver<Record<string, unknown>>((s) => saveSettingsWait(s)), [saveSettingsWait]);

  const edit = useCallback(
    (next: VoiceRecord, extra?: Record<string, unknown>) => {
      setLocal(next);
      localRef.current = next;
      lastEdit.current = Date.now();
      saver.push({ ...(settingsRef.current ?? {}), ...extra, voice: next });
    },
    [saver],
  );

  // Changes from outside are taken only when the user has not edited for a
  // while, so a knob being turned is never pulled back by an echo.
  useEffect(() => {
    const adopt = () => setLocal(readVoice(settingsRef.current));
    const left = lastEdit.current + kEchoGuardMs - Date.now();
    if (left <= 0) {
      adopt();
      return;
    }
    const id = setTimeout(adopt, left);
    return () => clearTimeout(id);
  }, [frame.settings]);

  // Opening and leaving.
  useEffect(() => {
    api.core.voicePresets().then(
      (r) => setCatalog(readCatalog(r)),
      (e: unknown) => warn(errorText(e)),
    );
    api.core.voiceAiCatalog().then(
      (r) => setAiCatalog(readAiCatalog(r)),
      () => setAiCatalog(kNoAiCatalog),
    );
    api.core.voiceState<Record<string, unknown>>().then(
      (r) => {
        setVoiceState(r);
        if (typeof r.status === "string") setStatus(r.status);
        setAiState(typeof r.ai === "string" ? r.ai : "idle");
      },
      () => {},
    );
    const meter = () => void api.core.voiceMeter({ on: true }).catch(() => {});
    meter();
    const renew = setInterval(meter, kMeterRenewMs);
    const sub = api.onCoreEvent((ev) => {
      if (ev.type !== "voice_meter") return;
      meterRef.current = (ev.meter ?? null) as Meter | null;
      if (typeof ev.status === "string") setStatus(ev.status);
    });
    return () => {
      clearInterval(renew);
      sub.end();
      api.core.voiceMeter({ on: false }).catch(() => {});
    };
  }, [api, warn]);

  // The AI model's state while an AI voice is the effect.
  const aiEffect = local.effect?.startsWith("ai:") === true;
  useEffect(() => {
    if (!aiEffect) return;
    const id = setInterval(() => {
      api.core.voiceState<Record<string, unknown>>().then(
        (r) => {
          setVoiceState(r);
          setAiState(typeof r.ai === "string" ? r.ai : "idle");
        },
        () => {},
      );
    }, 1500);
    return () => clearInterval(id);
  }, [api, aiEffect]);

  // The catalogue while a download runs.
  const downloading = aiCatalog.download.state === "downloading";
  useEffect(() => {
    if (!downloading) return;
    const id = setInterval(() => {
      api.core.voiceAiCatalog().then(
        (r) => setAiCatalog(readAiCatalog(r)),
        () => {},
      );
    }, 500);
    return () => clearInterval(id);
  }, [api, downloading]);

  // A model with fewer voices than before: repair the ids it no longer has.
  useEffect(() => {
    if (!aiCatalog.present) return;
    const fixed = shrinkRepair(local, aiCatalog.voices.length);
    if (fixed) {
      edit(fixed);
      if (selected?.startsWith("ai:") && Number(selected.slice(3)) >= aiCatalog.voices.length)
        setSelected(fixed.effect);
    }
  }, [aiCatalog, local, edit, selected]);

  const voices = useMemo(
    () => buildVoices(local, catalog, aiCatalog, (id) => t(`voice.preset.${id}`)),
    [local, catalog, aiCatalog, t],
  );
  const item = voices.find((v) => v.id === selected) ?? null;
  const inUse = (id: string) => local.enabled && local.effect === id;
  const denoise = voiceState === null || voiceState.denoise_available === true;
  const aiDenoise = voiceState === null || voiceState.ai_denoise_available !== false;

  const pick = (id: string | null) => {
    setSelected(id);
    edit({ ...local, effect: id, enabled: id !== null ? true : local.enabled });
  };
  const setHotkey = (id: string, hk: string | null) => {
    const hotkeys = { ...local.hotkeys };
    if (hk) hotkeys[id] = hk;
    else delete hotkeys[id];
    edit({ ...local, hotkeys });
  };
  const setParams = (it: VoiceItem, params: Params) => {
    const id = it.id.slice(it.id.indexOf(":") + 1);
    if (it.kind === "builtin") edit({ ...local, overrides: { ...local.overrides, [id]: params } });
    else if (it.kind === "custom")
      edit({ ...local, custom: local.custom.map((c) => (c.id === id ? { ...c, params } : c)) });
  };
  const openNew = (from: VoiceItem | null) => {
    if (!from) {
      const first = voices[0] ?? null;
      if (first) setSelected(first.id);
      setNewVoice({ name: t("voice.newName"), tint: first?.tint ?? "teal", glyph: "star" });
      return;
    }
    setNewVoice({
      name: t("voice.copyName", { name: from.name }),
      tint: from.tint || "teal",
      glyph: from.kind === "custom" ? from.glyph : "star",
    });
  };
  const saveNew = (v: NewVoice) => {
    if (local.custom.length >= kMaxCustom) {
      warn(t("voice.customFull"));
      return;
    }
    const params = voices.find((x) => x.id === selected)?.params ?? catalog?.defaults ?? {};
    const id = randomId();
    edit({
      ...local,
      custom: [...local.custom, { id, name: v.name, tint: v.tint, glyph: v.glyph, params }],
      effect: `custom:${id}`,
      enabled: true,
    });
    setSelected(`custom:${id}`);
    setNewVoice(null);
    notify({ text: t("voice.saved", { name: v.name }), tone: "info" });
  };
  const update = async () => {
    setUpdating(true);
    try {
      const r = await api.core.devicesCapture<{ devices?: { id: string; apo?: boolean; is_default?: boolean }[] }>();
      const list = r.devices ?? [];
      const dev = list.find((d) => d.apo) ?? list.find((d) => d.is_default) ?? list[0];
      if (!dev) {
        warn(t("voice.noMic"));
        return;
      }
      await api.invoke("install_apo", { deviceId: dev.id, consent: true });
      notify({ text: t("voice.updated"), tone: "info" });
    } catch (e) {
      warn(errorText(e).replace(/^\[av\] /, ""));
    } finally {
      setUpdating(false);
    }
  };
  const download = async () => {
    try {
      await api.core.voiceAiDownload();
      setAiCatalog(readAiCatalog(await api.core.voiceAiCatalog()));
    } catch (e) {
      warn(errorText(e));
    }
  };

  const statusLine = (() => {
    if (status === "needs_update") return "voice.st.needs_update";
    if (status === "no_apo") return "voice.st.no_apo";
    if (status === "waiting") return "voice.st.waiting";
    if (status === "active") return "voice.st.active";
    if (local.monitor) return "voice.st.previewMonitor";
    return local.enabled ? "voice.st.waiting" : "voice.st.preview";
  })();
  const fault = status === "needs_update" || status === "no_apo";

  let padIndex = 0;
  const pad = (it: { id: string | null; name: string; glyph: string; tint: string; edited: boolean }) => {
    const use = it.id !== null ? inUse(it.id) : false;
    const hk = it.id !== null ? local.hotkeys[it.id] : undefined;
    const delay = 12 * Math.min(padIndex++, 24);
    return (
      <button
        key={it.id ?? "natural"}
        type="button"
        className={`vpad${selected === it.id ? " selected" : ""}${use ? " in-use" : ""}`}
        data-voice={it.id ?? "natural"}
        title={it.name}
        aria-pressed={selected === it.id}
        style={{ animationDelay: `${delay}ms` }}
        onClick={() => pick(it.id)}
      >
        <Glyph glyph={it.glyph} tint={it.tint} />
        <span className="vpad-name">{it.name}</span>
        {use ? (
          <span className="vlamp on" title={t("voice.inUse")} />
        ) : it.edited ? (
          <span className="vdot" title={t("voice.edited")} />
        ) : null}
        {hk ? <KeyCaps hotkey={hk} t={t} /> : null}
      </button>
    );
  };

  const aiVoices = voices.filter((v) => v.kind === "ai");
  const showCard = !aiCatalog.present && aiCatalog.available;
  const d = aiCatalog.download;
  const pct = d.total > 0 ? Math.round((100 * d.received) / d.total) : 0;

  return (
    <div className="voice-screen">
      <header className="voice-head">
        <div>
          <h2>{t("voice.title")}</h2>
          <p className="hint">{t("voice.subtitle")}</p>
        </div>
        <div className="voice-controls">
          <button
            type="button"
            className={`vmonitor${local.monitor ? " on" : ""}`}
            aria-pressed={local.monitor}
            onClick={() => edit({ ...local, monitor: !local.monitor })}
          >
            {t("voice.monitor")}
          </button>
          {local.monitor ? (
            <input
              type="range"
              min={0}
              max={150}
              aria-label={t("voice.monitorVolume")}
              value={Math.round(local.monitor_volume * 100)}
              onChange={(e) => edit({ ...local, monitor_volume: Number(e.target.value) / 100 })}
              onDoubleClick={() => edit({ ...local, monitor_volume: 0.8 })}
            />
          ) : null}
          <button
            type="button"
            className={`vpower${local.enabled ? " on" : ""}`}
            aria-pressed={local.enabled}
            onClick={() => edit({ ...local, enabled: !local.enabled })}
          >
            <span className={`vlamp${local.enabled ? " on" : ""}`} />
            {local.enabled ? t("voice.on") : t("voice.off")}
          </button>
          <button
            type="button"
            className="vkey"
            title={t("voice.toggleHotkey")}
            onClick={() => setHotkeyPop(!hotkeyPop)}
          >
            {local.toggle_hotkey ? <KeyCaps hotkey={local.toggle_hotkey} t={t} /> : t("voice.hotkey")}
          </button>
          {hotkeyPop ? (
            <div className="vpop" role="dialog" aria-label={t("voice.toggleHotkey")}>
              <strong>{t("voice.toggleHotkey")}</strong>
              <HotkeyField
                api={api}
                t={t}
                autoCapture
                value={local.toggle_hotkey}
                onCancel={() => setHotkeyPop(false)}
                onChange={(hk) => {
                  edit({ ...local, toggle_hotkey: hk });
                  setHotkeyPop(false);
                }}
              />
            </div>
          ) : null}
        </div>
      </header>
      <div className="voice-band">
        <div className="voice-meter">
          <Scope meterRef={meterRef} t={t} fault={fault} />
          <p className={`vstatus${fault ? " fault" : ""}`} data-status={status}>
            {t(statusLine)}
            {status === "needs_update" ? (
              <button type="button" disabled={updating} onClick={() => void update()}>
                {updating ? t("voice.updating") : t("voice.update")}
              </button>
            ) : null}
          </p>
        </div>
        <CleanStrip
          t={t}
          local={local}
          catalog={catalog}
          denoise={denoise}
          aiSelected={item?.kind === "ai"}
          aiDenoise={aiDenoise}
          onEdit={edit}
          onCheck={() => setChecking(true)}
        />
      </div>
      <div className="voice-body">
        <div className="voice-pads" aria-label={t("voice.voices")}>
          {showCard ? (
            <section className="vai-card">
              <h3>
                {t("voice.group.ai")} <span className="vbadge">{t("voice.ai.badge")}</span>
              </h3>
              <p>
                {d.state === "error"
                  ? t("voice.ai.downloadFailed", { error: d.error })
                  : t("voice.ai.getHint", { mb: Math.max(1, Math.round(aiCatalog.bytes / 1048576)) })}
              </p>
              {d.state === "downloading" ? (
                <div className="vbar-wrap" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
                  <span className="vbar-fill" style={{ width: `${pct}%` }} />
                  <span className="vbar-label">{t("voice.ai.downloading", { pct })}</span>
                </div>
              ) : (
                <button type="button" className="primary" onClick={() => void download()}>
                  {t("voice.ai.get")}
                </button>
              )}
            </section>
          ) : null}
          {aiVoices.length > 0 ? (
            <section className="vgroup" data-group="ai">
              <h4>
                {t("voice.group.ai")} <span className="vbadge">{t("voice.ai.badge")}</span>
              </h4>
              <div className="vgrid">{aiVoices.map(pad)}</div>
            </section>
          ) : null}
          {catalog
            ? kGroups.map((g) => (
                <section key={g} className="vgroup" data-group={g}>
                  <h4>{t(`voice.group.${g}`)}</h4>
                  <div className="vgrid">
                    {g === "clean"
                      ? pad({ id: null, name: t("voice.natural"), glyph: "natural", tint: "slate", edited: false })
                      : null}
                    {voices.filter((v) => v.kind === "builtin" && v.group === g).map(pad)}
                  </div>
                </section>
              ))
            : null}
          {catalog ? (
            <section className="vgroup" data-group="custom">
              <h4>{t("voice.group.custom")}</h4>
              <div className="vgrid">
                {voices.filter((v) => v.kind === "custom").map(pad)}
                <button type="button" className="vpad vnew-pad" onClick={() => openNew(item)}>
                  <Glyph glyph="plus" tint="slate" />
                  <span className="vpad-name">{t("voice.newVoice")}</span>
                </button>
              </div>
            </section>
          ) : null}
        </div>
        <div className="voice-editor" aria-label={t("voice.editor")}>
          {item === null ? (
            <NaturalCard t={t} />
          ) : item.kind === "ai" ? (
            (() => {
              const n = item.id.slice(3);
              const v = aiCatalog.voices[Number(n)];
              if (!v) return <NaturalCard t={t} />;
              return (
                <AiEditor
                  key={item.id}
                  api={api}
                  t={t}
                  item={item}
                  voice={v}
                  values={local.ai[n] ?? {}}
                  inUse={inUse(item.id)}
                  aiState={aiState}
                  aiClean={local.ai_clean}
                  hotkey={local.hotkeys[item.id] ?? null}
                  onValues={(p) => edit({ ...local, ai: { ...local.ai, [n]: p } })}
                  onAiClean={(on) => edit({ ...local, ai_clean: on })}
                  onHotkey={(hk) => setHotkey(item.id, hk)}
                />
              );
            })()
          ) : (
            <EffectEditor
              key={item.id}
              api={api}
              t={t}
              item={item}
              defaults={catalog?.defaults ?? {}}
              eqFreqs={catalog?.eq_freqs ?? [100, 350, 1200, 3500, 9000]}
              inUse={inUse(item.id)}
              hotkey={local.hotkeys[item.id] ?? null}
              onParams={(p) => setParams(item, p)}
              onRename={(name) => {
                const id = item.id.slice(7);
                edit({ ...local, custom: local.custom.map((c) => (c.id === id ? { ...c, name } : c)) });
              }}
              onHotkey={(hk) => setHotkey(item.id, hk)}
              onReset={() => {
                const overrides = { ...local.overrides };
                delete overrides[item.id.slice(8)];
                edit({ ...local, overrides });
              }}
              onRemove={() => {
                const id = item.id.slice(7);
                const hotkeys = { ...local.hotkeys };
                delete hotkeys[item.id];
                edit({
                  ...local,
                  custom: local.custom.filter((c) => c.id !== id),
                  hotkeys,
                  effect: local.effect === item.id ? null : local.effect,
                });
                setSelected(null);
              }}
              onSaveCopy={() => openNew(item)}
            />
          )}
        </div>
      </div>
      {newVoice ? (
        <NewVoiceDialog t={t} initial={newVoice} onCancel={() => setNewVoice(null)} onSave={saveNew} />
      ) : null}
      {checking ? (
        <CheckDialog
          api={api}
          t={t}
          clean={local.clean}
          boostDb={typeof settingsRef.current?.voice_boost_db === "number" ? settingsRef.current.voice_boost_db : 0}
          onClose={() => setChecking(false)}
          onApply={(s) => {
            const name = t("voice.check.profileName");
            const profiles = [
              ...local.clean_profiles.filter((p) => p.id !== "measured"),
              { id: "measured", name, params: s.clean },
            ];
            edit(
              { ...local, clean: s.clean, clean_profiles: profiles, clean_profile: "custom:measured" },
              { voice_boost_db: s.gain_db },
            );
            notify({ text: t("voice.check.applied", { name }), tone: "info" });
            setChecking(false);
          }}
        />
      ) : null}
    </div>
  );
}
