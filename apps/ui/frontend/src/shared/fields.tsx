// The ducking and push-to-talk delay fields the settings panel and the
// wizard share.

import type { Lang, Translate } from "../texts";
import { Dropdown } from "../widgets/Dropdown";

export const kDuckLevels = ["off", "half", "most", "mute"] as const;
export type DuckLevel = (typeof kDuckLevels)[number];

const kPttChoices = [0, 150, 300, 500, 800, 1200];

// The fixed choices plus a stored value outside them, ascending.
export function pttChoices(stored: number): number[] {
  const all = kPttChoices.includes(stored) || !Number.isFinite(stored) ? [...kPttChoices] : [...kPttChoices, stored];
  return all.sort((a, b) => a - b);
}

export function pttLabel(t: Translate, lang: Lang, ms: number): string {
  if (ms === 0) return t("set.ptt.off");
  const locale = lang === "tr" ? "tr-TR" : "en-US";
  if (ms >= 1000)
    return `${new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(ms / 1000)} ${t("dur.unit")}`;
  return `${new Intl.NumberFormat(locale).format(ms)} ms`;
}

export function DuckingField(props: { t: Translate; value: string; onChange: (level: DuckLevel) => void }) {
  const { t } = props;
  const value = (kDuckLevels as readonly string[]).includes(props.value) ? (props.value as DuckLevel) : "off";
  return (
    <div className="field">
      <span className="field-label">{t("set.duck")}</span>
      <Dropdown
        label={t("set.duck")}
        options={kDuckLevels.map((l) => ({ value: l, label: t(`set.duck.${l}`) }))}
        value={value}
        onChange={props.onChange}
      />
      <small className="hint">{t("set.duckHint")}</small>
    </div>
  );
}

export function PttDelayField(props: { t: Translate; lang: Lang; value: number; onChange: (ms: number) => void }) {
  const { t } = props;
  const options = pttChoices(props.value).map((ms) => ({ value: String(ms), label: pttLabel(t, props.lang, ms) }));
  return (
    <div className="field">
      <span className="field-label">{t("set.ptt")}</span>
      <Dropdown
        label={t("set.ptt")}
        options={options}
        value={String(props.value)}
        onChange={(v) => props.onChange(Number(v))}
      />
      <small className="hint">{t("set.pttHint")}</small>
    </div>
  );
}
