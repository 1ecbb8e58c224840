// The first-run guide: a full-window dialog of steps; only the microphone
// step installs anything, the others show or edit settings.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../api";
import { MicRouteDoctor } from "../doctor/MicRouteDoctor";
import { readReport } from "../doctor/model";
import { useFrame } from "../frame/context";
import type { Settings } from "../frame/settings";
import { DuckingField, PttDelayField } from "../shared/fields";
import { useMonitors } from "../shared/monitors";
import { HotkeyField } from "../widgets/HotkeyField";
import { ScreenPicker } from "../widgets/ScreenPicker";
import { Segmented } from "../widgets/Segmented";
import { ThemePicker } from "../widgets/ThemePicker";
import { Toggle } from "../widgets/Toggle";
import { WizardTranslatorSetup } from "../translator/Setup";
import { CheckIcon, MicStepLinux } from "./MicStepLinux";
import { MicStepWindows } from "./MicStepWindows";
import { checkTitle, type HealthCheck, readyRows, type StepId, stepIndex, stepList } from "./steps";

export type WizardEnd = "skip" | "finish" | "doctor";

export const kReadyMinMs = 900;

export function SetupWizard(props: { onEnd: (how: WizardEnd) => void; hasDoctor: boolean }) {
  const { api, t, lang, setLang } = useFrame();
  const [discord, setDiscord] = useState(false);
  const [current, setCurrent] = useState<StepId>("welcome");
  const [dir, setDir] = useState(1);
  const stage = useRef<HTMLDivElement>(null);

  useEffect(() => {
    api.invoke<boolean>("discord_installed").then(
      (v) => setDiscord(v === true),
      () => setDiscord(false),
    );
  }, [api]);

  const steps = stepList(discord);
  const index = stepIndex(steps, current);
  const total = steps.length;
  const go = (to: number) => {
    const next = steps[Math.max(0, Math.min(total - 1, to))]!;
    setDir(to >= index ? 1 : -1);
    setCurrent(next);
    stage.current?.scrollTo?.({ top: 0 });
  };
  const last = index === total - 1;

  return (
    <div className="wz-scrim">
      <div className="wz" role="dialog" aria-modal="true" aria-labelledby="wz-title">
        <nav className="wz-rail">
          <div className="wz-brand">
            <span className="wz-logo" aria-hidden="true" />
            <span className="wz-word">{t("app.name")}</span>
          </div>
          {index === 0 ? (
            // The header's switch sits behind the wizard's backdrop.
            <div className="wz-lang">
              <Segmented
                label={t("lang.label")}
                value={lang}
                onChange={setLang}
                options={[
                  { value: "tr", label: t("lang.tr"), lang: "tr" },
                  { value: "en", label: t("lang.en"), lang: "en" },
                ]}
              />
            </div>
          ) : null}
          <h1 id="wz-title">{t("wz.title")}</h1>
          <p className="wz-progress">{t("wz.progress", { n: index + 1, total })}</p>
          <div className="wz-bar" aria-hidden="true">
            <span style={{ width: `${((index + 1) / total) * 100}%` }} />
          </div>
          <ol className="wz-steps">
            {steps.map((s, i) => (
              <li key={s}>
                <button
                  type="button"
                  className={`wz-step wz-step-${i === index ? "current" : i < index ? "done" : "todo"}`}
                  aria-current={i === index ? "step" : undefined}
                  data-step={s}
                  onClick={() => i !== index && go(i)}
                >
                  <span className="wz-dot" aria-hidden="true">
                    {i < index ? <CheckIcon /> : i + 1}
                  </span>
                  <span>{t(`wz.step.${s}`)}</span>
                </button>
              </li>
            ))}
          </ol>
          <p className="hint">{t("wz.railHint")}</p>
        </nav>
        <main className="wz-main">
          <div className="wz-stage" ref={stage}>
            <div
              key={steps[index]}
              className={dir > 0 ? "wz-enter-fwd" : "wz-enter-back"}
              data-step-body={steps[index]}
            >
              <StepBody
                step={steps[index]!}
                discord={discord}
                onDoctor={props.hasDoctor ? () => props.onEnd("doctor") : null}
              />
            </div>
          </div>
          <footer className="wz-nav">
            <button type="button" className="quiet" onClick={() => props.onEnd("skip")}>
              {t("wz.skip")}
            </button>
            <span className="spacer" />
            {index > 0 ? (
              <button type="button" onClick={() => go(index - 1)}>
                {t("wz.back")}
              </button>
            ) : null}
            <button
              type="button"
              className="primary"
              data-wz-primary
              onClick={() => (last ? props.onEnd("finish") : go(index + 1))}
            >
              {last ? t("wz.finishTour") : `${t("wz.next")} →`}
            </button>
          </footer>
        </main>
      </div>
    </div>
  );
}

