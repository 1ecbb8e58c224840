import { useId } from "react";

export function Toggle(props: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="toggle">
      <button
        type="button"
        role="switch"
        id={id}
        aria-checked={props.checked}
        aria-describedby={props.hint ? `${id}-hint` : undefined}
        className={props.checked ? "switch switch-on" : "switch"}
        onClick={() => props.onChange(!props.checked)}
      >
        <span className="switch-knob" />
      </button>
      <label htmlFor={id}>{props.label}</label>
      {props.hint ? (
        <small id={`${id}-hint`} className="hint">
          {props.hint}
        </small>
      ) : null}
    </div>
  );
}
