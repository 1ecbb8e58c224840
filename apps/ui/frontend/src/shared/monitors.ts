// The monitor list: sorted by x, then y, in device pixels. `overlay_screen`
// is an index into this sorted list, so the overlay must sort the same way.

import { useCallback, useEffect, useState } from "react";

import type { Api } from "../api";

export interface Monitor {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  primary: boolean;
}

export function sortMonitors(list: readonly Monitor[]): Monitor[] {
  return [...list].sort((a, b) => a.x - b.x || a.y - b.y);
}

function isMonitor(v: unknown): v is Monitor {
  const m = v as Monitor;
  return typeof m === "object" && m !== null && [m.x, m.y, m.width, m.height].every((n) => typeof n === "number");
}

// Read on mount and on every window focus; a failed read keeps the list.
export function useMonitors(api: Api): Monitor[] {
  const [list, setList] = useState<Monitor[]>([]);
  const read = useCallback(() => {
    api.invoke<unknown>("monitors").then(
      (v) => {
        if (Array.isArray(v))
          setList(sortMonitors(v.filter(isMonitor).map((m) => ({ ...m, primary: m.primary === true }))));
      },
      () => {},
    );
  }, [api]);
  useEffect(() => {
    read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, [read]);
  return list;
}

export interface MapBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Each monitor's button on a map at most 300 × 118 px.
export function monitorMap(list: readonly Monitor[]): MapBox[] {
  if (list.length === 0) return [];
  const left = Math.min(...list.map((m) => m.x));
  const top = Math.min(...list.map((m) => m.y));
  const right = Math.max(...list.map((m) => m.x + m.width));
  const bottom = Math.max(...list.map((m) => m.y + m.height));
  const scale = Math.min(300 / Math.max(1, right - left), 118 / Math.max(1, bottom - top));
  return list.map((m) => ({
    left: (m.x - left) * scale + 3,
    top: (m.y - top) * scale + 3,
    width: m.width * scale - 6,
    height: m.height * scale - 6,
  }));
}
