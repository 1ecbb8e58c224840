// The microphone step as Windows users see it: the route, the microphone
// that gets the component, the consent and the install, or the cable box.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import { useReducedMotion } from "../frame/motion";
import { CheckIcon } from "./MicStepLinux";
import { chooseDevice, deviceReady, isVirtualDevice, type MicDevice, type MicList, readInstallError } from "./steps";
import { useLoadOnFocus } from "../shared/focus";

type Install = "idle" | "installing" | "installed" | { text: string; av: boolean; load: boolean };

export function MicStepWindows() {
  const { api, t, settings, saveSettings, status } = useFrame();
  const reduced = useReducedMotion();
  const [list, setList] = useState<MicList | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [install, setInstall] = useState<Install>("idle");
  const [unfolded, setUnfolded] = useState(false);
  const [explainer, setExplainer] = useState(false);
  const installing = useRef(false);

  const load = useCallback(async () => {
    try {
      const r = await api.core.devicesCapture<MicList>();
      setList(r);
      setChosen((c) => c ?? chooseDevice(r.devices ?? []));
      setInstall((s) => (typeof s === "object" && s.load ? "idle" : s));
    } catch (e) {
      if (!installing.current) setInstall({ text: errorText(e), av: false, load: true });
    }
  }, [api]);
  useLoadOnFocus(load);

  const route = typeof settings?.mic_output === "string" && settings.mic_output !== "" ? settings.mic_output : "apo";
  const setRoute = (r: "apo" | "cable") => {
    if (!settings || r === route) return;
    saveSettings({ ...settings, mic_output: r });
  };

  const devices = list?.devices ?? [];
  const real = devices.filter((d) => !isVirtualDevice(d.name));
  const virtual = devices.filter((d) => isVirtualDevice(d.name));
  const device = devices.find((d) => d.id === chosen);
  const ready = deviceReady(device, list);
  const showVirtual = unfolded || (device !== undefined && isVirtualDevice(device.name));

  const runInstall = async () => {
    if (chosen === null) return;
    installing.current = true;
    setInstall("installing");
    try {
      await api.invoke("install_apo", { deviceId: chosen, consent: true });
      await load();
      setInstall("installed");
    } catch (e) {
      const err = readInstallError(errorText(e));
      setInstall({ ...err, load: false });
      if (err.av) setExplainer(true);
    } finally {
      installing.current = false;
    }
  };

  const row = (d: MicDevice, i: number, step: number) => (
    <label
      key={d.id}
      className="mic-dev"
      data-device={d.id}
      style={reduced ? undefined : { animationDelay: `${i * step}s` }}
    >
      <input type="radio" name="mic-dev" checked={d.id === chosen} onChange={() => setChosen(d.id)} />
      <span className="mic-name">{d.name}</span>
      {d.is_default ? <span className="chip">{t("wz.mic.default")}</span> : null}
      {d.is_default_communications ? <span className="chip">{t("wz.mic.comms")}</span> : null}
      {deviceReady(d, list) ? (
        <span className="chip ok-chip">
          <CheckIcon />
          {t("wz.mic.ready")}
        </span>
      ) : null}
    </label>
  );

  const cableReady = status?.mic !== "no_cable";
  return (
    <div className="wz-body" data-mic="windows">
      <h2>{t("wz.mic.title")}</h2>
      <p className="wz-lead">{t("wz.mic.body")}</p>
      <div className="mic-routes" role="radiogroup" aria-label={t("wz.mic.title")}>
        {(["apo", "cable"] as const).map((r, i) => (
          <button
            key={r}
            type="button"
            role="radio"
            aria-checked={route === r}
            data-route={r}
            className={route === r ? "mic-route on" : "mic-route"}
            onClick={() => setRoute(r)}
          >
            <span className="wz-dot">{i + 1}</span>
            <span className="mic-route-text">
              <strong>
                {t(r === "apo" ? "wz.mic.mode1" : "wz.mic.mode2")}
                {r === "apo" ? <span className="tag">{t("wz.mic.recommended")}</span> : null}
              </strong>
              <small className="hint">{t(r === "apo" ? "wz.mic.mode1Hint" : "wz.mic.mode2Hint")}</small>
            </span>
          </button>
        ))}
      </div>
      {route === "cable" ? (
        <section className="cable-box" data-cable>
          <h3>{t("wz.mic.cableTitle")}</h3>
          <ol className="cable-steps">
            <li className={cableReady ? "done" : "todo"}>
              {t(cableReady ? "set.cable.found" : "set.cable.install")}
              {!cableReady ? (
                <button
                  type="button"
                  className="small"
                  onClick={() => void api.invoke("open_vb_cable_page").catch(() => {})}
                >
                  {t("set.cable.download")}
                </button>
              ) : null}
            </li>
            <li>{t("set.cable.discord")}</li>
            <li>{t("wz.mic.cableVoice")}</li>
          </ol>
          {cableReady ? (
            <p className="ok-line" data-cable-ready>
              <CheckIcon />
              {t("wz.mic.cableReady")}
            </p>
          ) : null}
        </section>
      ) : (
        <>
          <div className="mic-list" role="radiogroup" aria-label={t("wz.mic.title")}>
            {real.map((d, i) => row(d, i, 0.06))}
            {virtual.length > 0 ? (
              <>
                <button
                  type="button"
                  className="quiet mic-fold"
                  aria-expanded={showVirtual}
                  onClick={() => setUnfolded(!showVirtual)}
                >
                  {showVirtual ? "▾" : "▸"} {t("wz.mic.virtual", { n: virtual.length })}
                </button>
                {showVirtual ? (
                  <>
                    <small className="hint">{t("wz.mic.virtualHint")}</small>
                    {virtual.map((d, i) => row(d, i, 0.04))}
                  </>
                ) : null}
              </>
            ) : null}
          </div>
          {device !== undefined && !ready ? (
            <section className="consent" data-consent>
              {list?.apo_file_missing ? (
                <p className="error-box" data-repair>
                  {t("wz.mic.repair")}
                </p>
              ) : null}
              <h3>{t("wz.mic.consentTitle")}</h3>
              <ul>
                <li>{t("wz.mic.consent1")}</li>
                <li>{t("wz.mic.consent2")}</li>
                <li>{t("wz.mic.consent3")}</li>
              </ul>
              <p className="warn-line">{t("wz.mic.mode1Warn")}</p>
              <button type="button" className="link" onClick={() => setExplainer(true)}>
                {t("av.link")}
              </button>
              <div>
                <button
                  type="button"
                  className="primary"
                  disabled={install === "installing"}
                  onClick={() => void runInstall()}
                >
                  {install === "installing" ? <span className="spinner" aria-hidden="true" /> : null}
                  {t(list?.apo_file_missing ? "wz.mic.repairBtn" : "wz.mic.install")}
                </button>
              </div>
            </section>
          ) : null}
        </>
      )}
      {install === "installing" ? (
        <p className="hint" role="status">
          {t("wz.mic.installing")}
        </p>
      ) : null}
      {install === "installed" && ready ? (
        <p className="ok-line" role="status">
          <CheckIcon />
          {t("wz.mic.installed")}
        </p>
      ) : null}
      {typeof install === "object" ? (
        <div className="error-box" role="alert" data-install-error>
          <p>{install.text}</p>
          {install.av ? (
            <button type="button" className="link" onClick={() => setExplainer(true)}>
              {t("av.why")}
            </button>
          ) : null}
          <button type="button" onClick={() => setRoute("cable")}>
            {t("wz.mic.tryCable")}
          </button>
        </div>
      ) : null}
      {explainer ? <AvExplainer onClose={() => setExplainer(false)} /> : null}
    </div>
  );
}