function StepBody(props: { step: StepId; discord: boolean; onDoctor: (() => void) | null }) {
  const { platform } = useFrame();
  switch (props.step) {
    case "welcome":
      return <Welcome />;
    case "mic":
      return platform === "linux" ? <MicStepLinux discord={props.discord} /> : <MicStepWindows />;
    case "discord":
      return <DiscordStep />;
    case "test":
      return <TestStep />;
    case "what":
      return <WhatStep />;
    case "powers":
      return <PowersStep />;
    case "prefs":
      return <PrefsStep />;
    case "ready":
      return <ReadyStep onDoctor={props.onDoctor} />;
  }
}

const kPadColours = [
  "teal",
  "indigo",
  "sand",
  "plum",
  "ocean",
  "coral",
  "rose",
  "moss",
  "grape",
  "olive",
  "teal",
  "slate",
];

function Welcome() {
  const { t } = useFrame();
  return (
    <div className="wz-body">
      <div className="wz-pads" aria-hidden="true">
        {kPadColours.map((c, i) => (
          <span key={i} className={`wz-pad pad-${c}`}>
            {i === 5 || i === 6 ? <span className="eq" /> : null}
          </span>
        ))}
      </div>
      <h2>{t("wz.welcome.title")}</h2>
      <p className="wz-lead">{t("wz.welcome.body")}</p>
      <ul className="wz-points">
        {["p1", "p2", "p3"].map((p) => (
          <li key={p}>
            <CheckIcon />
            {t(`wz.welcome.${p}`)}
          </li>
        ))}
      </ul>
      <div className="wz-chips">
        <span className="tag">{t("wz.new.tag")}</span>
        {["voice", "translator", "dictate", "menu", "doctor"].map((c) => (
          <span key={c} className="chip">
            {t(`wz.pow.${c}`)}
          </span>
        ))}
      </div>
    </div>
  );
}

function DiscordStep() {
  const { api, t } = useFrame();
  return (
    <div className="wz-body">
      <h2>{t("wz.discord.title")}</h2>
      <p className="wz-lead">{t("wz.discord.body")}</p>
      <ol className="wz-numbered">
        {["s1", "s2", "s3", "s4"].map((s) => (
          <li key={s}>{t(`wz.discord.${s}`)}</li>
        ))}
      </ol>
      <button
        type="button"
        className="primary"
        onClick={() => void api.invoke("open_discord_voice_settings").catch(() => {})}
      >
        {t("wz.discord.open")}
      </button>
    </div>
  );
}

