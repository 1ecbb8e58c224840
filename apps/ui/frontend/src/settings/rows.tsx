// The rows of the groups that only store settings and preferences.

import { useCallback, useEffect, useState } from "react";

import { type Api, errorText } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import { useFrame } from "../frame/context";
import type { Settings } from "../frame/settings";
import { kDuckLevels, pttChoices, pttLabel } from "../shared/fields";
import type { Monitor } from "../shared/monitors";
import { Dropdown } from "../widgets/Dropdown";
import { HotkeyField } from "../widgets/HotkeyField";
import { ScreenPicker } from "../widgets/ScreenPicker";
import { Segmented } from "../widgets/Segmented";
import { Icon } from "./icons";
import {
  boostStep,
  isCableDevice,
  kBoostSteps,
  kLoudness,
  kRecBuffer,
  loudnessChoice,
  type LoudnessChoice,
  sttDownloadMb,
  sttProgress,
} from "./model";
import { RecordScopePicker } from "./RecordScopePicker";
import { type PanelItem, Switch } from "./SettingsPanel";

export interface CaptureDevice {
  id: string;
  name: string;
  apo: boolean;
}
// The capture list: `null` until the first answer, `"failed"` when it
// could not be read.
export type CaptureState = { devices: CaptureDevice[] } | null | "failed";

export function useCaptureList(
  api: Api,
  wanted: boolean,
): { state: CaptureState; reload: () => Promise<CaptureState> } {
  const [state, setState] = useState<CaptureState>(null);
  const reload = useCallback(async (): Promise<CaptureState> => {
    try {
      const r = await api.core.devicesCapture<{ devices?: CaptureDevice[] }>();
      const next = { devices: Array.isArray(r.devices) ? r.devices : [] };
      setState(next);
      return next;
    } catch {
      setState("failed");
      return "failed";
    }
  }, [api]);
  // Read once when the panel opens, and again when the cable route starts
  // needing the list.
  useEffect(() => {
    void reload();
  }, [reload, wanted]);
  return { state, reload };
}