const kPlate: readonly [string, string][] = [
  ["av.plate.dll", "C:\\Program Files\\Tulmo\\apo\\TulmoApo.dll"],
  ["av.plate.fx", "HKLM\\…\\MMDevices\\Audio\\Capture\\{GUID}\\FxProperties"],
  ["av.plate.com", "HKLM\\SOFTWARE\\Classes\\CLSID\\{439646CB-D9EB-478C-A981-2E3649A5CEDB}"],
  ["av.plate.protect", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio"],
];

export function AvExplainer(props: { onClose: () => void }) {
  const { t } = useFrame();
  const reduced = useReducedMotion();
  const close = useRef<HTMLButtonElement>(null);
  useModalLayer(props.onClose);
  useEffect(() => close.current?.focus(), []);
  const delay = (i: number) => (reduced ? undefined : { animationDelay: `${i * 0.07}s` });
  return (
    <div className="backdrop av-veil" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className="dialog av-page" role="dialog" aria-modal="true" aria-labelledby="av-title">
        <header style={delay(0)}>
          <h2 id="av-title">{t("av.title")}</h2>
          <p className="wz-lead">{t("av.lead")}</p>
        </header>
        <section style={delay(1)}>
          <h3>{t("av.whyTitle")}</h3>
          <p>{t("av.why1")}</p>
          <p>{t("av.why2")}</p>
          <p>{t("av.why3")}</p>
        </section>
        <section style={delay(2)}>
          <h3>{t("av.plateTitle")}</h3>
          <ul className="av-plate">
            {kPlate.map(([key, where]) => (
              <li key={key}>
                <span>{t(key)}</span>
                <code>{where}</code>
              </li>
            ))}
          </ul>
          <p className="hint">{t("av.plateNote")}</p>
        </section>
        <section style={delay(3)}>
          <h3>{t("av.neverTitle")}</h3>
          <ul className="av-never">
            {["av.never1", "av.never2", "av.never3", "av.never4"].map((k) => (
              <li key={k}>
                <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
                  <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="2" />
                </svg>
                {t(k)}
              </li>
            ))}
          </ul>
        </section>
        <section style={delay(4)}>
          <h3>{t("av.doTitle")}</h3>
          <ol>
            {["av.do1", "av.do2", "av.do3", "av.do4"].map((k) => (
              <li key={k}>{t(k)}</li>
            ))}
          </ol>
        </section>
        <div className="dialog-buttons">
          <button type="button" ref={close} className="primary" onClick={props.onClose}>
            {t("av.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
