// The microphone route doctor: a live view of whether the sounds reach the
// microphone that a voice-chat program records, with its own fixes.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { type Translate } from "../texts";
import { appNames, type Diagnosis, readDiagnosis, routeLines, verdictTone } from "./model";

export const kRoutePollMs = 2500;
export const kRouteFixWaitMs = 1800;
export const kRouteTestFollowMs = 700;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

type Step = { kind: "install"; device: string } | { kind: "safe" };

function verdictTexts(t: Translate, d: Diagnosis): { title: string; body: string; extra: string | null } {
  const v = d.verdict;
  const apps = appNames(v.apps);
  switch (v.kind) {
    case "ok": {
      const dev = d.devices.find((x) => x.apo);
      return {
        title: t("doc.ok.title"),
        body: t("doc.ok.body", {
          device: dev?.name ?? "",
          apps: dev && dev.apps.length > 0 ? appNames(dev.apps) : "Discord",
        }),
        extra: t("doc.ok.tip"),
      };
    }
    case "not_installed":
      return { title: t("doc.notInstalled.title"), body: t("doc.notInstalled.body"), extra: null };
    case "wrong_device":
      return {
        title: t("doc.wrong.title", { apps }),
        body: t("doc.wrong.body", { apps, device: v.device_name ?? "", installed: v.installed_name ?? "" }),
        extra: t("doc.wrong.alt", { apps, installed: v.installed_name ?? "" }),
      };
    case "not_loading":
      return {
        title: t("doc.notLoading.title"),
        body: t("doc.notLoading.body", { apps, device: v.device_name ?? "" }),
        extra: v.bluetooth ? t("doc.notLoading.bt") : null,
      };
    case "nobody_listening":
      return { title: t("doc.nobody.title"), body: t("doc.nobody.body"), extra: null };
    case "cable_missing":
      return { title: t("doc.cable.title"), body: t("doc.cable.body"), extra: null };
    default:
      return { title: v.kind, body: "", extra: null };
  }
}

