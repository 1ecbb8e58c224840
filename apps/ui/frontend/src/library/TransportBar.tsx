// The transport bar at the foot of the library: what plays and a way to stop
// it, where sounds go and how loud they are in the headphones, and the
// microphone with its light and picker. A microphone without the component
// gets it from the helper (the user's pick is the consent); a refusal shows
// without the antivirus marker.

import { useCallback, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { Dropdown } from "../widgets/Dropdown";
import { Segmented } from "../widgets/Segmented";
import { micLine, type MicList, readInstallError } from "../wizard/steps";
import { useLoadOnFocus } from "../shared/focus";

// The picker's entry for "the system's default microphone".
const kDefaultMic = "__default__";

export function TransportBar(props: { playing: number; onStopAll: () => void }) {
  const { api, t, settings, saveSettings, status, notify, platform, doctor } = useFrame();
  const [list, setList] = useState<MicList | null>(null);
  const [installing, setInstalling] = useState(false);

  const load = useCallback(async () => {
    try {
      setList(await api.core.devicesCapture<MicList>());
    } catch {
      setList(null);
    }
  }, [api]);

  useLoadOnFocus(load);

  const linux = platform === "linux";
  const line = micLine(status?.mic, list);
  const devices = list?.devices ?? [];
  // On Linux the component is Tulmo's own virtual microphone, fed by the
  // microphone picked here; elsewhere it sits on the picked device itself.
  const choices = linux ? devices.filter((d) => !d.apo) : devices;
  const voiceMic = typeof settings?.voice_mic === "string" ? settings.voice_mic : null;
  const current = linux ? (voiceMic ?? kDefaultMic) : (devices.find((d) => d.apo)?.id ?? kDefaultMic);

  const pick = async (id: string) => {
    const device = devices.find((d) => d.id === id);
    const needsComponent = linux ? list?.apo_registered !== true : device !== undefined && !device.apo;
    if (needsComponent) {
      setInstalling(true);
      try {
        await api.invoke("install_apo", { deviceId: id === kDefaultMic ? "default" : id, consent: true });
      } catch (e) {
        notify({ text: readInstallError(errorText(e)).text, tone: "warn" });
        setInstalling(false);
        await load();
        return;
      }
      setInstalling(false);
      await load();
    }
    if (linux && settings) saveSettings({ ...settings, voice_mic: id === kDefaultMic ? null : id });
  };

  const target = typeof settings?.target === "string" ? settings.target : "both";
  const volume = typeof settings?.speaker_volume === "number" ? settings.speaker_volume : 1;

  return (
    <div className="transport" data-tour="transport" role="group" aria-label={t("tb.label")}>
      <span className="tb-playing">
        {props.playing > 0 ? t("lib.playing", { n: props.playing }) : t("tb.silent")}
        <button type="button" className="small" disabled={props.playing === 0} onClick={props.onStopAll}>
          {t("tb.stop")}
        </button>
      </span>
      <Segmented
        label={t("set.target")}
        value={target}
        onChange={(v) => settings && saveSettings({ ...settings, target: v })}
        options={(["both", "mic", "speaker"] as const).map((v) => ({ value: v, label: t(`tb.target.${v}`) }))}
      />
      <label className="tb-volume">
        <span>{t("tb.volume")}</span>
        <input
          type="range"
          min={0}
          max={2}
          step={0.05}
          value={volume}
          aria-label={t("tb.volume")}
          disabled={!settings}
          onChange={(e) => settings && saveSettings({ ...settings, speaker_volume: Number(e.target.value) })}
        />
        <span className="tb-n">{Math.round(volume * 100)}%</span>
      </label>
      <span className="tb-mic" data-tour="mic" data-state={line}>
        <button
          type="button"
          className={`tb-lamp tb-lamp-${line}`}
          aria-label={t(`tb.mic.${line}`)}
          title={t(`tb.mic.${line}`)}
          onClick={doctor.open}
        />
        <Dropdown
          label={t("tb.mic")}
          value={current}
          onChange={(v) => void pick(v)}
          options={[
            { value: kDefaultMic, label: t("tb.mic.default") },
            ...choices.map((d) => ({ value: d.id, label: d.name })),
          ]}
        />
        {installing ? <span className="spinner" aria-label={t("tb.mic.installing")} /> : null}
      </span>
    </div>
  );
}
