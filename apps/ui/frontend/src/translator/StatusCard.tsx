// The small card the main window shows while the translator works and its
// over-the-game card is off: listening, translating, then the result.

import { useEffect, useRef, useState } from "react";

import { useFrame } from "../frame/context";
import { cardFor, cardLines, readTurn, type Turn } from "./model";

export function TranslatorStatusCard(props: { enabled: boolean }) {
  const { api, t } = useFrame();
  const [turn, setTurn] = useState<Turn | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const clear = () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
    const sub = api.onCoreEvent((ev) => {
      if (ev.type !== "translator") return;
      const next = readTurn(ev.turn);
      if (!next) return;
      clear();
      const card = cardFor(next);
      setTurn(card.show ? next : null);
      if (card.hideAfterMs !== null) timer.current = setTimeout(() => setTurn(null), card.hideAfterMs);
    });
    return () => {
      sub.end();
      clear();
    };
  }, [api]);

  if (!props.enabled || turn === null) return null;
  const lines = cardLines(turn, t);
  return (
    <button
      type="button"
      className={`mt-card phase-${turn.phase}`}
      data-phase={turn.phase}
      aria-label={t("mt.card.hide")}
      onClick={() => {
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = null;
        setTurn(null);
      }}
    >
      <span
        className={`lamp lamp-${turn.phase === "error" ? "error" : turn.phase === "done" ? "ok" : "info"}`}
        aria-hidden="true"
      />
      <span className="mt-card-body" role="status">
        {lines.status ? <span className="mt-card-status">{lines.status}</span> : null}
        {lines.text !== null ? <strong className="mt-card-text">{lines.text}</strong> : null}
        {lines.meta ? <span className="mt-card-meta muted">{lines.meta}</span> : null}
        {lines.error ? <span className="mt-card-error">{lines.error}</span> : null}
      </span>
    </button>
  );
}
