// The doctor panel: the core's checks grouped by severity with their fixes,
// fix-all, the history since the core started and the diagnostics report.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import { useReducedMotion } from "../frame/motion";
import { checkDetail, checkTitle } from "../wizard/steps";
import { SmoothnessTest } from "../perf/SmoothnessTest";
import { MicRouteDoctor } from "./MicRouteDoctor";
import {
  type CheckGroup,
  clockText,
  fixAllCandidates,
  fixLabel,
  type FixState,
  groupChecks,
  type HealthCheck,
  type HealthEvent,
  type HealthFix,
  type HealthReport,
  isProblem,
  openFixErrorKey,
  outcome,
  readReport,
} from "./model";

export const kPollMs = 15_000;
export const kInstallWaitMs = 1800;
export const kSafeWaitMs = 1200;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

type SendState = { s: "idle" } | { s: "sending" } | { s: "done"; id: string } | { s: "failed"; e: string };

export interface DoctorPanelProps {
  onClose: () => void;
}

function Lamp(props: { level: string }) {
  return <span className={`lamp lamp-${props.level}`} aria-hidden="true" />;
}

// Five repeats of a pulse across the width; jagged where the worst level
// says so.
function Trace(props: { worst: string; scanning: boolean; still: boolean }) {
  const parts: string[] = [];
  for (let i = 0; i < 5; i++) {
    const x = i * 60;
    const jag = props.worst === "error" || (props.worst === "warn" && i % 2 === 1);
    parts.push(
      jag
        ? `L${x + 18} 20 L${x + 24} 6 L${x + 28} 34 L${x + 32} 10 L${x + 36} 28 L${x + 40} 20 L${x + 60} 20`
        : `L${x + 22} 20 L${x + 27} 8 L${x + 32} 32 L${x + 37} 20 L${x + 60} 20`,
    );
  }
  return (
    <svg
      className={`doc-trace trace-${props.worst}${props.scanning && !props.still ? " sweeping" : ""}`}
      viewBox="0 0 300 40"
      preserveAspectRatio="none"
      aria-hidden="true"
    >
      <path d={`M0 20 ${parts.join(" ")}`} />
    </svg>
  );
}

