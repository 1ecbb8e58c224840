// A peak envelope drawn on a canvas as wide as its box, drawn again when the
// box changes size; a drag over it makes a selection.

import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { selectionFromDrag, type Span } from "./editorModel";

// Each peak is the largest magnitude of its stretch (0–1): a bar mirrored
// around the middle line, the selected stretch shaded behind.
function draw(canvas: HTMLCanvasElement, peaks: readonly number[], durationMs: number, sel: Span | null) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  canvas.width = Math.max(1, Math.round(w * ratio));
  canvas.height = Math.max(1, Math.round(h * ratio));
  const g = canvas.getContext("2d");
  if (!g) return;
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const style = getComputedStyle(canvas);
  if (sel && durationMs > 0) {
    g.fillStyle = style.getPropertyValue("--wave-sel").trim() || "#3b82f633";
    const x0 = (sel.start / durationMs) * w;
    g.fillRect(x0, 0, Math.max(1, (sel.end / durationMs) * w - x0), h);
  }
  g.fillStyle = style.getPropertyValue("--wave").trim() || "#64748b";
  const mid = h / 2;
  const n = peaks.length;
  if (n === 0) return;
  // One bar per pixel column: a column takes the largest peak it covers.
  for (let x = 0; x < w; ++x) {
    const from = Math.floor((x / w) * n);
    const to = Math.max(from + 1, Math.floor(((x + 1) / w) * n));
    let p = 0;
    for (let i = from; i < to && i < n; ++i) p = Math.max(p, peaks[i]!);
    const half = Math.max(0.5, Math.min(1, p) * mid);
    g.fillRect(x, mid - half, 1, half * 2);
  }
}

export function Waveform(props: {
  peaks: readonly number[] | null;
  durationMs: number;
  selection: Span | null;
  label: string;
  onSelect?: (sel: Span | null) => void;
  className?: string;
}) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [width, setWidth] = useState(0);
  const drag = useRef<number | null>(null);
  const [live, setLive] = useState<Span | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth(el.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const shown = live ?? props.selection;
  useEffect(() => {
    const el = ref.current;
    if (!el || !props.peaks) return;
    draw(el, props.peaks, props.durationMs, shown);
    // What was drawn, for whoever checks that the drawing followed the size.
    el.dataset.drawnWidth = String(el.clientWidth);
  }, [props.peaks, props.durationMs, shown, width]);

  const x = (e: React.PointerEvent) => e.clientX - e.currentTarget.getBoundingClientRect().left;
  const select = props.onSelect;
  return (
    <canvas
      ref={ref}
      className={props.className ?? "wave"}
      role="img"
      aria-label={props.label}
      aria-busy={props.peaks ? undefined : true}
      data-peaks={props.peaks ? props.peaks.length : undefined}
      onPointerDown={
        select
          ? (e) => {
              drag.current = x(e);
              e.currentTarget.setPointerCapture?.(e.pointerId);
              setLive(null);
            }
          : undefined
      }
      onPointerMove={
        select
          ? (e) => {
              if (drag.current === null) return;
              setLive(selectionFromDrag(drag.current, x(e), e.currentTarget.clientWidth, props.durationMs));
            }
          : undefined
      }
      onPointerUp={
        select
          ? (e) => {
              if (drag.current === null) return;
              const sel = selectionFromDrag(drag.current, x(e), e.currentTarget.clientWidth, props.durationMs);
              drag.current = null;
              setLive(null);
              select(sel);
            }
          : undefined
      }
    />
  );
}
