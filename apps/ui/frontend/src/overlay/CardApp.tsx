// The translator card: the page of the overlay's window "overlay". It never
// takes the focus or the mouse; the core drives it by events, and once its
// last card has faded out it hides its own window.

import { useEffect, useMemo, useRef, useState } from "react";

import type { Api, CoreEvent } from "../api";
import { detectPlatform, type Lang, makeT, type Translate } from "../texts";
import { KeyCaps } from "../widgets/KeyCaps";
import {
  barScale,
  displayMs,
  errorKey,
  escKey,
  fadeDelays,
  type Grabbed,
  kBars,
  kListenMs,
  kRecordMs,
  langPair,
  lengthClass,
  modeKey,
  scrollPlan,
  stageClass,
  statusLine,
  type TranslatorSettings,
  type Turn,
} from "./card";
import "./overlay.css";

// The exit animation's length (overlay.css, .card.leaving).
export const kExitMs = 220;

type Shown = { kind: "turn"; turn: Turn } | { kind: "record"; record: Grabbed };

function asObject(v: unknown): Record<string, unknown> | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

function languageName(code: string, lang: Lang): string {
  try {
    return new Intl.DisplayNames([lang], { type: "language" }).of(code) ?? code;
  } catch {
    return code;
  }
}

function ErrorText(props: { error: string | undefined; t: Translate }) {
  const e = errorKey(props.error);
  return <>{"key" in e ? props.t(e.key) : e.text}</>;
}

function Meter(props: { level: number }) {
  // A fresh factor per bar on every level change.
  const factors = useMemo(
    () => Array.from({ length: kBars }, () => 0.75 + Math.random() * 0.25),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.level],
  );
  return (
    <div className="ov-meter" aria-hidden="true">
      {factors.map((f, i) => (
        <span key={i} className="ov-bar" style={{ transform: `scaleY(${barScale(i, props.level, f)})` }} />
      ))}
    </div>
  );
}

function ResultText(props: { text: string; stayMs: number }) {
  const box = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const [shift, setShift] = useState<number | null>(null);
  const delays = fadeDelays(props.text);
  const pieces = props.text.match(/\s+|\S+/g) ?? [];
  useEffect(() => {
    const b = box.current;
    const i = inner.current;
    if (!b || !i) return;
    const over = i.scrollHeight - b.clientHeight;
    setShift(over > 0 ? over + 22 : null);
  }, [props.text]);
  const plan = scrollPlan(props.stayMs / 1000);
  const reduced =
    typeof window !== "undefined" && typeof window.matchMedia === "function"
      ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
      : false;
  const style: Record<string, string> = {};
  if (shift !== null) {
    style["--ov-shift"] = `-${shift}px`;
    style["--ov-delay"] = `${plan.delay}s`;
    style["--ov-duration"] = `${plan.duration}s`;
    style["--ov-jump1"] = `${plan.jumps[0]}s`;
    style["--ov-jump2"] = `${plan.jumps[1]}s`;
  }
  const cls = ["ov-result", lengthClass(props.text), shift !== null ? (reduced ? "scroll-jumps" : "scrolls") : ""]
    .filter(Boolean)
    .join(" ");
  return (
    <div className={cls} ref={box}>
      <div className="ov-result-inner" ref={inner} style={style} data-shift={shift ?? undefined}>
        {delays === null ? (
          <span className="ov-fade-whole">{props.text}</span>
        ) : (
          pieces.map((p, i) => (
            <span key={i} className="ov-word" style={{ animationDelay: `${delays[i]}s` }}>
              {p}
            </span>
          ))
        )}
      </div>
    </div>
  );
}

function TurnCard(props: { turn: Turn; settings: TranslatorSettings | null; level: number; lang: Lang; t: Translate }) {
  const { turn, settings, t } = props;
  const pair = langPair(turn, settings);
  const stay = displayMs(turn);
  const esc = escKey(turn);
  const status = statusLine(turn, settings);
  let screen: React.ReactNode = null;
  switch (turn.phase) {
    case "listening":
      screen = (
        <>
          <div className="ov-countdown" style={{ animationDuration: `${kListenMs}ms` }} />
          <Meter level={props.level} />
          <div className="ov-title">{t("mt.listening")}</div>
        </>
      );
      break;
    case "working":
      screen = (
        <>
          <div className="ov-scan" />
          <div className="ov-title">{t("mt.working")}</div>
        </>
      );
      break;
    case "done":
      screen =
        turn.mode === "lang" ? (
          <div className="ov-title">
            {t("ov.langNow")} {languageName(turn.target || "en", props.lang)}
          </div>
        ) : (
          <>
            {turn.heard ? <div className="ov-heard">{turn.heard}</div> : null}
            <ResultText text={turn.text ?? ""} stayMs={stay ?? 0} />
          </>
        );
      break;
    case "error":
      screen = (
        <div className="ov-error">
          <ErrorText error={turn.error} t={t} />
        </div>
      );
      break;
    case "cancelled":
      screen = <div className="ov-title">{t("ov.cancelled")}</div>;
      break;
  }
  return (
    <div className={`card phase-${turn.phase ?? "none"}`} data-testid="ov-card">
      <div className="ov-head">
        <span className={`ov-lamp lamp-${turn.phase ?? "none"}`} />
        <span className="ov-mode">{t(modeKey(turn))}</span>
        <span className="ov-pair">
          {pair.single ? (
            <kbd className="keycap">{pair.source}</kbd>
          ) : (
            <>
              <span className="ov-src">{pair.source}</span>
              <span className="ov-arrow">→</span>
              <span className="ov-dst">{pair.target}</span>
            </>
          )}
        </span>
      </div>
      <div className="ov-screen">{screen}</div>
      {status.length > 0 ? (
        <div className="ov-status">
          {status.map((p, i) =>
            "key" in p ? (
              <span key={i}>{t(p.key)}</span>
            ) : "caps" in p ? (
              <KeyCaps key={i} hotkey={p.caps} t={t} />
            ) : (
              <span key={i}>{" · "}</span>
            ),
          )}
        </div>
      ) : null}
      {esc ? (
        <div className="ov-hint">
          <KeyCaps hotkey="Esc" t={t} /> {t(esc)}
        </div>
      ) : null}
      {stay !== null && (turn.phase === "done" || turn.phase === "error") ? (
        <div className="ov-timer" style={{ animationDuration: `${stay}ms` }} />
      ) : null}
    </div>
  );
}

