import type { Theme } from "../frame/prefs";
import type { Translate } from "../texts";

const kThemes: readonly Theme[] = ["auto", "light", "dark"];

// Three cards, each a miniature window in its look.
export function ThemePicker(props: { t: Translate; value: Theme; onChange: (theme: Theme) => void }) {
  const { t } = props;
  return (
    <div role="radiogroup" aria-label={t("set.theme")} className="theme-picker">
      {kThemes.map((theme) => (
        <button
          key={theme}
          type="button"
          role="radio"
          aria-checked={props.value === theme}
          className={props.value === theme ? "theme-card theme-card-on" : "theme-card"}
          data-theme-card={theme}
          onClick={() => props.value !== theme && props.onChange(theme)}
        >
          <span className={`theme-mini theme-mini-${theme}`} aria-hidden="true">
            <span className="theme-mini-bar" />
            <span className="theme-mini-row" />
            <span className="theme-mini-row" />
          </span>
          <span>{t(`set.theme.${theme}`)}</span>
        </button>
      ))}
    </div>
  );
}
