// The live scope: 160 columns of input and output level with the pitch line,
// drawn on a canvas at animation frames, and the read-outs beside it.

import { type MutableRefObject, useEffect, useRef, useState } from "react";

import type { Translate } from "../texts";
import { noteName } from "./format";

export interface Meter {
  in_db?: number;
  out_db?: number;
  pitch_hz?: number;
  own_hz?: number;
  gate_open?: boolean;
  latency_ms?: number;
  ai_active?: boolean;
}

export const kColumns = 160;
const kColumnMs = 33;

interface Column {
  i: number;
  o: number;
  p: number;
}

const level = (db: number | undefined) => Math.min(1, Math.max(0, ((db ?? -60) + 60) / 60));

export function columnOf(m: Meter | null): Column {
  if (!m) return { i: 0, o: 0, p: 0 };
  return { i: level(m.in_db), o: level(m.out_db), p: m.pitch_hz ?? 0 };
}

// Height 0 … 1 of a pitch on the 60 … 400 Hz logarithmic scale.
export function pitchY(hz: number): number {
  return Math.min(1, Math.max(0, Math.log(hz / 60) / Math.log(400 / 60)));
}

export function Scope(props: { meterRef: MutableRefObject<Meter | null>; t: Translate; fault: boolean }) {
  const { t, meterRef } = props;
  const canvas = useRef<HTMLCanvasElement>(null);
  const [read, setRead] = useState<Meter | null>(null);

  useEffect(() => {
    const cols: Column[] = Array.from({ length: kColumns }, () => ({ i: 0, o: 0, p: 0 }));
    let last = 0;
    let frame = 0;
    const draw = (now: number) => {
      frame = requestAnimationFrame(draw);
      if (now - last <= kColumnMs) return;
      last = now;
      cols.shift();
      cols.push(columnOf(meterRef.current));
      const c = canvas.current;
      const g = c?.getContext("2d");
      if (!c || !g) return;
      const w = c.width;
      const h = c.height;
      const cs = getComputedStyle(c);
      const low = cs.getPropertyValue("--scope-low").trim() || "#3b82f6";
      const high = cs.getPropertyValue("--scope-high").trim() || "#22c55e";
      const line = cs.getPropertyValue("--scope-pitch").trim() || "#f59e0b";
      g.clearRect(0, 0, w, h);
      const cw = w / kColumns;
      cols.forEach((col, k) => {
        g.globalAlpha = 0.25 + (0.75 * k) / (kColumns - 1);
        g.fillStyle = low;
        g.fillRect(k * cw, h - col.i * h, cw * 0.9, col.i * h);
        g.fillStyle = high;
        g.fillRect(k * cw + cw * 0.25, h - col.o * h, cw * 0.4, col.o * h);
      });
      g.globalAlpha = 1;
      g.strokeStyle = line;
      g.lineWidth = 2;
      g.beginPath();
      let open = false;
      cols.forEach((col, k) => {
        if (col.p <= 0) {
          open = false;
          return;
        }
        const x = k * cw + cw / 2;
        const y = h - pitchY(col.p) * h;
        if (open) g.lineTo(x, y);
        else g.moveTo(x, y);
        open = true;
      });
      g.stroke();
    };
    frame = requestAnimationFrame(draw);
    const tick = setInterval(() => setRead(meterRef.current ? { ...meterRef.current } : null), 120);
    return () => {
      cancelAnimationFrame(frame);
      clearInterval(tick);
    };
  }, [meterRef]);

  const pitch = read?.pitch_hz ?? 0;
  const speaking = read?.gate_open === true && (read.out_db ?? -100) > -70;
  return (
    <div className={`vscope${props.fault ? " fault" : ""}`}>
      <canvas ref={canvas} className="vscope-canvas" width={480} height={120} />
      <div className="vscope-read">
        <strong className="vscope-note">{pitch > 0 ? noteName(pitch) : "\u2014"}</strong>
        <span className="vscope-hz">{pitch > 0 ? `${Math.round(pitch)} Hz` : t("voice.noPitch")}</span>
        {(read?.own_hz ?? 0) > 0 ? (
          <span className="vscope-own">{t("voice.ownPitch", { hz: Math.round(read!.own_hz!) })}</span>
        ) : null}
        <span className={`vlamp${speaking ? " on" : ""}`}>{t("voice.speaking")}</span>
        <span className="vscope-lat">{t("voice.latency", { ms: Math.round(read?.latency_ms ?? 0) })}</span>
        {read?.ai_active ? <span className="vbadge">{t("voice.aiOn")}</span> : null}
      </div>
    </div>
  );
}