function RecordCard(props: { record: Grabbed; t: Translate }) {
  const { record, t } = props;
  const failed = typeof record.error === "string" && record.error !== "";
  return (
    <div className={`card phase-${failed ? "error" : "done"}`} data-testid="ov-card">
      <div className="ov-head">
        <span className={`ov-lamp lamp-${failed ? "error" : "done"}`} />
        <span className="ov-mode">{t("ov.modeRecord")}</span>
      </div>
      <div className="ov-screen">
        <div className="ov-title">{t(failed ? "ov.recordFailed" : "ov.recordSaved")}</div>
        <div className="ov-heard">{failed ? record.error : (record.name ?? "")}</div>
      </div>
      {!failed ? <div className="ov-status">{t("ov.recordAdded")}</div> : null}
      <div className="ov-timer" style={{ animationDuration: `${kRecordMs}ms` }} />
    </div>
  );
}

export function CardApp(props: { api: Api; inShell: boolean }) {
  const { api } = props;
  const [lang, setLang] = useState<Lang>("tr");
  const [settings, setSettings] = useState<TranslatorSettings | null>(null);
  const [shown, setShown] = useState<Shown | null>(null);
  const [leaving, setLeaving] = useState<Shown | null>(null);
  const [level, setLevel] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const exitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shownRef = useRef<Shown | null>(null);
  const platform = useMemo(() => detectPlatform(window.location.search, navigator.userAgent), []);
  const t = useMemo(() => makeT(lang, platform), [lang, platform]);

  useEffect(() => {
    document.documentElement.classList.add("ov");
    // A card event that came before this page was ready has placed the
    // window with nothing on it; it goes until the next card.
    if (props.inShell) void api.invoke("overlay_hide").catch(() => {});
    const load = () => {
      api.core.settingsGet<Record<string, unknown>>().then(
        (s) => setSettings((asObject(asObject(s)?.translator) as TranslatorSettings | null) ?? null),
        () => {},
      );
      api.core.uiGet<unknown>({ key: "ui.lang" }).then(
        (v) => {
          if (v === "tr" || v === "en") setLang(v);
        },
        () => {},
      );
    };
    load();
    const clear = () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
    // Shows `next`; dropping the last card starts its exit, after which the
    // window is hidden.
    const show = (next: Shown | null) => {
      const before = shownRef.current;
      shownRef.current = next;
      setShown(next);
      if (next) {
        if (exitTimer.current !== null) clearTimeout(exitTimer.current);
        exitTimer.current = null;
        setLeaving(null);
        return;
      }
      if (!before) return;
      setLeaving(before);
      exitTimer.current = setTimeout(() => {
        exitTimer.current = null;
        setLeaving(null);
        if (props.inShell) void api.invoke("overlay_hide").catch(() => {});
      }, kExitMs);
    };
    const sub = api.onCoreEvent((ev: CoreEvent) => {
      switch (ev.type) {
        case "translator": {
          clear();
          const turn = (asObject(ev.turn) ?? {}) as Turn;
          if (turn.phase === "listening") setLevel(0);
          show({ kind: "turn", turn });
          const ms = displayMs(turn);
          if (ms !== null) timer.current = setTimeout(() => show(null), ms);
          break;
        }
        case "grabbed":
          clear();
          show({ kind: "record", record: ev as Grabbed });
          timer.current = setTimeout(() => show(null), kRecordMs);
          break;
        case "translator_level":
          if (typeof ev.level === "number" && Number.isFinite(ev.level)) setLevel(ev.level);
          break;
        case "settings_changed":
          setSettings((asObject(asObject(ev.settings)?.translator) as TranslatorSettings | null) ?? null);
          break;
        case "resync":
          load();
          break;
      }
    });
    return () => {
      sub.end();
      clear();
      if (exitTimer.current !== null) clearTimeout(exitTimer.current);
    };
  }, [api, props.inShell]);

  const card = shown ?? leaving;
  const stage = stageClass(settings?.card_pos, card?.kind === "record");
  return (
    <div className={`ov-stage ${stage}`} data-testid="ov-stage">
      {card ? (
        <div className={shown ? "ov-slot" : "ov-slot leaving"}>
          {card.kind === "turn" ? (
            <TurnCard turn={card.turn} settings={settings} level={level} lang={lang} t={t} />
          ) : (
            <RecordCard record={card.record} t={t} />
          )}
        </div>
      ) : null}
    </div>
  );
}
