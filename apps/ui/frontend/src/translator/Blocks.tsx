// The translator group's blocks: the state of the installation, the model
// cards, the try box with its talk button, and the recent translations.

import { type KeyboardEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { keyCaps } from "../shared/format";
import { readTurn, type Turn } from "./model";
import {
  HoldChain,
  historyHead,
  type HistoryEntry,
  modelGb,
  modelVramGb,
  percentText,
  progressOf,
  readHistory,
  type SetupStatus,
  type Tier,
  turnErrorText,
  turnMeta,
} from "./rules";
import { ShortDownload } from "./Setup";

export function StateBlock(props: {
  status: SetupStatus | null;
  reload: () => void;
  tier: Tier;
  onRemove: () => void;
  onError: (text: string) => void;
}) {
  const { api, t, lang, notify } = useFrame();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const { reload } = props;
  useEffect(reload, [reload]);
  const st = props.status;
  if (st?.state === "downloading") return <ShortDownload status={st} onError={props.onError} t={t} lang={lang} />;
  const remove = async () => {
    setBusy(true);
    try {
      const r = await api.core.translatorRemove<{ freed_bytes?: unknown } | null>();
      const freed = typeof r?.freed_bytes === "number" ? r.freed_bytes : 0;
      setAsking(false);
      notify({ text: t("mt.removed", { mb: Math.round(freed / 1048576) }), tone: "info" });
      props.onRemove();
    } catch (e) {
      props.onError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="mt-state">
      <div className="mt-state-line">
        <span className="chip">{t(`mt.tier.${props.tier}`)}</span>
        {props.tier !== "lite" ? (
          <span className={`mt-engine mt-engine-${st?.engine ?? "off"}`}>{t(`mt.engine.${st?.engine ?? "off"}`)}</span>
        ) : null}
        <span className="spacer" />
        {asking ? (
          <span className="mt-confirm">
            <span>{t("mt.removeAsk")}</span>
            <button type="button" className="danger" disabled={busy} onClick={() => void remove()}>
              {t("mt.removeYes")}
            </button>
            <button type="button" className="quiet" onClick={() => setAsking(false)}>
              {t("edit.cancel")}
            </button>
          </span>
        ) : (
          <button type="button" className="quiet" onClick={() => setAsking(true)}>
            {t("mt.remove")}
          </button>
        )}
      </div>
      {st !== null && !st.ready ? <p className="warn-line">{t("mt.filesMissing")}</p> : null}
    </div>
  );
}

function Dots(props: { label: string; lit: number }) {
  return (
    <span className="mt-meter" aria-label={`${props.label} ${props.lit}/5`}>
      {props.label}
      {[1, 2, 3, 4, 5].map((i) => (
        <span key={i} className={i <= props.lit ? "mt-pip mt-pip-on" : "mt-pip"} />
      ))}
    </span>
  );
}

export function ModelPicker(props: {
  selected: string;
  setup: SetupStatus | null;
  onSelect: (id: string) => void;
  onDownload: (id: string) => void;
  onError: (text: string) => void;
}) {
  const { api, t, lang } = useFrame();
  const st = props.setup;
  const downloading = st?.state === "downloading";
  return (
    <div className="mt-models" role="radiogroup" aria-label={t("mt.models")}>
      {(st?.models ?? []).map((m) => {
        const on = m.id === props.selected;
        const gb = modelGb(m.bytes, lang);
        return (
          <div
            key={m.id}
            role="radio"
            aria-checked={on}
            aria-disabled={downloading && !m.ready}
            tabIndex={0}
            data-model={m.id}
            className={`mt-model${on ? " mt-model-on" : ""}${m.fit === "no" ? " mt-model-dim" : ""}`}
            onClick={() => {
              if (downloading && !m.ready) return;
              if (m.ready) props.onSelect(m.id);
              else props.onDownload(m.id);
            }}
            onKeyDown={(e) => {
              if ((e.key === " " || e.key === "Enter") && e.target === e.currentTarget) {
                e.preventDefault();
                e.currentTarget.click();
              }
            }}
          >
            <div className="mt-model-head">
              <strong>{t(`mt.model.${m.id}`)}</strong>
              {m.recommended ? <span className="tag">{t("mt.modelRecommended")}</span> : null}
              {m.ready ? <span className="chip">{t("mt.modelReady")}</span> : null}
            </div>
            <p className="hint">{t(`mt.model.${m.id}.d`)}</p>
            <div className="mt-model-meta">
              <Dots label={t("mt.modelQuality")} lit={m.quality} />
              <Dots label={t("mt.modelSpeed")} lit={m.speed} />
              <span>{t("mt.modelSize", { gb })}</span>
              <span>{t("mt.modelVram", { gb: modelVramGb(m.vram_mb, lang) })}</span>
            </div>
            <p className={`mt-fit mt-fit-${m.fit}`}>{t(`mt.fit.${m.fit}`)}</p>
            <div className="mt-model-actions" onClick={(e) => e.stopPropagation()}>
              {st && st.stage === "smart" && downloading && on && !m.ready ? (
                <span className="mt-pct">{percentText(progressOf(st), lang)}</span>
              ) : null}
              {!m.ready && !downloading ? (
                <button type="button" className="primary" onClick={() => props.onDownload(m.id)}>
                  {t("mt.modelDownload", { gb })}
                </button>
              ) : null}
              {m.ready && m.id !== "fast" ? (
                <button
                  type="button"
                  className="quiet"
                  onClick={() =>
                    api.core.translatorRemoveModel({ id: m.id }).catch((e: unknown) => props.onError(errorText(e)))
                  }
                >
                  {t("mt.modelRemove")}
                </button>
              ) : null}
            </div>
          </div>
        );
      })}
    </div>
  );
}

// A failed call shows as an error turn with its message.
function errorTurn(message: string): Turn {
  return {
    phase: "error",
    mode: "",
    heard: "",
    text: "",
    copied: false,
    spoken: false,
    error: message,
    source: "",
    target: "",
    stt_ms: null,
    mt_ms: null,
  };
}

export function TryBox(props: { hotkey: string | null; lite: boolean; dictate: boolean }) {
  const { api, t, lang } = useFrame();
  const [turn, setTurn] = useState<Turn | null>(null);
  const [holding, setHolding] = useState(false);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const dictate = props.dictate;
  const chain = useMemo(() => new HoldChain((on) => api.core.translatorHold({ on, dictate })), [api, dictate]);

  useEffect(() => {
    const sub = api.onCoreEvent((ev) => {
      if (ev.type !== "translator") return;
      const next = readTurn(ev.turn);
      if (!next || (next.mode === "dictate") !== dictate) return;
      setTurn(next.phase === "cancelled" ? null : next);
    });
    return () => sub.end();
  }, [api, dictate]);

  // A button that goes away while held (the panel closed) lets go.
  useEffect(
    () => () => {
      if (chain.holding) void chain.set(false)?.catch(() => {});
    },
    [chain],
  );

  const hold = useCallback(
    (on: boolean) => {
      const call = chain.set(on);
      if (call === null) return;
      setHolding(on);
      call.then(
        (v) => {
          const got = readTurn(v);
          if (got) setTurn(got);
        },
        (e: unknown) => setTurn(errorTurn(errorText(e))),
      );
    },
    [chain],
  );
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      // While held, Escape belongs to the button; otherwise it still closes
      // the panel after cancelling the turn.
      if (chain.holding) {
        e.preventDefault();
        e.stopPropagation();
      }
      chain.drop();
      setHolding(false);
      api.core.translatorCancelTurn().catch(() => {});
      return;
    }
    if ((e.key === " " || e.key === "Enter") && !e.repeat) {
      e.preventDefault();
      hold(true);
    }
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (e.key === " " || e.key === "Enter") {
      e.preventDefault();
      hold(false);
    }
  };

  const status = holding ? t("mt.listening") : turn?.phase === "working" ? t("mt.working") : t("mt.hold");
  const key = props.hotkey !== null && props.hotkey !== "" ? keyCaps(props.hotkey, t).join("+") : null;
  const hint = dictate
    ? key
      ? t("dict.holdHintKey", { key })
      : t("dict.holdHint")
    : key
      ? t("mt.holdHintKey", { key })
      : t("mt.holdHint");
  const send = async () => {
    setSending(true);
    try {
      const got = readTurn(await api.core.translatorText({ text }));
      if (got) setTurn(got);
    } catch (e) {
      setTurn(errorTurn(errorText(e)));
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="mt-try" data-mode={dictate ? "dictate" : "translate"}>
      <div className="mt-talk-row">
        <button
          type="button"
          className={holding ? "mt-talk mt-talk-on" : "mt-talk"}
          aria-pressed={holding}
          aria-label={t("mt.hold")}
          onPointerDown={(e) => {
            e.currentTarget.setPointerCapture?.(e.pointerId);
            hold(true);
          }}
          onPointerUp={() => hold(false)}
          onPointerCancel={() => hold(false)}
          onKeyDown={onKeyDown}
          onKeyUp={onKeyUp}
        >
          <span className={`lamp lamp-${holding ? "error" : "info"}`} aria-hidden="true" />
          <span className="mt-talk-status">{status}</span>
        </button>
        <small className="hint">{hint}</small>
      </div>
      {!dictate && !props.lite ? (
        <form
          className="mt-type"
          onSubmit={(e) => {
            e.preventDefault();
            if (text.trim() !== "" && !sending) void send();
          }}
        >
          <input
            type="text"
            maxLength={1000}
            value={text}
            placeholder={t("mt.typePlaceholder")}
            aria-label={t("mt.typePlaceholder")}
            onChange={(e) => setText(e.target.value)}
          />
          <button type="submit" disabled={text.trim() === "" || sending}>
            {t("mt.translate")}
          </button>
        </form>
      ) : null}
      {turn?.phase === "done" ? (
        <div className="mt-result">
          {turn.heard !== "" ? <p className="mt-heard">{turn.heard}</p> : null}
          <p className="mt-text">{turn.text}</p>
          {turnMeta(turn, t, lang) !== "" ? <small className="hint mt-meta">{turnMeta(turn, t, lang)}</small> : null}
        </div>
      ) : turn?.phase === "error" ? (
        <p className="warn-line mt-result-error">{turnErrorText(turn.error, t)}</p>
      ) : null}
    </div>
  );
}

export const kHistoryAfterMs = 50;
export const kCopiedMs = 1400;

export function HistoryBlock(props: { onError: (text: string) => void }) {
  const { api, t, lang } = useFrame();
  const [list, setList] = useState<HistoryEntry[] | null>(null);
  const [copied, setCopied] = useState<number | null>(null);
  const onError = useRef(props.onError);
  onError.current = props.onError;
  useEffect(() => {
    let alive = true;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const load = () =>
      api.core.translatorHistory().then(
        (v) => alive && setList(readHistory(v)),
        (e: unknown) => alive && onError.current(errorText(e)),
      );
    void load();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type !== "translator" || readTurn(ev.turn)?.phase !== "done") return;
      const id = setTimeout(() => {
        timers.delete(id);
        void load();
      }, kHistoryAfterMs);
      timers.add(id);
    });
    return () => {
      alive = false;
      sub.end();
      for (const id of timers) clearTimeout(id);
    };
  }, [api]);
  useEffect(() => {
    if (copied === null) return;
    const id = setTimeout(() => setCopied(null), kCopiedMs);
    return () => clearTimeout(id);
  }, [copied]);

  if (list === null) return null;
  if (list.length === 0) return <p className="hint mt-hist-empty">{t("mt.historyEmpty")}</p>;
  return (
    <ul className="mt-hist">
      {list.map((e, i) => {
        const head = historyHead(e, t, lang);
        return (
          <li key={`${e.at_ms}-${i}`} className="mt-hist-item">
            <div className="mt-hist-head">
              <span className="chip">{head.kind}</span>
              <span className="hint">{head.line}</span>
              <span className="spacer" />
              <button
                type="button"
                className="link-btn"
                onClick={() =>
                  api.invoke("clipboard_write", { text: e.text }).then(
                    () => setCopied(i),
                    (err: unknown) => props.onError(errorText(err)),
                  )
                }
              >
                {copied === i ? t("mt.hist.copied") : t("mt.hist.copy")}
              </button>
            </div>
            {e.heard !== "" ? <p className="mt-heard">{e.heard}</p> : null}
            <p className="mt-text">{e.text}</p>
          </li>
        );
      })}
    </ul>
  );
}
