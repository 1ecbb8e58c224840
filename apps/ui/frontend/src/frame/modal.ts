// Modal layers form a stack: Escape goes to the topmost one only. A hotkey
// field that records takes every key at the capture phase before this
// listener sees it, so there Escape only cancels the recording.

import { useEffect, useRef } from "react";

interface Layer {
  id: number;
  escape: () => void;
}

const stack: Layer[] = [];
let nextId = 1;
let listening = false;

function onKey(e: KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const top = stack[stack.length - 1];
  if (!top) return;
  e.preventDefault();
  e.stopPropagation();
  top.escape();
}

export function modalDepth(): number {
  return stack.length;
}

// Registers a layer while `active`; `onEscape` runs when it is on top.
export function useModalLayer(onEscape: () => void, active = true): void {
  const cb = useRef(onEscape);
  cb.current = onEscape;
  useEffect(() => {
    if (!active) return;
    const layer: Layer = { id: nextId++, escape: () => cb.current() };
    stack.push(layer);
    if (!listening) {
      listening = true;
      window.addEventListener("keydown", onKey);
    }
    return () => {
      const i = stack.findIndex((l) => l.id === layer.id);
      if (i >= 0) stack.splice(i, 1);
    };
  }, [active]);
}