export function DoctorPanel(props: DoctorPanelProps) {
  const frame = useFrame();
  const { api, t, lang } = frame;
  const still = useReducedMotion();
  const [report, setReport] = useState<HealthReport | null>(null);
  const [scanning, setScanning] = useState(false);
  const [lastAt, setLastAt] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [error, setError] = useState<string | null>(null);
  const [fixes, setFixes] = useState<Record<string, FixState>>({});
  const [folds, setFolds] = useState<Record<string, boolean>>({});
  const [fixingAll, setFixingAll] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [history, setHistory] = useState<HealthEvent[] | null>(null);
  const [send, setSend] = useState<SendState>({ s: "idle" });
  const [routeOpen, setRouteOpen] = useState(false);
  // While the smoothness test measures, only the close button closes.
  const [measuring, setMeasuring] = useState(false);
  // The smoothness test's status line gets its own row above the footer, so
  // that it covers neither the checks nor the send button while it measures.
  const [hudSlot, setHudSlot] = useState<HTMLDivElement | null>(null);
  const softClose = () => {
    if (!measuring) props.onClose();
  };
  const scanBusy = useRef(false);
  const closed = useRef(false);

  useModalLayer(() => softClose());

  // Never two checks at once: a scan asked for during one is dropped.
  const scan = useCallback(async (): Promise<HealthReport | null> => {
    if (scanBusy.current) return null;
    scanBusy.current = true;
    setScanning(true);
    try {
      const r = readReport(await api.core.healthCheck());
      if (closed.current) return r;
      if (r) {
        setReport(r);
        setLastAt(Date.now());
        setError(null);
      }
      return r;
    } catch (e) {
      if (!closed.current) setError(errorText(e));
      return null;
    } finally {
      scanBusy.current = false;
      if (!closed.current) setScanning(false);
    }
  }, [api]);

  // A scan for a fix's outcome waits for one already running.
  const scanAfter = useCallback(async (): Promise<HealthReport> => {
    while (scanBusy.current) await sleep(50);
    const r = await scan();
    if (!r) throw new Error(t("health.scanning"));
    return r;
  }, [scan, t]);

  useEffect(() => {
    closed.current = false;
    void scan();
    const poll = setInterval(() => void scan(), kPollMs);
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => {
      closed.current = true;
      clearInterval(poll);
      clearInterval(tick);
    };
  }, [scan]);

  const setFix = (id: string, s: FixState | null) =>
    setFixes((m) => {
      const next = { ...m };
      if (s === null) delete next[id];
      else next[id] = s;
      return next;
    });

  // Runs a fix's own step and says what follows it.
  const step = useCallback(
    async (f: HealthFix): Promise<"check" | "done" | "clear" | "close"> => {
      switch (f.kind) {
        case "core":
          await api.core.healthFix({ action: f.action });
          return "check";
        case "install_apo":
          await api.invoke("install_apo", { deviceId: f.device, consent: true });
          await sleep(kInstallWaitMs);
          return "check";
        case "comms_passthrough":
          await api.invoke("install_apo", { deviceId: f.device, consent: true, comms: true });
          await sleep(kInstallWaitMs);
          return "check";
        case "safe_mode":
          if (frame.settings) frame.saveSettings({ ...frame.settings, mic_output: "cable" });
          await sleep(kSafeWaitMs);
          return "check";
        case "open":
          try {
            await api.invoke("open_fix_page", { uri: f.uri });
          } catch (e) {
            const key = openFixErrorKey(errorText(e));
            throw key ? new Error(t(key)) : e;
          }
          return "clear";
        case "update":
          await api.core.updateDownload();
          return "clear";
        case "show_missing":
          frame.requestShowMissing();
          return "close";
        case "open_translator":
          frame.openSettings("mt");
          return "close";
        case "open_backup":
          frame.openSettings("backup");
          return "close";
        case "report": {
          const r = await api.core.supportReport<{ text: string }>({});
          await api.invoke("clipboard_write", { text: r.text });
          return "done";
        }
      }
    },
    [api, frame, t],
  );

  const applyFix = useCallback(
    async (c: HealthCheck, f: HealthFix) => {
      setFix(c.id, "fixing");
      try {
        const next = await step(f);
        if (next === "close") {
          setFix(c.id, null);
          props.onClose();
          return;
        }
        if (next === "clear") return setFix(c.id, null);
        if (next === "done") return setFix(c.id, "fixed");
        const r = await scanAfter();
        setFix(c.id, outcome(r, c.id, false));
      } catch (e) {
        setError(errorText(e));
        setFix(c.id, "still");
      }
    },
    [props, scanAfter, step],
  );

  const candidates = useMemo(() => fixAllCandidates(report?.checks ?? []), [report]);

  const fixAll = useCallback(async () => {
    const list = candidates;
    if (list.length === 0) return;
    setFixingAll(true);
    for (const c of list) setFix(c.id, "fixing");
    const failed = new Set<string>();
    for (const c of list) {
      try {
        await step(c.fix!);
      } catch (e) {
        setError(errorText(e));
        failed.add(c.id);
      }
    }
    try {
      const r = await scanAfter();
      for (const c of list) setFix(c.id, failed.has(c.id) ? "still" : outcome(r, c.id, true));
      if (r.problems === 0) frame.notify({ text: t("health.noticeFixed"), tone: "info" });
    } catch (e) {
      setError(errorText(e));
      for (const c of list) setFix(c.id, "still");
    } finally {
      setFixingAll(false);
    }
  }, [candidates, frame, scanAfter, step, t]);

  const toggleHistory = useCallback(async () => {
    const open = !historyOpen;
    setHistoryOpen(open);
    if (!open) return;
    try {
      const r = await api.core.healthHistory<HealthEvent[]>();
      setHistory(Array.isArray(r) ? r : []);
    } catch {
      setHistory([]);
    }
  }, [api, historyOpen]);

  const sendReport = useCallback(async () => {
    setSend({ s: "sending" });
    try {
      const r = await api.core.supportSend<{ id?: unknown }>({});
      setSend({ s: "done", id: String(r?.id ?? "") });
    } catch (e) {
      setSend({ s: "failed", e: errorText(e) });
    }
  }, [api]);

  const groups = useMemo(() => groupChecks(report?.checks ?? []), [report]);
  const unfolded = (g: CheckGroup) =>
    folds[g.group] ?? (g.worst !== "ok" || g.checks.some((c) => fixes[c.id] !== undefined));

  const problems = report?.problems ?? 0;
  const verdict =
    report === null
      ? t("health.scanning")
      : problems === 0
        ? t("health.allGood")
        : problems === 1
          ? t("health.problemsOne")
          : t("health.problemsMany", { n: problems });
  const body =
    report === null
      ? ""
      : problems === 0
        ? t("health.allGoodBody", { n: report.checks.length })
        : t("health.problemsBody");

  return (
    <div className="set-scrim doc-scrim" onMouseDown={(e) => e.target === e.currentTarget && softClose()}>
      <section
        className={`doc-panel${still ? " still" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={t("health.title")}
      >
        <header className="doc-head">
          <div>
            <h2>{t("health.title")}</h2>
            <p className="muted">{t("health.lead")}</p>
          </div>
          <button type="button" className="doc-close" onClick={props.onClose}>
            {t("edit.close")}
          </button>
        </header>
        <div className="doc-scroll">
          <div
            className={`doc-vitals level-${report?.worst ?? "ok"}`}
            data-verdict={report === null ? "scan" : problems === 0 ? "ok" : "bad"}
          >
            <Trace worst={report?.worst ?? "ok"} scanning={scanning} still={still} />
            <h3 className="doc-verdict">{verdict}</h3>
            {body ? <p className="doc-body">{body}</p> : null}
            <div className="doc-vitals-actions">
              {candidates.length > 0 ? (
                <button
                  type="button"
                  className="primary"
                  data-act="fix-all"
                  disabled={fixingAll}
                  onClick={() => void fixAll()}
                >
                  {fixingAll
                    ? t("health.fixing")
                    : candidates.length > 1
                      ? t("health.fixAllN", { n: candidates.length })
                      : t("health.fixAll")}
                </button>
              ) : null}
              <button type="button" data-act="rescan" disabled={scanning} onClick={() => void scan()}>
                <span className={scanning ? "spinner" : "doc-rescan-icon"} aria-hidden="true" />
                {t("health.rescan")}
              </button>
              {lastAt !== null ? (
                <span className="muted doc-last">
                  {t("health.lastScan", { s: Math.max(0, Math.round((now - lastAt) / 1000)) })}
                </span>
              ) : null}
            </div>
          </div>
          {error ? (
            <p className="error-box doc-error" role="alert">
              {error}
            </p>
          ) : null}
          <SmoothnessTest
            settings={frame.settings}
            onSettings={frame.saveSettings}
            prefs={frame.prefs}
            onPrefs={frame.setPrefs}
            lite={frame.lite}
            onMeasuring={setMeasuring}
            hudSlot={hudSlot}
          />
          <h3 className="doc-checks-title">{t("health.checksTitle")}</h3>
          {groups.map((g) => {
            const open = unfolded(g);
            const okCount = g.checks.filter((c) => c.level === "ok").length;
            return (
              <div key={g.group} className={`doc-group level-${g.worst}`} data-group={g.group}>
                <button
                  type="button"
                  className="doc-group-head"
                  aria-expanded={open}
                  onClick={() => setFolds((m) => ({ ...m, [g.group]: !open }))}
                >
                  <Lamp level={g.worst} />
                  <span className="doc-group-name">{t(`health.group.${g.group}`)}</span>
                  {okCount > 0 ? <span className="muted">{t("health.okCount", { n: okCount })}</span> : null}
                  <span className={`chev${open ? " open" : ""}`} aria-hidden="true" />
                </button>
                {open ? (
                  <ul className="doc-rows">
                    {g.checks.map((c) => (
                      <CheckRow
                        key={c.id}
                        check={c}
                        state={fixes[c.id]}
                        busyAll={fixingAll}
                        onFix={(f) => void applyFix(c, f)}
                        route={c.id === "mic_route" ? { open: routeOpen, toggle: () => setRouteOpen((o) => !o) } : null}
                      />
                    ))}
                  </ul>
                ) : null}
              </div>
            );
          })}
          <div className="doc-history">
            <button
              type="button"
              className="doc-group-head"
              aria-expanded={historyOpen}
              onClick={() => void toggleHistory()}
            >
              <Lamp level="info" />
              <span className="doc-group-name">{t("health.history")}</span>
              <span className="muted">{t("health.historyHint")}</span>
              <span className={`chev${historyOpen ? " open" : ""}`} aria-hidden="true" />
            </button>
            {historyOpen && history !== null ? (
              history.length === 0 ? (
                <p className="muted doc-history-empty">{t("health.historyEmpty")}</p>
              ) : (
                <ul className="doc-rows">
                  {history.map((ev, i) => (
                    <li key={i} className="doc-ev" data-kind={ev.kind}>
                      <span className="doc-time">{clockText(ev.at_ms, lang)}</span>
                      <Lamp level={ev.kind === "appeared" ? ev.level : "ok"} />
                      <span className="doc-ev-kind">{t(`health.ev.${ev.kind}`)}</span>
                      <span>
                        {checkTitle(t, {
                          id: ev.id,
                          level: ev.level,
                          ...(ev.variant !== undefined ? { variant: ev.variant } : {}),
                        })}
                      </span>
                    </li>
                  ))}
                </ul>
              )
            ) : null}
          </div>
        </div>
        <div className="doc-hud-slot" ref={setHudSlot} />
        <footer className="doc-foot">
          <div className="doc-foot-text">
            {send.s === "done" ? (
              <>
                <strong>{t("health.sent", { id: send.id })}</strong>{" "}
                <span className="muted">{t("health.sentHint")}</span>
              </>
            ) : send.s === "failed" ? (
              <span className="doc-send-failed">{t("health.sendFailed", { e: send.e })}</span>
            ) : (
              <span className="muted">{t("set.diagnosticsHint")}</span>
            )}
          </div>
          <button type="button" data-act="send" disabled={send.s === "sending"} onClick={() => void sendReport()}>
            {send.s === "sending" ? <span className="spinner" aria-hidden="true" /> : null}
            {send.s === "sending" ? t("health.sending") : t("health.send")}
          </button>
        </footer>
      </section>
    </div>
  );
}

function CheckRow(props: {
  check: HealthCheck;
  state: FixState | undefined;
  busyAll: boolean;
  onFix: (f: HealthFix) => void;
  route: { open: boolean; toggle: () => void } | null;
}) {
  const { t } = useFrame();
  const c = props.check;
  const level = props.state === "fixed" ? "ok" : c.level;
  const detail = c.level !== "ok" ? checkDetail(t, c) : null;
  const running = props.state === "fixing";
  return (
    <li className={`doc-row level-${level}`} data-check={c.id} data-fix-state={props.state ?? ""}>
      <Lamp level={level} />
      <div className="doc-row-text">
        <span className="doc-row-title">{checkTitle(t, c)}</span>
        {detail ? <span className="doc-row-detail">{detail}</span> : null}
        {props.route ? (
          <button
            type="button"
            className="link doc-route-toggle"
            aria-expanded={props.route.open}
            onClick={props.route.toggle}
          >
            {props.route.open ? t("health.hideDetails") : t("health.details")}
          </button>
        ) : null}
        {props.route?.open ? <MicRouteDoctor /> : null}
      </div>
      {props.state === "fixed" ? (
        <span className="doc-badge ok">
          {c.fix?.kind === "report" ? t("health.act.reportDone") : t("health.fixed")}
        </span>
      ) : null}
      {props.state === "still" ? <span className="doc-badge bad">{t("health.notFixed")}</span> : null}
      {c.level !== "ok" ? (
        <div className="doc-row-actions">
          {c.alt ? (
            <button
              type="button"
              className="small"
              data-act="alt"
              disabled={running || props.busyAll}
              onClick={() => props.onFix(c.alt!)}
            >
              {t(fixLabel(c.alt))}
            </button>
          ) : null}
          {c.fix ? (
            <button
              type="button"
              className={`small${isProblem(c.level) ? " primary" : ""}`}
              data-act="fix"
              disabled={running || props.busyAll}
              onClick={() => props.onFix(c.fix!)}
            >
              {running ? <span className="spinner" aria-hidden="true" /> : null}
              {running ? t("health.fixing") : t(fixLabel(c.fix))}
            </button>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}
