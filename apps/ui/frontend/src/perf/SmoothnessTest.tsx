// The smoothness test inside the doctor panel: measures how smoothly the
// window draws while it scrolls the library, rates it, recommends lighter
// settings, applies them, measures again and undoes what did not help.

import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import type { Prefs } from "../frame/prefs";
import type { Settings } from "../frame/settings";
import {
  cleanCpu,
  cleanGpu,
  compare,
  type FrameStats,
  frameStats,
  isMasked,
  isSoftwareRenderer,
  kSegments,
  litSegments,
  needsRestart,
  rate,
  type RecId,
  recommend,
} from "./model";
import { kLastKey, kTrialKey, pendingTrial, readRenderer, recordFrames } from "./probe";

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const pct = (j: number) => Math.round(j * 100);

interface Hardware {
  cpu: string;
  threads: number | null;
  gpus: { name: string; vram_mb: number }[];
}

function readLast(): FrameStats | null {
  try {
    const o = JSON.parse(window.localStorage.getItem(kLastKey) ?? "null") as { stats?: FrameStats } | null;
    return o?.stats && typeof o.stats.fps === "number" ? o.stats : null;
  } catch {
    return null;
  }
}
function store(key: string, value: unknown): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // storage refused: the record is simply not kept
  }
}

// Scrolls the library grid (when it is tall enough) while recording.
async function recordOnce(onLive: (fps: number) => void): Promise<FrameStats> {
  const recent: number[] = [];
  let n = 0;
  const live = (iv: number) => {
    recent.push(iv);
    if (recent.length > 30) recent.shift();
    if (++n % 6 === 0) onLive(Math.round((1000 * recent.length) / recent.reduce((a, b) => a + b, 0)));
  };
  const first = await recordFrames(900, live);
  const grid = document.querySelector<HTMLElement>(".grid-area");
  const tall = grid !== null && grid.scrollHeight - grid.clientHeight > 200;
  const saved = grid?.scrollTop ?? 0;
  const max = tall ? Math.min(grid!.scrollHeight - grid!.clientHeight, 2400) : 0;
  const second = await recordFrames(1700, (iv, elapsed) => {
    live(iv);
    if (!tall) return;
    const p = Math.min(1, elapsed / 1700);
    const a = p < 0.5 ? 2 * p : 2 - 2 * p;
    grid!.scrollTop = max * (0.5 - 0.5 * Math.cos(Math.PI * a));
  });
  if (tall) grid!.scrollTop = saved;
  return frameStats([...first, ...second]);
}

