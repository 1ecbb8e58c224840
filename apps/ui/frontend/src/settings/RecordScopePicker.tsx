// What the recorder takes from the speaker: everything, everything but one
// program, or one program. Also used by the recorder window.

import { useCallback, useEffect, useState } from "react";

import { useFrame } from "../frame/context";
import type { Settings } from "../frame/settings";
import { Dropdown } from "../widgets/Dropdown";
import { appKey, appLabel, firstOtherApp, type ScopeMode, scopeEntries, scopeMode, scopeValue } from "./model";

export function RecordScopePicker(props: { settings: Settings; onSettings: (s: Settings) => void; disabled: boolean }) {
  const { api, t } = useFrame();
  const [playing, setPlaying] = useState<string[]>([]);
  const load = useCallback(() => {
    api.core.recordApps<unknown>().then(
      (v) => Array.isArray(v) && setPlaying(v.filter((x): x is string => typeof x === "string")),
      () => {},
    );
  }, [api]);
  useEffect(() => {
    load();
    window.addEventListener("focus", load);
    return () => window.removeEventListener("focus", load);
  }, [load]);

  const s = props.settings;
  const mode = scopeMode(s.record_source);
  const store = (patch: Settings) => {
    if (!props.disabled) props.onSettings({ ...s, ...patch });
  };
  const chooseMode = (m: ScopeMode) => {
    if (m === mode) return;
    if (m === "all") store({ record_source: "speaker" });
    else if (m === "app" && (s.record_app === null || s.record_app === undefined))
      store({ record_source: "app", record_app: firstOtherApp(playing) });
    else store({ record_source: m });
  };
  const current = scopeValue(mode, s.record_app, s.record_exclude);
  const entries = scopeEntries(playing, current);
  const options =
    entries.length === 0
      ? [{ value: "", label: t("rec.app.none") }]
      : entries.map((e) => ({
          value: e.value,
          label: appLabel(e.value),
          hint: t(e.playing ? "rec.app.playing" : "rec.app.silent"),
        }));
  const shown = current === null ? "" : (entries.find((e) => appKey(e.value) === appKey(current))?.value ?? current);
  return (
    <div className="scope-picker">
      <Dropdown
        label={t("rec.scope")}
        value={mode}
        onChange={chooseMode}
        options={[
          { value: "all", label: t("rec.scope.all"), hint: t("rec.scope.allHint") },
          { value: "all_except", label: t("rec.scope.except"), hint: t("rec.scope.exceptHint") },
          { value: "app", label: t("rec.scope.app"), hint: t("rec.scope.appHint") },
        ]}
      />
      {mode !== "all" ? (
        <Dropdown
          label={t("rec.scope.which")}
          value={shown}
          onChange={(v) => v !== "" && store(mode === "app" ? { record_app: v } : { record_exclude: v })}
          options={options}
        />
      ) : null}
    </div>
  );
}
