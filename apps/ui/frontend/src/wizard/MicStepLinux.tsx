// The microphone step as Linux users see it: whether Tulmo's virtual
// microphone is live, the real microphone it listens to, and Discord.

import { useCallback, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { Dropdown } from "../widgets/Dropdown";
import { micLine } from "./steps";
import { useLoadOnFocus } from "../shared/focus";

interface CaptureDevice {
  id: string;
  name: string;
  apo: boolean;
}
interface CaptureList {
  devices: CaptureDevice[];
  apo_registered: boolean;
}

const kDefaultValue = "";

export function MicStepLinux(props: { discord: boolean }) {
  const { api, t, settings, saveSettings, status } = useFrame();
  const [list, setList] = useState<CaptureList | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [install, setInstall] = useState<"idle" | "installing" | "installed" | { error: string }>("idle");

  const load = useCallback(async () => {
    try {
      setList(await api.core.devicesCapture<CaptureList>());
      setLoadError(null);
    } catch (e) {
      setLoadError(errorText(e));
    }
  }, [api]);

  useLoadOnFocus(load);

  const state = micLine(status?.mic, list);

  // No elevation is needed here: the helper makes the virtual microphone.
  const runInstall = async () => {
    setInstall("installing");
    try {
      await api.invoke("install_apo", { deviceId: "default", consent: true });
      setInstall("installed");
    } catch (e) {
      setInstall({ error: errorText(e) });
    }
    await load();
  };

  const options = [
    { value: kDefaultValue, label: t("lx.mic.voiceDefault"), hint: t("lx.mic.voiceDefaultHint") },
    ...(list?.devices ?? []).filter((d) => !d.apo).map((d) => ({ value: d.id, label: d.name })),
  ];
  const voiceMic = typeof settings?.voice_mic === "string" ? settings.voice_mic : kDefaultValue;

  return (
    <div className="wz-body">
      <h2>{t("wz.mic.title")}</h2>
      <p className="wz-lead">{t("wz.mic.body")}</p>
      <div className={`lx-status lx-status-${state}`} data-state={state} role="status">
        {state === "waiting" ? <span className="spinner" aria-hidden="true" /> : null}
        {state === "live" ? <CheckIcon /> : null}
        <span>{t(`lx.mic.${state}`)}</span>
      </div>
      {state === "missing" ? (
        <div className="lx-install">
          <button
            type="button"
            className="primary"
            disabled={install === "installing"}
            onClick={() => void runInstall()}
          >
            {install === "installing" ? <span className="spinner" aria-hidden="true" /> : null}
            {t("lx.mic.install")}
          </button>
        </div>
      ) : null}
      {install === "installing" ? <p className="hint">{t("lx.mic.installing")}</p> : null}
      {install === "installed" && list?.apo_registered ? <p className="ok-line">{t("lx.mic.installed")}</p> : null}
      {typeof install === "object" ? <p className="error-box">{install.error}</p> : null}
      {loadError ? <p className="error-box">{loadError}</p> : null}
      {settings ? (
        <div className="field">
          <span className="field-label">{t("lx.mic.voice")}</span>
          <Dropdown
            label={t("lx.mic.voice")}
            options={options}
            value={voiceMic}
            onChange={(v) => saveSettings({ ...settings, voice_mic: v === kDefaultValue ? null : v })}
          />
          <small className="hint">{t("lx.mic.voiceHint")}</small>
        </div>
      ) : null}
      {props.discord ? (
        <div className="field">
          <button type="button" onClick={() => void api.invoke("open_discord_voice_settings").catch(() => {})}>
            {t("lx.mic.discord")}
          </button>
          <small className="hint">{t("lx.mic.discordHint")}</small>
        </div>
      ) : null}
    </div>
  );
}

export function CheckIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M3 8.5l3 3 7-7" fill="none" stroke="currentColor" strokeWidth="2" />
    </svg>
  );
}