export function MicRouteDoctor(props: { showTest?: boolean }) {
  const frame = useFrame();
  const { api, t } = frame;
  const showTest = props.showTest ?? true;
  const [diag, setDiag] = useState<Diagnosis | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<"fixed" | "still" | null>(null);
  const [copied, setCopied] = useState(false);
  const inflight = useRef<Promise<Diagnosis | null> | null>(null);
  const gone = useRef(false);
  const busyRef = useRef(false);

  const ask = useCallback((): Promise<Diagnosis | null> => {
    const p = api.core
      .devicesDiagnose()
      .then(
        (v) => {
          const d = readDiagnosis(v);
          if (d && !gone.current) {
            setDiag(d);
            setError(null);
          }
          return d;
        },
        (e: unknown) => {
          if (!gone.current) setError(errorText(e));
          return null;
        },
      )
      .finally(() => {
        if (inflight.current === p) inflight.current = null;
      });
    inflight.current = p;
    return p;
  }, [api]);

  // One request at a time: a request joins the running one; a forced one
  // waits for it and asks again.
  const diagnose = useCallback(
    async (force = false): Promise<Diagnosis | null> => {
      const running = inflight.current;
      if (running) {
        if (!force) return running;
        await running;
        return inflight.current ?? ask();
      }
      return ask();
    },
    [ask],
  );

  useEffect(() => {
    gone.current = false;
    void diagnose();
    const poll = setInterval(() => {
      if (!busyRef.current) void diagnose();
    }, kRoutePollMs);
    const onFocus = () => void diagnose();
    window.addEventListener("focus", onFocus);
    return () => {
      gone.current = true;
      clearInterval(poll);
      window.removeEventListener("focus", onFocus);
    };
  }, [diagnose]);

  const attempt = useCallback(
    async (step: Step) => {
      busyRef.current = true;
      setBusy(true);
      setResult(null);
      try {
        if (step.kind === "install") await api.invoke("install_apo", { deviceId: step.device, consent: true });
        else if (frame.settings) frame.saveSettings({ ...frame.settings, mic_output: "cable" });
        await sleep(kRouteFixWaitMs);
        const d = await diagnose(true);
        if (!gone.current) setResult(d?.verdict.kind === "ok" ? "fixed" : "still");
      } catch (e) {
        if (!gone.current) {
          setError(errorText(e));
          setResult("still");
        }
      } finally {
        busyRef.current = false;
        if (!gone.current) setBusy(false);
      }
    },
    [api, diagnose, frame],
  );

  const test = useCallback(async () => {
    try {
      const path = await api.invoke<string>("test_clip_path");
      await api.core.playFile({ path });
      setTimeout(() => void diagnose(), kRouteTestFollowMs);
    } catch (e) {
      setError(errorText(e));
    }
  }, [api, diagnose]);

  const report = useCallback(async () => {
    try {
      const r = await api.core.supportReport<{ text: string }>({});
      await api.invoke("clipboard_write", { text: r.text });
      setCopied(true);
    } catch (e) {
      setError(errorText(e));
    }
  }, [api]);

  const lines = routeLines(diag);
  const v = diag?.verdict ?? null;
  const cable = frame.settings?.mic_output === "cable";
  const nameOf = (id: string | null | undefined) => diag?.devices.find((x) => x.id === id)?.name ?? id ?? "";
  const buttons: { key: string; label: string; primary: boolean; run: () => void }[] = [];
  if (v) {
    if (v.kind === "not_installed" && v.suggest) {
      const dev = v.suggest;
      buttons.push({
        key: "install",
        label: t("doc.notInstalled.fix", { device: nameOf(dev) }),
        primary: true,
        run: () => void attempt({ kind: "install", device: dev }),
      });
    } else if (v.kind === "wrong_device" && v.device) {
      const dev = v.device;
      buttons.push({
        key: "install",
        label: t("doc.wrong.fix", { device: v.device_name ?? "" }),
        primary: true,
        run: () => void attempt({ kind: "install", device: dev }),
      });
    } else if (v.kind === "not_loading") {
      const dev = v.device ?? "";
      buttons.push({
        key: "install",
        label: t("doc.notLoading.fix"),
        primary: !v.bluetooth,
        run: () => void attempt({ kind: "install", device: dev }),
      });
      buttons.push({
        key: "safe",
        label: t("doc.safe"),
        primary: v.bluetooth === true,
        run: () => void attempt({ kind: "safe" }),
      });
    } else if (v.kind === "cable_missing") {
      buttons.push({
        key: "cable",
        label: t("doc.cable.fix"),
        primary: true,
        run: () => void api.invoke("open_vb_cable_page").catch((e: unknown) => setError(errorText(e))),
      });
    }
    if (result === "still" && v.kind !== "ok" && !cable && !buttons.some((b) => b.key === "safe")) {
      buttons.push({ key: "safe", label: t("doc.safe"), primary: false, run: () => void attempt({ kind: "safe" }) });
    }
    if (v.kind === "ok" && showTest)
      buttons.push({ key: "test", label: t("doc.test"), primary: false, run: () => void test() });
  }
  const note = busy
    ? t("doc.fixing")
    : result === "fixed"
      ? t("doc.fixed")
      : result === "still"
        ? t("doc.stillBad")
        : cable && v && v.kind !== "ok"
          ? t("doc.safeNote")
          : null;
  const texts = diag ? verdictTexts(t, diag) : null;

  return (
    <div className="route-doc" data-verdict={v?.kind ?? ""}>
      <ul className="route-lines">
        {lines.map((l) => (
          <li key={l.key} className={`route-line tone-${l.tone}`} data-line={l.key}>
            <span
              className={`lamp lamp-${l.tone === "ok" ? "ok" : l.tone === "bad" ? "error" : "info"}`}
              aria-hidden="true"
            />
            <span className="route-line-label">{t(l.key)}</span>
            <span className="route-line-value">{l.valueKey ? t(l.valueKey) : l.value}</span>
          </li>
        ))}
      </ul>
      {texts && v ? (
        <div className={`route-box tone-${verdictTone(v.kind)}`}>
          <strong className="route-title">{texts.title}</strong>
          {texts.body ? <p className="route-body">{texts.body}</p> : null}
          {texts.extra ? <p className="route-extra">{texts.extra}</p> : null}
        </div>
      ) : null}
      {buttons.length > 0 ? (
        <div className="route-actions">
          {buttons.map((b) => (
            <button
              key={b.key}
              type="button"
              data-route-act={b.key}
              className={b.primary ? "primary" : ""}
              disabled={busy}
              onClick={b.run}
            >
              {b.key === "test" ? <span className="play-icon" aria-hidden="true" /> : null}
              {b.label}
            </button>
          ))}
        </div>
      ) : null}
      {note ? <p className="route-note">{note}</p> : null}
      {error ? (
        <p className="error-box route-error" role="alert">
          {error}
        </p>
      ) : null}
      {v && v.kind !== "ok" ? (
        <button type="button" className="link route-report" onClick={() => void report()}>
          {copied ? t("doc.reportCopied") : t("doc.report")}
        </button>
      ) : null}
    </div>
  );
}
