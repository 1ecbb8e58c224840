// The shared knob: a dial over 270° from −135°, dragged vertically, turned by
// the wheel and the keys, reset by a double click.

import { useRef } from "react";

import { changed, fromPosition, home, isOff, type KnobSpec, position, snap, stepBy } from "./format";

export interface KnobProps extends KnobSpec {
  label: string;
  value: number;
  display: (v: number) => string;
  offLabel?: string;
  dimmed?: boolean;
  disabled?: boolean;
  onChange: (v: number) => void;
}

const kSweep = 270;
const kStart = -135;

function arc(from: number, to: number): string {
  const r = 18;
  const a0 = ((kStart + from * kSweep - 90) * Math.PI) / 180;
  const a1 = ((kStart + to * kSweep - 90) * Math.PI) / 180;
  const large = Math.abs(to - from) * kSweep > 180 ? 1 : 0;
  const sweep = to >= from ? 1 : 0;
  const p = (a: number) => `${(22 + r * Math.cos(a)).toFixed(2)} ${(22 + r * Math.sin(a)).toFixed(2)}`;
  return `M ${p(a0)} A ${r} ${r} 0 ${large} ${sweep} ${p(a1)}`;
}

export function Knob(props: KnobProps) {
  const drag = useRef<{ y: number; pos: number } | null>(null);
  const { value } = props;
  const spec: KnobSpec = props;
  const off = isOff(spec, value);
  const pos = position(spec, value);
  const text = off && props.offLabel ? props.offLabel : props.display(value);
  const set = (v: number) => {
    const next = snap(spec, v);
    if (next !== value) props.onChange(next);
  };
  const centre = props.centred ? position(spec, 0) : 0;
  return (
    <div
      className={`knob${props.dimmed ? " dimmed" : ""}${changed(spec, value) ? " changed" : ""}`}
      role="slider"
      tabIndex={props.disabled ? -1 : 0}
      aria-label={props.label}
      aria-valuemin={spec.offable ? 0 : spec.min}
      aria-valuemax={spec.max}
      aria-valuenow={value}
      aria-valuetext={text}
      aria-disabled={props.disabled === true}
      onKeyDown={(e) => {
        if (props.disabled) return;
        if (e.key === "ArrowUp" || e.key === "ArrowRight") props.onChange(stepBy(spec, value, 1));
        else if (e.key === "ArrowDown" || e.key === "ArrowLeft") props.onChange(stepBy(spec, value, -1));
        else if (e.key === "PageUp") props.onChange(stepBy(spec, value, 10));
        else if (e.key === "PageDown") props.onChange(stepBy(spec, value, -10));
        else if (e.key === "Home") set(home(spec));
        else if (e.key === "End") set(spec.max);
        else return;
        e.preventDefault();
      }}
      onWheel={(e) => {
        if (props.disabled || e.deltaY === 0) return;
        props.onChange(stepBy(spec, value, (e.deltaY < 0 ? 1 : -1) * (e.shiftKey ? 10 : 1)));
      }}
      onDoubleClick={() => {
        if (!props.disabled) set(props.reset);
      }}
      onPointerDown={(e) => {
        if (props.disabled || e.button !== 0) return;
        drag.current = { y: e.clientY, pos };
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const per = e.shiftKey ? 900 : 180;
        set(fromPosition(spec, d.pos + (d.y - e.clientY) / per));
      }}
      onPointerUp={() => {
        drag.current = null;
      }}
      onPointerCancel={() => {
        drag.current = null;
      }}
    >
      <svg className="knob-dial" viewBox="0 0 44 44" aria-hidden="true">
        <path className="knob-track" d={arc(0, 1)} />
        {off || Math.abs(pos - centre) < 0.001 ? null : (
          <path className="knob-value" d={pos >= centre ? arc(centre, pos) : arc(pos, centre)} />
        )}
        <line
          className="knob-needle"
          x1="22"
          y1="22"
          x2="22"
          y2="8"
          transform={`rotate(${kStart + pos * kSweep} 22 22)`}
        />
      </svg>
      <span className="knob-label">{props.label}</span>
      <span className="knob-read">{text}</span>
    </div>
  );
}
