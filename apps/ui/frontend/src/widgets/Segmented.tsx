import { useRef } from "react";

export interface SegmentedOption<T extends string> {
  value: T;
  label: string;
  lang?: string;
  badge?: string;
  // A choice this machine cannot make: shown, never picked.
  disabled?: boolean;
}

// A row of mutually exclusive choices; arrow keys move the choice.
export function Segmented<T extends string>(props: {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  label: string;
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const idx = props.options.findIndex((o) => o.value === props.value);
  const move = (d: number) => {
    const n = props.options.length;
    let next = Math.max(0, idx);
    for (let step = 0; step < n; step++) {
      next = (next + d + n) % n;
      if (!props.options[next]!.disabled) break;
    }
    // Every other choice disabled: the key leaves the choice as it is (the
    // shown choice may differ from the stored one, which it must not overwrite).
    if (props.options[next]!.disabled || next === idx) return;
    props.onChange(props.options[next]!.value);
    refs.current[next]?.focus();
  };
  return (
    <div className="segmented" role="radiogroup" aria-label={props.label}>
      {props.options.map((o, i) => (
        <button
          key={o.value}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="radio"
          aria-checked={o.value === props.value}
          tabIndex={o.value === props.value || (idx < 0 && i === 0) ? 0 : -1}
          lang={o.lang}
          disabled={o.disabled}
          className={o.value === props.value ? "seg seg-on" : "seg"}
          onClick={() => {
            if (o.value !== props.value) props.onChange(o.value);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowRight" || e.key === "ArrowDown") {
              e.preventDefault();
              move(1);
            } else if (e.key === "ArrowLeft" || e.key === "ArrowUp") {
              e.preventDefault();
              move(-1);
            }
          }}
        >
          {o.label}
          {o.badge ? <span className="badge">{o.badge}</span> : null}
        </button>
      ))}
    </div>
  );
}
