import { type ReactNode, useEffect, useId, useRef, useState } from "react";

export interface DropdownOption<T extends string> {
  value: T;
  label: string;
  hint?: string;
  icon?: ReactNode;
}

// A button that opens a list of options; Up, Down, Enter and Escape work in
// the open list.
export function Dropdown<T extends string>(props: {
  options: readonly DropdownOption<T>[];
  value: T;
  onChange: (value: T) => void;
  label: string;
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const id = useId();
  const wrap = useRef<HTMLDivElement>(null);
  const current = props.options.find((o) => o.value === props.value);

  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!wrap.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);

  const choose = (i: number) => {
    const o = props.options[i];
    if (o) props.onChange(o.value);
    setOpen(false);
  };

  return (
    <div className="dropdown" ref={wrap}>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={props.label}
        aria-controls={`${id}-list`}
        onClick={() => {
          setActive(
            Math.max(
              0,
              props.options.findIndex((o) => o.value === props.value),
            ),
          );
          setOpen(!open);
        }}
        onKeyDown={(e) => {
          if (!open) {
            if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              setActive(
                Math.max(
                  0,
                  props.options.findIndex((o) => o.value === props.value),
                ),
              );
              setOpen(true);
            }
            return;
          }
          if (e.key === "ArrowDown") setActive((a) => Math.min(props.options.length - 1, a + 1));
          else if (e.key === "ArrowUp") setActive((a) => Math.max(0, a - 1));
          else if (e.key === "Enter" || e.key === " ") choose(active);
          else if (e.key === "Escape") setOpen(false);
          else return;
          e.preventDefault();
          e.stopPropagation();
        }}
      >
        {current?.icon}
        {current?.label ?? ""}
      </button>
      {open ? (
        <ul className="dropdown-list" role="listbox" id={`${id}-list`} aria-label={props.label}>
          {props.options.map((o, i) => (
            <li
              key={o.value}
              role="option"
              aria-selected={o.value === props.value}
              className={i === active ? "dropdown-item active" : "dropdown-item"}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => choose(i)}
            >
              {o.icon}
              <span>{o.label}</span>
              {o.hint ? <small className="hint">{o.hint}</small> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
