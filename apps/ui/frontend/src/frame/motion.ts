// Whether animations should stay still: the system asks for reduced motion,
// or the lite look is on. Every animated piece reads this one hook.

import { useEffect, useState } from "react";

import { useFrame } from "./context";

const kQuery = "(prefers-reduced-motion: reduce)";

function systemPrefers(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(kQuery).matches;
}

export function useSystemReducedMotion(): boolean {
  const [reduced, setReduced] = useState(systemPrefers);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const mq = window.matchMedia(kQuery);
    const on = () => setReduced(mq.matches);
    mq.addEventListener?.("change", on);
    return () => mq.removeEventListener?.("change", on);
  }, []);
  return reduced;
}

export function useReducedMotion(): boolean {
  const system = useSystemReducedMotion();
  const { lite } = useFrame();
  return system || lite;
}
