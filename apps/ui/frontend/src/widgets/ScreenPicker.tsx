import { type Monitor, monitorMap } from "../shared/monitors";
import type { Translate } from "../texts";

// An index at or beyond the list's end counts as automatic.
export function ScreenPicker(props: {
  t: Translate;
  monitors: readonly Monitor[];
  value: number | null;
  onChange: (index: number | null) => void;
}) {
  const { t, monitors } = props;
  const value = props.value !== null && props.value >= 0 && props.value < monitors.length ? props.value : null;
  const boxes = monitorMap(monitors);
  const pick = (v: number | null) => v !== value && props.onChange(v);
  return (
    <div role="radiogroup" aria-label={t("scr.label")} className="screen-picker">
      <button
        type="button"
        role="radio"
        aria-checked={value === null}
        className={value === null ? "scr-auto scr-on" : "scr-auto"}
        onClick={() => pick(null)}
      >
        <strong>{t("scr.auto")}</strong>
        <small className="hint">{t("scr.autoHint")}</small>
      </button>
      <div className="scr-map">
        {monitors.map((m, i) => {
          const b = boxes[i]!;
          const aria = `${t("scr.aria", { n: i + 1 })}, ${m.width}×${m.height}${m.primary ? `, ${t("scr.main")}` : ""}`;
          return (
            <button
              key={i}
              type="button"
              role="radio"
              aria-checked={value === i}
              aria-label={aria}
              className={value === i ? "scr-mon scr-on" : "scr-mon"}
              style={{ left: b.left, top: b.top, width: b.width, height: b.height }}
              onClick={() => pick(i)}
            >
              <span>{i + 1}</span>
              {m.primary ? <small>{t("scr.main")}</small> : null}
              {value === i ? (
                <span className="scr-shapes" aria-hidden="true">
                  <span className="scr-card" />
                  <span className="scr-menu" />
                </span>
              ) : null}
            </button>
          );
        })}
      </div>
    </div>
  );
}