function obj(v: unknown): Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}
function str(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

export function useSettingRows(ctx: {
  settings: Settings | null;
  save: (s: Settings) => void;
  monitors: readonly Monitor[];
  capture: { state: CaptureState };
  gpu: boolean | null;
  restart: boolean;
  onGpu: (on: boolean) => void;
  stt: Record<string, unknown> | null;
  perfWeak: string | null;
}): PanelItem[] {
  const frame = useFrame();
  const { api, t, lang, prefs, setPrefs, platform, pieces, status } = frame;
  const s = ctx.settings;
  if (!s) return [];
  const linux = platform === "linux";
  const set = (patch: Settings) => ctx.save({ ...s, ...patch });
  const item = (
    group: PanelItem["group"],
    id: string,
    label: string,
    hint: string | null,
    rest: Partial<PanelItem> = {},
  ): PanelItem => ({
    group,
    id,
    label: t(label),
    hint: hint === null ? undefined : t(hint),
    ...rest,
  });
  const sw = (key: string, label: string) => (
    <Switch label={t(label)} on={s[key] === true} onChange={(on) => set({ [key]: on })} />
  );
  const hk = (key: string, label: string) => (
    <HotkeyField api={api} t={t} label={t(label)} value={str(s[key])} onChange={(v) => set({ [key]: v })} />
  );
  const devices = ctx.capture.state !== null && ctx.capture.state !== "failed" ? ctx.capture.state.devices : [];
  const rows: PanelItem[] = [];

  // play
  rows.push(
    item("play", "target", "set.target", null, {
      control: (
        <Dropdown
          label={t("set.target")}
          value={str(s.target) ?? "both"}
          onChange={(v) => set({ target: v })}
          options={(["both", "mic", "speaker"] as const).map((v) => ({
            value: v,
            label: t(`set.target.${v}`),
            hint: t(`set.target.${v}.hint`),
            icon: <Icon name={v} />,
          }))}
        />
      ),
    }),
    item("play", "loudness", "set.loudness", "set.loudnessHint", {
      block: (
        <Segmented<LoudnessChoice>
          label={t("set.loudness")}
          value={loudnessChoice(s.normalize, s.target_lufs)}
          onChange={(v) => {
            if (v === "off") set({ normalize: false });
            else set({ normalize: true, target_lufs: kLoudness.find((p) => p.id === v)!.lufs });
          }}
          options={(["off", "quiet", "balanced", "loud"] as const).map((v) => ({
            value: v,
            label: t(`set.loudness.${v}`),
          }))}
        />
      ),
    }),
    item("play", "exclusive", "set.exclusive", "set.exclusiveHint", { control: sw("exclusive", "set.exclusive") }),
    item("play", "duck", "set.duck", "set.duckHint", {
      control: (
        <Dropdown
          label={t("set.duck")}
          value={(kDuckLevels as readonly string[]).includes(String(s.duck_others)) ? String(s.duck_others) : "off"}
          onChange={(v) => set({ duck_others: v })}
          options={kDuckLevels.map((l) => ({ value: l, label: t(`set.duck.${l}`) }))}
        />
      ),
    }),
    item("play", "spam", "set.spam", "set.spamHint", { control: sw("spam_guard", "set.spam") }),
  );

  // mic
  const output = str(s.mic_output) ?? "apo";
  const voiceMic = (
    <Dropdown
      label={t("lx.mic.voice")}
      value={str(s.voice_mic) ?? ""}
      onChange={(v) => set({ voice_mic: v === "" ? null : v })}
      options={[
        { value: "", label: t("lx.mic.voiceDefault"), hint: t("lx.mic.voiceDefaultHint") },
        ...devices.filter((d) => !d.apo).map((d) => ({ value: d.id, label: d.name })),
      ]}
    />
  );
  // A Linux user in safe mode (a restored backup, a doctor fix) must be able
  // to come back, so the output row stays while the route is the cable.
  if (!linux || output === "cable") {
    rows.push(
      item("mic", "output", "set.output", null, {
        control: (
          <Dropdown
            label={t("set.output")}
            value={output}
            onChange={(v) => v !== output && set({ mic_output: v })}
            options={(["apo", "cable"] as const).map((v) => ({
              value: v,
              label: t(`set.output.${v}`),
              hint: t(`set.output.${v}.hint`),
              icon: <Icon name={v} />,
            }))}
          />
        ),
        block:
          output === "cable" ? (
            <CableBox linux={linux} mic={status?.mic} devices={devices} settings={s} set={set} />
          ) : undefined,
      }),
    );
  }
  if (linux) rows.push(item("mic", "voice_mic", "lx.mic.voice", "lx.mic.voiceHint", { control: voiceMic }));
  if (!linux) {
    const level = typeof status?.mic_level === "number" ? status.mic_level : null;
    const device = str(status?.mic_device);
    rows.push(
      item("mic", "boost", "set.voiceBoost", "set.voiceBoostHint", {
        block: (
          <>
            <Segmented
              label={t("set.voiceBoost")}
              value={String(boostStep(s.voice_boost_db))}
              onChange={(v) => set({ voice_boost_db: Number(v) })}
              options={kBoostSteps.map((db) => ({
                value: String(db),
                label: db === 0 ? t("set.voiceBoost.off") : `+${db} dB`,
              }))}
            />
            {level !== null && level < 0.95 && device !== null ? (
              <p className="warn-line set-miclevel">
                {t("set.micLevelLow", { pct: Math.round(level * 100) })}{" "}
                <button
                  type="button"
                  className="quiet"
                  onClick={() =>
                    api.core.devicesMicLevel({ id: device, level: 1 }).then(
                      () => frame.notify({ text: t("set.micLevelDone"), tone: "info" }),
                      (e: unknown) => frame.notify({ text: errorText(e), tone: "warn" }),
                    )
                  }
                >
                  {t("set.micLevelFix")}
                </button>
              </p>
            ) : null}
          </>
        ),
      }),
    );
  }
  rows.push(
    item("mic", "block", "set.blockVoice", "set.blockVoiceHint", { control: sw("block_voice", "set.blockVoice") }),
    item("mic", "ptt", "set.ptt", "set.pttHint", {
      control: (
        <Dropdown
          label={t("set.ptt")}
          value={String(typeof s.ptt_delay_ms === "number" ? s.ptt_delay_ms : 0)}
          onChange={(v) => set({ ptt_delay_ms: Number(v) })}
          options={pttChoices(typeof s.ptt_delay_ms === "number" ? s.ptt_delay_ms : 0).map((ms) => ({
            value: String(ms),
            label: pttLabel(t, lang, ms),
          }))}
        />
      ),
    }),
  );

  // keys
  const grabSecs = typeof s.capture_buffer_secs === "number" ? s.capture_buffer_secs : 0;
  rows.push(
    item("keys", "stopall", "cfg.key.stopAll", null, { control: hk("stop_all_hotkey", "cfg.key.stopAll") }),
    item("keys", "random", "cfg.key.random", null, { control: hk("random_hotkey", "cfg.key.random") }),
    item("keys", "replay", "cfg.key.replay", null, { control: hk("replay_hotkey", "cfg.key.replay") }),
    item("keys", "target", "cfg.key.target", "set.targetKeyHint", { control: hk("target_hotkey", "cfg.key.target") }),
    item("keys", "volume", "cfg.key.volume", "set.volumeKeysHint", {
      control: (
        <div className="set-pair">
          {hk("volume_down_hotkey", "sc.volDown")}
          {hk("volume_up_hotkey", "sc.volUp")}
        </div>
      ),
    }),
    {
      ...item("keys", "grab", "cfg.key.grab", null, { control: hk("grab_hotkey", "cfg.key.grab") }),
      hint: grabSecs > 0 ? t("set.grabKeyHint", { secs: grabSecs }) : t("set.grabKeyOff"),
    },
    item("keys", "pause", "cfg.key.pause", "set.pauseKeysHint", {
      control: hk("pause_hotkeys_hotkey", "cfg.key.pause"),
    }),
    item("keys", "menu", "set.menuHotkey", "set.menuHotkeyHint", { control: hk("menu_hotkey", "set.menuHotkey") }),
  );
  if (ctx.monitors.length >= 2) {
    rows.push(
      item("keys", "overlay_screen", "scr.label", "scr.hint", {
        block: (
          <ScreenPicker
            t={t}
            monitors={ctx.monitors}
            value={typeof s.overlay_screen === "number" ? s.overlay_screen : null}
            onChange={(i) => set({ overlay_screen: i })}
          />
        ),
      }),
    );
  }
  const guard = str(s.modifier_guard) ?? "smart";
  rows.push(
    item("keys", "typing", "set.typing", "set.typingHint", { control: sw("pause_while_typing", "set.typing") }),
    item("keys", "modguard", "set.modGuard", "set.modGuardHint", {
      control: (
        <Dropdown
          label={t("set.modGuard")}
          value={["smart", "strict", "off"].includes(guard) ? guard : "smart"}
          onChange={(v) => set({ modifier_guard: v })}
          options={(["smart", "strict", "off"] as const).map((v) => ({
            value: v,
            label: t(`set.modGuard.${v}`),
            hint: t(`set.modGuard.${v}Hint`),
          }))}
        />
      ),
    }),
  );

  // record
  const source = str(s.record_source) ?? "speaker";
  const shownSource = source === "mic" || source === "both" ? source : "speaker";
  rows.push(
    item("record", "source", "set.recSource", null, {
      control: (
        <Dropdown
          label={t("set.recSource")}
          value={shownSource}
          onChange={(v) => v !== source && set({ record_source: v })}
          options={(["speaker", "mic", "both"] as const).map((v) => ({
            value: v,
            label: t(`rec.source.${v}`),
            hint: t(`set.recSource.${v}Hint`),
          }))}
        />
      ),
    }),
  );
  if (source !== "mic" && source !== "both") {
    rows.push(
      item("record", "scope", "rec.scope", "set.recScopeHint", {
        block: <RecordScopePicker settings={s} onSettings={ctx.save} disabled={false} />,
      }),
    );
  }
  rows.push(
    item("record", "buffer", "set.recBuffer", "set.recBufferHint", {
      control: (
        <Dropdown
          label={t("set.recBuffer")}
          value={String(grabSecs)}
          onChange={(v) => set({ capture_buffer_secs: Number(v) })}
          options={[...new Set([...kRecBuffer, grabSecs])]
            .sort((a, b) => a - b)
            .map((n) => ({
              value: String(n),
              label: n === 0 ? t("set.recBuffer.off") : t("set.recBuffer.secs", { n }),
            }))}
        />
      ),
    }),
    item("record", "trim", "set.recTrim", "set.recTrimHint", { control: sw("record_trim_silence", "set.recTrim") }),
  );

  rows.push(...sttRows(frame, s, ctx.save, ctx.stt));

  // links
  rows.push(
    item("links", "presence", "set.presence", "set.presenceHint", {
      control: sw("discord_presence", "set.presence"),
      block:
        s.discord_presence === true && typeof status?.discord === "string" ? (
          <p className={`presence presence-${status.discord}`}>
            <span className="dot" aria-hidden="true" />
            {t(`set.presence.${status.discord}`)}
          </p>
        ) : undefined,
    }),
  );
  if (s.discord_presence === true)
    rows.push(
      item("links", "names", "set.presenceNames", "set.presenceNamesHint", {
        control: sw("discord_presence_names", "set.presenceNames"),
      }),
    );
  rows.push(
    item("links", "classify", "set.classify", "set.classifyHint", { control: sw("classify", "set.classify") }),
    item("links", "weekly", "set.weekly", "set.weeklyHint", {
      control: (
        <Switch
          label={t("set.weekly")}
          on={s.discord_weekly === true}
          onChange={(on) => {
            set({ discord_weekly: on });
            // The plays already sent are deleted; a failure changes nothing here.
            if (!on) api.cloud(cloudPaths.discordPlaysClear()).catch(() => {});
          }}
        />
      ),
    }),
    item("links", "discordRemote", "set.discordRemote", "set.discordRemoteHint", {
      control: sw("discord_remote", "set.discordRemote"),
    }),
    item("links", "remote", "set.remote", "set.remoteHint", { control: sw("remote_api", "set.remote") }),
  );

  // look
  rows.push(
    item("look", "theme", "set.theme", "set.themeHint", {
      block: (
        <Segmented
          label={t("set.theme")}
          value={prefs.theme}
          onChange={(theme) => setPrefs({ ...prefs, theme })}
          options={(["auto", "dark", "light"] as const).map((v) => ({ value: v, label: t(`set.theme.${v}`) }))}
        />
      ),
    }),
    item("look", "lang", "set.language", null, {
      control: (
        <Segmented
          label={t("set.language")}
          value={lang}
          onChange={frame.setLang}
          options={[
            { value: "tr", label: t("lang.name.tr"), lang: "tr" },
            { value: "en", label: t("lang.name.en"), lang: "en" },
          ]}
        />
      ),
    }),
    item("look", "ontop", "set.onTop", "set.onTopHint", {
      control: <Switch label={t("set.onTop")} on={prefs.onTop} onChange={(on) => setPrefs({ ...prefs, onTop: on })} />,
    }),
    item("look", "typesearch", "set.typeSearch", "set.typeSearchHint", {
      control: (
        <Switch
          label={t("set.typeSearch")}
          on={prefs.typeToSearch}
          onChange={(on) => setPrefs({ ...prefs, typeToSearch: on })}
        />
      ),
    }),
  );
  if (pieces.liteLook) {
    const hint =
      prefs.perf === "auto"
        ? ctx.perfWeak !== null
          ? t("perf.autoIsLow", { why: t(`perf.why.${ctx.perfWeak}`) })
          : t("perf.autoIsHigh")
        : t(prefs.perf === "low" ? "perf.lowHint" : "perf.highHint");
    rows.push({
      ...item("look", "perf", "perf.title", null, {
        block: (
          <Segmented
            label={t("perf.title")}
            value={prefs.perf}
            onChange={(perf) => setPrefs({ ...prefs, perf })}
            options={(["auto", "high", "low"] as const).map((v) => ({ value: v, label: t(`perf.${v}`) }))}
          />
        ),
      }),
      hint,
    });
  }
  if (ctx.gpu !== null) {
    rows.push(
      item("look", "gpu", "perf.gpu", "perf.gpuHint", {
        control: <Switch label={t("perf.gpu")} on={ctx.gpu} onChange={ctx.onGpu} />,
        block: ctx.restart ? (
          <p className="warn-line set-restart">
            {t("perf.restartHint")}{" "}
            <button
              type="button"
              onClick={() =>
                void api.invoke("restart_ui").catch((e: unknown) => frame.notify({ text: errorText(e), tone: "warn" }))
              }
            >
              {t("perf.restart")}
            </button>
          </p>
        ) : undefined,
      }),
    );
  }
  return rows;
}

function CableBox(props: {
  linux: boolean;
  mic: unknown;
  devices: readonly CaptureDevice[];
  settings: Settings;
  set: (p: Settings) => void;
}) {
  const { api, t } = useFrame();
  const ready = props.mic !== "no_cable";
  return (
    <div className="cable-box">
      <ol className="cable-steps">
        <li className={ready ? "done" : "todo"}>
          {t(ready ? "set.cable.found" : "set.cable.install")}
          {!ready && !props.linux ? (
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
      </ol>
      {props.linux ? null : (
        <div className="field">
          <span className="field-label">{t("set.cable.voice")}</span>
          <Dropdown
            label={t("set.cable.voice")}
            value={str(props.settings.voice_mic) ?? ""}
            onChange={(v) => props.set({ voice_mic: v === "" ? null : v })}
            options={[
              { value: "", label: t("set.cable.voiceDefault"), hint: t("set.cable.voiceDefaultHint") },
              ...props.devices.filter((d) => !isCableDevice(d.name)).map((d) => ({ value: d.id, label: d.name })),
            ]}
          />
          <small className="hint">{t("set.cable.voiceHint")}</small>
        </div>
      )}
    </div>
  );
}

function sttRows(
  frame: ReturnType<typeof useFrame>,
  s: Settings,
  save: (s: Settings) => void,
  stt: Record<string, unknown> | null,
): PanelItem[] {
  const { api, t } = frame;
  const tr = obj(s.transcribe);
  const setTr = (patch: Record<string, unknown>) => save({ ...s, transcribe: { ...tr, ...patch } });
  const warn = (e: unknown) => frame.notify({ text: errorText(e), tone: "warn" });
  const row = (id: string, label: string, hint: string | null, rest: Partial<PanelItem>): PanelItem => ({
    group: "stt",
    id,
    label: t(label),
    hint: hint === null ? undefined : t(hint),
    ...rest,
  });
  if (tr.enabled !== true) {
    return [
      {
        ...row("setup", "stt.setup", null, {
          control: (
            <button
              type="button"
              className="primary"
              onClick={() => {
                // The core runs a start only while transcription is on, so the
                // start waits for the saved record.
                frame
                  .saveSettingsWait({ ...s, transcribe: { ...tr, enabled: true } })
                  .then(() => api.core.transcribeStart({ retry_failed: false }))
                  .catch(warn);
              }}
            >
              {t("stt.setup")}
            </button>
          ),
        }),
        hint: `${t("stt.private")} ${t("stt.willDownload", { size: `${sttDownloadMb(stt)} MB` })}`,
      },
    ];
  }
  const st = stt ?? {};
  const busy = st.state === "downloading" || st.state === "running";
  const n = (v: unknown) => (typeof v === "number" ? v : 0);
  let line: string | null = null;
  if (st.state === "downloading")
    line = t(st.stage === "model" ? "stt.downloadingModel" : "stt.downloadingTool", { percent: sttProgress(st) });
  else if (st.state === "running")
    line =
      typeof st.current === "string" && st.current !== ""
        ? t("stt.running", { name: st.current })
        : t("stt.queue", { pending: n(st.pending) });
  const quality = str(tr.quality) ?? "balanced";
  return [
    row("status", "cfg.stt.status", "stt.private", {
      block: (
        <div className="stt-status">
          {busy ? (
            <>
              <progress max={100} value={sttProgress(st)} />
              <p>{line}</p>
            </>
          ) : st.state === "error" && typeof st.error === "string" ? (
            <p className="warn-line">{t("stt.error", { error: st.error })}</p>
          ) : stt ? (
            <p>
              {n(st.done) >= n(st.sounds)
                ? t("stt.allDone", { done: n(st.done) })
                : t("stt.progress", { done: n(st.done), sounds: n(st.sounds) })}
            </p>
          ) : null}
          <div className="set-buttons">
            {busy ? (
              <button type="button" onClick={() => void api.core.transcribeCancel().catch(warn)}>
                {t("stt.cancel")}
              </button>
            ) : st.state === "error" ? (
              <button
                type="button"
                className="primary"
                onClick={() => void api.core.transcribeStart({ retry_failed: true }).catch(warn)}
              >
                {t("stt.tryAgain")}
              </button>
            ) : (
              <>
                <button
                  type="button"
                  onClick={() => void api.core.transcribeStart({ retry_failed: false }).catch(warn)}
                >
                  {t("stt.start")}
                </button>
                <button type="button" onClick={() => void api.core.transcribeStart({ retry_failed: true }).catch(warn)}>
                  {t("stt.retry")}
                </button>
              </>
            )}
          </div>
        </div>
      ),
    }),
    row("quality", "stt.quality", `stt.quality.${["fast", "best"].includes(quality) ? quality : "balanced"}.hint`, {
      control: (
        <Dropdown
          label={t("stt.quality")}
          value={quality}
          onChange={(v) => setTr({ quality: v })}
          options={(["fast", "balanced", "best"] as const).map((v) => ({ value: v, label: t(`stt.quality.${v}`) }))}
        />
      ),
    }),
    row("language", "stt.language", null, {
      control: (
        <Dropdown
          label={t("stt.language")}
          value={str(tr.language) ?? "auto"}
          onChange={(v) => setTr({ language: v })}
          options={(["auto", "tr", "en"] as const).map((v) => ({ value: v, label: t(`stt.language.${v}`) }))}
        />
      ),
    }),
    row("auto", "stt.auto", "stt.auto.hint", {
      control: <Switch label={t("stt.auto")} on={tr.auto === true} onChange={(on) => setTr({ auto: on })} />,
    }),
    row("share", "stt.share", "stt.share.hint", {
      control: <Switch label={t("stt.share")} on={tr.share === true} onChange={(on) => setTr({ share: on })} />,
    }),
    row("clear", "stt.clearModels", "cfg.stt.clearHint", {
      control: (
        <button
          type="button"
          className="quiet"
          onClick={() =>
            api.core.transcribeClear<{ cleared?: number; freed_bytes?: number }>({ remove_models: true }).then(
              (r) => {
                setTr({ enabled: false });
                frame.notify({
                  text: t("stt.cleared", { n: n(r?.cleared), mb: Math.round(n(r?.freed_bytes) / 1048576) }),
                  tone: "info",
                });
              },
              () => {},
            )
          }
        >
          {t("cfg.stt.clear")}
        </button>
      ),
    }),
  ];
}