function TestStep() {
  const { api, t, pieces } = useFrame();
  const [error, setError] = useState<string | null>(null);
  const play = async () => {
    setError(null);
    try {
      const path = await api.invoke<string>("test_clip_path");
      await api.core.playFile({ path });
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="wz-body">
      <h2>{t("wz.test.title")}</h2>
      <p className="wz-lead">{t("wz.test.body")}</p>
      <button type="button" className="primary" onClick={() => void play()}>
        {t("wz.test.play")}
      </button>
      {error ? (
        <p className="error-box" role="alert">
          {error}
        </p>
      ) : null}
      {pieces.routeDoctor ? <MicRouteDoctor showTest={false} /> : null}
      <p className="hint">{t("wz.test.safety")}</p>
    </div>
  );
}

// The Soundpad list found on this computer, offered once the frame knows it.
function SoundpadOffer() {
  const { t, soundpad } = useFrame();
  const path = soundpad.path;
  if (path === null) return null;
  return (
    <section className="spl-offer" data-spl-offer>
      <strong>{t("set.spl")}</strong>
      <span className="hint">{t("set.spl.found")}</span>
      <button type="button" className="primary" disabled={soundpad.busy} onClick={() => void soundpad.run(path)}>
        {soundpad.busy ? <span className="spinner" aria-hidden="true" /> : null}
        {t("set.spl.import")}
      </button>
    </section>
  );
}

function WhatStep() {
  const { t } = useFrame();
  return (
    <div className="wz-body">
      <h2>{t("wz.what.title")}</h2>
      <p className="wz-lead">{t("wz.what.body")}</p>
      <SoundpadOffer />
      <ul className="wz-what">
        {["hotkey", "edit", "packs", "record", "search"].map((r) => (
          <li key={r}>
            <strong>{t(`wz.what.${r}`)}</strong>
            <span>{t(`wz.what.${r}Body`)}</span>
            <small className="hint">{t(`wz.what.${r}Where`)}</small>
          </li>
        ))}
      </ul>
    </div>
  );
}

function obj(v: unknown): Record<string, unknown> {
  return typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
}
function str(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

function PowerCard(props: {
  id: string;
  index: number;
  on: boolean;
  badge?: string;
  switchable: boolean;
  onToggle?: (on: boolean) => void;
  children?: React.ReactNode;
}) {
  const { t } = useFrame();
  return (
    <section
      className={props.on ? "pow-card pow-on" : "pow-card"}
      data-card={props.id}
      style={{ animationDelay: `${0.06 + 0.06 * props.index}s` }}
    >
      <div className="pow-head">
        <h3>{t(`wz.pow.${props.id}`)}</h3>
        {props.badge ? <span className="tag">{props.badge}</span> : null}
        {props.switchable ? (
          <button
            type="button"
            role="switch"
            aria-checked={props.on}
            aria-label={t(`wz.pow.${props.id}`)}
            className={props.on ? "switch switch-on" : "switch"}
            onClick={() => props.onToggle?.(!props.on)}
          >
            <span className="switch-knob" />
          </button>
        ) : null}
      </div>
      <p>{t(`wz.pow.${props.id}Body`)}</p>
      {props.children ? <div className="pow-more">{props.children}</div> : null}
    </section>
  );
}

function PowersStep() {
  const { api, t, settings, saveSettings, pieces } = useFrame();
  if (!settings) return null;
  const voice = obj(settings.voice);
  const tr = obj(settings.translator);
  const ready = tr.tier !== null && tr.tier !== undefined;
  const trOn = ready && tr.enabled === true;
  const dictOn = trOn && tr.dictate === true;
  const save = (patch: Settings) => saveSettings({ ...settings, ...patch });
  const saveTr = (patch: Record<string, unknown>) => save({ translator: { ...tr, ...patch } });
  return (
    <div className="wz-body">
      <h2>{t("wz.pow.title")}</h2>
      <p className="wz-lead">{t("wz.pow.lead")}</p>
      <PowerCard
        id="voice"
        index={0}
        on={voice.enabled === true}
        switchable
        onToggle={(on) => save({ voice: { ...voice, enabled: on } })}
      >
        {voice.enabled === true ? <p className="hint">{t("wz.pow.voiceOn")}</p> : null}
      </PowerCard>
      <PowerCard
        id="translator"
        index={1}
        on={trOn}
        badge={ready ? undefined : t("wz.pow.download")}
        switchable={ready}
        onToggle={(on) => saveTr({ enabled: on })}
      >
        {trOn ? (
          <label className="field">
            <span className="field-label">{t("mt.hotkey")}</span>
            <HotkeyField api={api} t={t} value={str(tr.hotkey)} onChange={(hk) => saveTr({ hotkey: hk })} />
          </label>
        ) : !ready && pieces.translatorSetup ? (
          <WizardTranslatorSetup />
        ) : null}
      </PowerCard>
      <PowerCard
        id="dictate"
        index={2}
        on={dictOn}
        badge={ready ? t("wz.pow.new") : t("wz.pow.needsTranslator")}
        switchable={ready}
        onToggle={(on) => saveTr(on ? { dictate: true, enabled: true } : { dictate: false })}
      >
        {dictOn ? (
          <>
            <p className="warn-line">{t("dict.warn")}</p>
            <label className="field">
              <span className="field-label">{t("dict.hotkey")}</span>
              <HotkeyField
                api={api}
                t={t}
                value={str(tr.dictate_hotkey)}
                onChange={(hk) => saveTr({ dictate_hotkey: hk })}
              />
            </label>
          </>
        ) : null}
      </PowerCard>
      <PowerCard
        id="menu"
        index={3}
        on={settings.menu_hotkey !== null && settings.menu_hotkey !== undefined}
        switchable={false}
      >
        <p className="warn-line">{t("set.menuHotkeyHint")}</p>
        <label className="field">
          <span className="field-label">{t("wz.pow.menuKey")}</span>
          <HotkeyField api={api} t={t} value={str(settings.menu_hotkey)} onChange={(hk) => save({ menu_hotkey: hk })} />
        </label>
      </PowerCard>
      <PowerCard
        id="doctor"
        index={4}
        on={settings.diagnostics === true}
        switchable
        onToggle={(on) => save({ diagnostics: on })}
      />
    </div>
  );
}

function PrefsStep() {
  const { api, t, lang, settings, saveSettings, prefs, setPrefs } = useFrame();
  const monitors = useMonitors(api);
  if (!settings) return null;
  return (
    <div className="wz-body">
      <h2>{t("wz.prefs.title")}</h2>
      <p className="wz-lead">{t("wz.prefs.body")}</p>
      <div className="field">
        <span className="field-label">{t("set.theme")}</span>
        <ThemePicker t={t} value={prefs.theme} onChange={(theme) => setPrefs({ ...prefs, theme })} />
        <small className="hint">{t("wz.prefs.themeHint")}</small>
      </div>
      <Toggle
        label={t("set.typing")}
        hint={t("set.typingHint")}
        checked={settings.pause_while_typing === true}
        onChange={(on) => saveSettings({ ...settings, pause_while_typing: on })}
      />
      <DuckingField
        t={t}
        value={String(settings.duck_others)}
        onChange={(v) => saveSettings({ ...settings, duck_others: v })}
      />
      <PttDelayField
        t={t}
        lang={lang}
        value={typeof settings.ptt_delay_ms === "number" ? settings.ptt_delay_ms : 0}
        onChange={(ms) => saveSettings({ ...settings, ptt_delay_ms: ms })}
      />
      {monitors.length > 1 ? (
        <div className="field">
          <span className="field-label">{t("scr.label")}</span>
          <ScreenPicker
            t={t}
            monitors={monitors}
            value={typeof settings.overlay_screen === "number" ? settings.overlay_screen : null}
            onChange={(i) => saveSettings({ ...settings, overlay_screen: i })}
          />
          <small className="hint">{t("scr.hint")}</small>
        </div>
      ) : null}
      <p className="hint">{t("wz.prefs.tour")}</p>
    </div>
  );
}

interface HealthReport {
  checks: HealthCheck[];
  problems: number;
}

function ReadyStep(props: { onDoctor: (() => void) | null }) {
  const { api, t, doctor } = useFrame();
  const [report, setReport] = useState<HealthReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(false);

  const run = useCallback(async () => {
    const started = Date.now();
    // The scanning look is always seen, however fast the answer comes.
    const shown = (fn: () => void) => setTimeout(fn, Math.max(0, kReadyMinMs - (Date.now() - started)));
    try {
      const r = await api.core.healthCheck<HealthReport>();
      const read = readReport(r);
      if (read) doctor.adopt(read);
      shown(() => setReport(r));
    } catch (e) {
      const text = errorText(e);
      shown(() => setError(text));
    }
  }, [api, doctor]);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    void run();
  }, [run]);

  const state = report === null ? "scan" : report.problems > 0 ? "warn" : "ok";
  const title =
    state === "scan"
      ? t("wz.ready.scanning")
      : state === "ok"
        ? t("wz.ready.ok")
        : t("wz.ready.warn", { n: report!.problems });
  const body = t(state === "scan" ? "wz.ready.scanningBody" : state === "ok" ? "wz.ready.okBody" : "wz.ready.warnBody");
  return (
    <div className="wz-body" data-ready={state}>
      <div className={`orb orb-${state}`} aria-hidden="true">
        <span className="ring" />
        <span className="ring" />
      </div>
      <h2>{title}</h2>
      <p className="wz-lead">{body}</p>
      {error ? (
        <p className="error-box" role="alert">
          {error}
        </p>
      ) : null}
      <ul className="ready-rows">
        {report === null
          ? [60, 45, 70, 50, 65, 40].map((w, i) => (
              <li key={i} className="ready-row placeholder">
                <span className="bar" style={{ width: `${w}%` }} />
              </li>
            ))
          : readyRows(report.checks).map((c) => (
              <li key={c.id} className={`ready-row level-${c.level}`} data-check={c.id}>
                <span className="lamp" aria-hidden="true" />
                <span>{checkTitle(t, c)}</span>
              </li>
            ))}
      </ul>
      {state === "warn" && props.onDoctor ? (
        <button type="button" className="primary" onClick={props.onDoctor}>
          {t("wz.ready.fix")}
        </button>
      ) : null}
    </div>
  );
}