export function SmoothnessTest(props: {
  settings: Settings | null;
  onSettings: (s: Settings) => void;
  prefs: Prefs;
  onPrefs: (p: Prefs) => void;
  lite: boolean;
  onMeasuring: (on: boolean) => void;
  // Where the status line goes while measuring; without one it floats.
  hudSlot?: HTMLElement | null;
}) {
  const { api, t } = useFrame();
  const [stats, setStats] = useState<FrameStats | null>(readLast);
  const [measuring, setMeasuring] = useState<null | "plain" | "trial">(null);
  const [liveFps, setLiveFps] = useState<number | null>(null);
  const [gpu, setGpu] = useState<boolean | null>(null);
  const [hw, setHw] = useState<Hardware | null>(null);
  const [renderer] = useState(readRenderer);
  const [busy, setBusy] = useState<RecId | "all" | null>(null);
  const [result, setResult] = useState<{ text: string; tone: "ok" | "info" | "warn"; restart?: boolean } | null>(null);
  const live = useRef(props);
  live.current = props;
  const shown = useRef(false);

  const measure = useCallback(async (kind: "plain" | "trial" = "plain"): Promise<FrameStats> => {
    setMeasuring(kind);
    setLiveFps(null);
    live.current.onMeasuring(true);
    try {
      await sleep(380);
      let best = await recordOnce(setLiveFps);
      if (rate(best) !== "good") {
        await sleep(400);
        const again = await recordOnce(setLiveFps);
        if (again.fps * (1 - again.jank) > best.fps * (1 - best.jank)) best = again;
      }
      store(kLastKey, { stats: best, at: Date.now() });
      setStats(best);
      return best;
    } finally {
      setMeasuring(null);
      live.current.onMeasuring(false);
    }
  }, []);

  useEffect(() => {
    if (shown.current) return;
    shown.current = true;
    const trial = pendingTrial();
    api.core
      .translatorScan<{ hardware?: { cpu?: string; threads?: number; gpus?: { name: string; vram_mb: number }[] } }>()
      .then(
        (r) => {
          const h = r?.hardware;
          if (h)
            setHw({
              cpu: typeof h.cpu === "string" ? h.cpu : "?",
              threads: typeof h.threads === "number" ? h.threads : null,
              gpus: Array.isArray(h.gpus) ? h.gpus : [],
            });
        },
        () => {},
      );
    const gpuAsked = api.invoke<boolean>("gpu_enabled").then(
      (on) => (setGpu(on === true), on === true),
      () => null,
    );
    void (async () => {
      if (trial) await gpuAsked;
      if (!trial && readLast() !== null) return;
      await sleep(900);
      const after = await measure(trial ? "trial" : "plain");
      if (!trial) return;
      store(kTrialKey, null);
      const verdict = compare(trial.before, after);
      const ab = { a: trial.before.fps, b: after.fps };
      if (verdict === "worse" || (verdict === "same" && trial.change === "gpu_off")) {
        await api.invoke("set_gpu_enabled", { enabled: trial.change === "gpu_off" }).catch(() => {});
        setResult({ text: t("pa.trial.reverted", ab), tone: "warn", restart: true });
      } else {
        setResult({ text: t("pa.trial.kept", ab), tone: "ok" });
      }
    })();
  }, [api, measure, t]);

  const threads = hw?.threads ?? (navigator.hardwareConcurrency || 8);
  const masked = isMasked(renderer);
  const software = isSoftwareRenderer(renderer) || (masked && hw !== null && hw.gpus.length === 0);
  const rating = stats ? rate(stats) : null;
  const s = props.settings as
    (Settings & { voice?: { enabled?: boolean }; transcribe?: { enabled?: boolean; auto?: boolean } }) | null;
  const recs = rating
    ? recommend({
        rating,
        lite: props.lite,
        software,
        gpuEnabled: gpu,
        voiceOn: s?.voice?.enabled === true,
        sttAuto: s?.transcribe?.enabled === true && s.transcribe.auto === true,
        threads,
      })
    : [];

  const apply = useCallback(
    async (ids: RecId[], label: RecId | "all") => {
      const before = readLast();
      if (!before) return;
      setBusy(label);
      setResult(null);
      const undo: (() => void)[] = [];
      const { prefs, onPrefs, settings, onSettings } = live.current;
      let p = prefs;
      let st = settings as
        (Settings & { voice?: Record<string, unknown>; transcribe?: Record<string, unknown> }) | null;
      for (const id of ids) {
        if (needsRestart(id)) continue;
        if (id === "lite_on" || id === "lite_off") {
          const old = p;
          p = { ...p, perf: id === "lite_on" ? "low" : "high" };
          onPrefs(p);
          undo.push(() => live.current.onPrefs(old));
        } else if (st && (id === "voice_off" || id === "stt_auto_off")) {
          const old = st;
          st =
            id === "voice_off"
              ? { ...st, voice: { ...st.voice, enabled: false } }
              : { ...st, transcribe: { ...st.transcribe, auto: false } };
          onSettings(st as Settings);
          undo.push(() => live.current.onSettings(old as Settings));
        }
      }
      try {
        let after: FrameStats | null = null;
        if (undo.length > 0) {
          await sleep(700);
          after = await measure();
          const v = compare(before, after);
          const ab = { a: before.fps, b: after.fps };
          if (v === "worse") {
            for (const u of undo.reverse()) u();
            setResult({ text: t("pa.result.worse", ab), tone: "warn" });
            return;
          }
          setResult(
            v === "better"
              ? { text: t("pa.result.better", { ...ab, ja: pct(before.jank), jb: pct(after.jank) }), tone: "ok" }
              : { text: t("pa.result.same", ab), tone: "info" },
          );
        }
        const restart = ids.find(needsRestart);
        if (!restart || (after !== null && rate(after) === "good")) return;
        store(kTrialKey, { change: restart, before: { fps: before.fps, jank: before.jank }, at: Date.now() });
        try {
          await api.invoke("set_gpu_enabled", { enabled: restart === "gpu_on" });
          await api.invoke("restart_ui");
        } catch (e) {
          store(kTrialKey, null);
          setResult({ text: errorText(e), tone: "warn" });
        }
      } finally {
        setBusy(null);
      }
    },
    [api, measure, t],
  );

  const fps = measuring ? liveFps : (stats?.fps ?? null);
  const lit = stats && !measuring ? litSegments(stats.fps, stats.jank) : 0;
  const summary: string[] = [];
  if (stats && rating) {
    summary.push(t("pa.sum.fps", { fps: stats.fps, jank: pct(stats.jank) }));
    const cards = [...(hw?.gpus ?? [])].sort((a, b) => b.vram_mb - a.vram_mb);
    const card =
      renderer && !masked && renderer !== "none" ? cleanGpu(renderer) : cards[0] ? cleanGpu(cards[0].name) : null;
    if (gpu === false) summary.push(t("pa.sum.gpuOff"));
    else if (software) summary.push(masked ? t("pa.sum.gpuSwPlain") : t("pa.sum.gpuSw", { gpu: card ?? "?" }));
    else if (card) summary.push(t("pa.sum.gpuHw", { gpu: card }));
    if (props.lite) summary.push(t("pa.sum.lite"));
    summary.push(
      hw && hw.cpu !== "?"
        ? t("pa.sum.cpuName", { cpu: cleanCpu(hw.cpu), n: threads })
        : t("pa.sum.cpu", { n: threads }),
    );
    summary.push(
      rating === "good"
        ? t(recs.length > 0 ? "pa.sum.goodTip" : "pa.sum.good")
        : t(recs.length > 0 ? "pa.sum.bad" : "pa.sum.noMore"),
    );
  }
  const plain = recs.filter((r) => !needsRestart(r));
  const locked = measuring !== null || busy !== null;
  const hud = measuring ? (
    <div className="pa-hud" role="status">
      <span className="pa-dot" aria-hidden="true" />
      {t(measuring === "trial" ? "pa.trial.pending" : "pa.hud")} · {liveFps ?? "…"} {t("pa.unit")}
    </div>
  ) : null;

  return (
    <section className="pa-block" data-rating={rating ?? ""}>
      <div className="pa-meter">
        <div className="pa-fps">
          <span className="pa-fps-n">{fps ?? "—"}</span> <span className="muted">{t("pa.unit")}</span>
        </div>
        <div className="pa-segs" aria-hidden="true">
          {Array.from({ length: kSegments }, (_, i) => (
            <span
              key={i}
              className={`pa-seg${i < lit ? " on" : ""}`}
              style={i < lit && !props.lite ? { transitionDelay: `${i * 18}ms` } : undefined}
            />
          ))}
        </div>
        {/* While a measurement runs, the live figure goes with "Measuring", not with a rating. */}
        <span className="pa-level">
          {t(measuring ? "pa.level.measuring" : rating ? `pa.level.${rating}` : "pa.level.wait")}
        </span>
      </div>
      <div className="pa-main">
        <div className="pa-head">
          <h3>{t("pa.title")}</h3>
          <button type="button" className="small" data-pa="test" disabled={locked} onClick={() => void measure()}>
            {t(stats ? "pa.retest" : "pa.test")}
          </button>
        </div>
        <p className="pa-summary">{stats ? summary.join(" ") : t("pa.lead")}</p>
        {result ? (
          <p className={`pa-result tone-${result.tone}`}>
            {result.text}
            {result.restart ? (
              <>
                {" "}
                <button type="button" className="link" onClick={() => void api.invoke("restart_ui").catch(() => {})}>
                  {t("perf.restart")}
                </button>
              </>
            ) : null}
          </p>
        ) : null}
        {recs.length > 0 ? (
          <ul className="pa-recs">
            {recs.map((id, i) => (
              <li key={id} className="pa-rec" data-rec={id}>
                <div>
                  <strong>{t(`pa.rec.${id}`)}</strong>
                  <p className="muted">{t(`pa.rec.${id}.d`, { n: threads })}</p>
                </div>
                <button
                  type="button"
                  className={`small${i === 0 ? " primary" : ""}`}
                  disabled={locked}
                  onClick={() => void apply([id], id)}
                >
                  {busy === id ? <span className="spinner" aria-hidden="true" /> : null}
                  {t(needsRestart(id) ? "pa.applyRestart" : "pa.apply")}
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        {plain.length > 1 ? (
          <button
            type="button"
            className="primary"
            data-pa="all"
            disabled={locked}
            onClick={() => void apply(plain, "all")}
          >
            {busy === "all" ? <span className="spinner" aria-hidden="true" /> : null}
            {t("pa.applyAll")}
          </button>
        ) : null}
      </div>
      {hud && props.hudSlot ? createPortal(hud, props.hudSlot) : hud}
    </section>
  );
}
