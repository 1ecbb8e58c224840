// The product tour: dims the main window except one marked element at a
// time, rings it and puts a card with its title and sentence beside it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

import { useFrame } from "../frame/context";
import { useReducedMotion } from "../frame/motion";
import { cardWidth, holeRadius, keepSteps, placeCard, type Rect, spotlight, type TourStep } from "./model";

function targetOf(step: TourStep): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-tour="${step.target}"]`);
}

function hasSize(el: HTMLElement | null): boolean {
  if (!el) return false;
  const b = el.getBoundingClientRect();
  return b.width > 0 && b.height > 0;
}

export function ProductTour(props: { onDone: () => void }) {
  const { t } = useFrame();
  const reduced = useReducedMotion();
  const [steps] = useState(() =>
    keepSteps((target) => hasSize(document.querySelector<HTMLElement>(`[data-tour="${target}"]`))),
  );
  const [index, setIndex] = useState(0);
  const [rect, setRect] = useState<Rect | null>(null);
  const [cardH, setCardH] = useState(180);
  const [win, setWin] = useState({ w: window.innerWidth, h: window.innerHeight });
  const cardRef = useRef<HTMLDivElement | null>(null);
  const primaryRef = useRef<HTMLButtonElement | null>(null);
  const done = useRef(props.onDone);
  done.current = props.onDone;
  const ended = useRef(false);
  const end = useCallback(() => {
    if (ended.current) return;
    ended.current = true;
    done.current();
  }, []);

  useEffect(() => {
    if (steps.length === 0) end();
  }, [end, steps.length]);

  const step = steps[Math.min(index, steps.length - 1)];
  const at = useRef(index);
  at.current = index;
  const next = useCallback(() => {
    if (at.current + 1 >= steps.length) end();
    else setIndex(at.current + 1);
  }, [end, steps.length]);
  const back = useCallback(() => setIndex((i) => Math.max(0, i - 1)), []);

  // The step's rectangle, kept up to date at most once per frame.
  useEffect(() => {
    if (!step) return;
    const el = targetOf(step);
    if (el) {
      const b = el.getBoundingClientRect();
      if (b.top < 0 || b.bottom > window.innerHeight)
        el.scrollIntoView({ block: "nearest", behavior: reduced ? "auto" : "smooth" });
    }
    let frame = 0;
    const measure = () => {
      frame = 0;
      const now = targetOf(step);
      setWin({ w: window.innerWidth, h: window.innerHeight });
      if (!now || !hasSize(now)) {
        setRect(null);
        return;
      }
      setRect(spotlight(now.getBoundingClientRect(), window.innerHeight));
    };
    const soon = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    window.addEventListener("resize", soon);
    document.addEventListener("scroll", soon, true);
    const watch = typeof ResizeObserver === "function" && el ? new ResizeObserver(soon) : null;
    if (watch && el) watch.observe(el);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      window.removeEventListener("resize", soon);
      document.removeEventListener("scroll", soon, true);
      watch?.disconnect();
    };
  }, [reduced, step]);

  // After every render: the card's height follows its text, its language and the window.
  // Only a changed height sets the state, so the renders end there.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const h = cardRef.current?.offsetHeight;
    if (h && h !== cardH) setCardH(h);
  });

  // Focus again on each step, and when the card moves between the spotlight and the centre.
  const centred = rect === null;
  useEffect(() => {
    primaryRef.current?.focus({ preventScroll: true });
  }, [index, centred]);

  // The tour's keys come before every other handler and go no further.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      let act: (() => void) | null = null;
      if (e.key === "Escape") act = end;
      else if (e.key === "ArrowRight" || e.key === "Enter") act = next;
      else if (e.key === "ArrowLeft") act = back;
      if (!act) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      act();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [back, end, next]);

  if (!step) return null;
  const w = cardWidth(win.w);
  const total = steps.length;
  const last = index + 1 >= total;
  const place = rect ? placeCard(rect, { w, h: cardH }, win) : null;
  const move = reduced ? undefined : "left 0.25s ease, top 0.25s ease, width 0.25s ease, height 0.25s ease";

  return (
    <div className={`tour${reduced ? " still" : ""}`} data-step={step.topic}>
      <div className="tour-block" aria-hidden="true" />
      {rect && place ? (
        <>
          <div
            className="tour-hole"
            aria-hidden="true"
            style={{
              left: rect.x,
              top: rect.y,
              width: rect.w,
              height: rect.h,
              borderRadius: holeRadius(rect),
              transition: move,
            }}
          />
          <div
            key={index}
            className="tour-ring"
            aria-hidden="true"
            style={{
              left: rect.x,
              top: rect.y,
              width: rect.w,
              height: rect.h,
              borderRadius: holeRadius(rect),
              transition: move,
            }}
          />
          <div
            ref={cardRef}
            className="tour-card"
            role="dialog"
            aria-modal="true"
            aria-labelledby="tour-title"
            data-side={place.side}
            style={{
              left: place.x,
              top: place.y,
              width: w,
              transition: reduced ? undefined : "left 0.25s ease, top 0.25s ease",
            }}
          >
            <div className="tour-count">
              <span className="tour-n">{index + 1}</span>
              <span className="tour-segs" role="group" aria-label={t("tour.count", { n: index + 1, total })}>
                {steps.map((s, i) => (
                  <button
                    key={s.topic}
                    type="button"
                    className={`tour-seg${i < index ? " done" : ""}${i === index ? " on" : ""}`}
                    aria-label={t(`help.${s.topic}.title`)}
                    aria-current={i === index ? "step" : undefined}
                    onClick={() => setIndex(i)}
                  />
                ))}
              </span>
              <span className="tour-total muted">/ {total}</span>
            </div>
            <h3 id="tour-title">{t(`help.${step.topic}.title`)}</h3>
            <p className="tour-body">{t(`help.${step.topic}.body`)}</p>
            <p className="tour-keys muted">
              <kbd>←</kbd> <kbd>→</kbd> {t("tour.keysMove")} · <kbd>{t("tour.keyEsc")}</kbd> {t("tour.keysClose")}
            </p>
            <div className="tour-actions">
              <button type="button" className="quiet" data-tour-act="skip" onClick={end}>
                {t("tour.skip")}
              </button>
              <span className="tour-gap" />
              {index > 0 ? (
                <button type="button" data-tour-act="back" onClick={back}>
                  {t("wz.back")}
                </button>
              ) : null}
              <button ref={primaryRef} type="button" className="primary" data-tour-act="next" onClick={next}>
                {t(last ? "tour.done" : "tour.next")}
              </button>
            </div>
          </div>
        </>
      ) : null}
    </div>
  );
}
