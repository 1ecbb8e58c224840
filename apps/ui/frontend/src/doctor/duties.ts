// The frame's part of the doctor: its own report (the "health" event, a
// check 4 s after start and one when the panel closes), the header lamp, the
// problem notice once per set of problems (never over the doctor or the
// wizard, whose ready step shows the same), and the route notice after a
// play into the microphone. Both notice memories last for this run of the UI.

import { useCallback, useEffect, useRef, useState } from "react";

import type { Api } from "../api";
import type { NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";
import { checkTitle } from "../wizard/steps";
import { type HealthReport, isProblem, lampLevel, problemKey, readReport, whyKey } from "./model";

export const kFirstCheckMs = 4000;
export const kAutoWaitMs = 1500;
export const kAutoGapMs = 45_000;

export interface DoctorDuties {
  lamp: "warn" | "error" | null;
  refresh: () => void;
  // A report another screen asked for (the wizard's ready step): the lamp
  // follows the last check, whoever ran it.
  adopt: (report: HealthReport) => void;
}

export function useDoctorDuties(o: {
  api: Api;
  t: Translate;
  notify: (n: NoticeInput) => void;
  open: boolean;
  openDoctor: () => void;
  enabled: boolean;
}): DoctorDuties {
  const { api, enabled } = o;
  const [report, setReport] = useState<HealthReport | null>(null);
  const live = useRef(o);
  live.current = o;
  const shown = useRef(new Set<string>());
  const autoPosted = useRef(false);
  const lastAuto = useRef<number | null>(null);

  const take = useCallback((r: HealthReport, announce: boolean) => {
    setReport(r);
    const { t, notify, open, openDoctor } = live.current;
    if (!announce || open) return;
    const key = problemKey(r.checks);
    if (key === "" || shown.current.has(key)) return;
    shown.current.add(key);
    const first = r.checks.find((c) => isProblem(c.level))!;
    notify({
      text: t("health.notice", { what: checkTitle(t, first) }),
      tone: "warn",
      action: { label: t("doc.run"), run: openDoctor },
    });
  }, []);

  const check = useCallback(
    (announce: boolean) => {
      api.core.healthCheck().then(
        (v) => {
          const r = readReport(v);
          if (r) take(r, announce);
        },
        () => {},
      );
    },
    [api, take],
  );

  useEffect(() => {
    if (!enabled) return;
    const first = setTimeout(() => check(true), kFirstCheckMs);
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "health") {
        const r = readReport(ev.report ?? ev);
        if (r) take(r, true);
      } else if (ev.type === "voice_started" && ev.target !== "speaker") {
        const now = Date.now();
        if (autoPosted.current || (lastAuto.current !== null && now - lastAuto.current < kAutoGapMs)) return;
        lastAuto.current = now;
        setTimeout(() => {
          api.core.devicesDiagnose<{ verdict?: { kind?: unknown; apps?: unknown } }>().then(
            (d) => {
              const kind = typeof d?.verdict?.kind === "string" ? d.verdict.kind : "";
              const why = whyKey(kind);
              if (!why || autoPosted.current) return;
              autoPosted.current = true;
              const { t, notify, openDoctor } = live.current;
              const apps = Array.isArray(d.verdict?.apps)
                ? (d.verdict.apps as unknown[]).map((a) => String(a).replace(/\.exe$/i, "")).join(", ")
                : "";
              notify({
                text: t("doc.auto", { why: t(why, { apps }) }),
                tone: "warn",
                action: { label: t("doc.run"), run: openDoctor },
              });
            },
            () => {},
          );
        }, kAutoWaitMs);
      }
    });
    return () => {
      clearTimeout(first);
      sub.end();
    };
  }, [api, check, enabled, take]);

  return {
    lamp: lampLevel(report?.checks),
    refresh: useCallback(() => check(false), [check]),
    adopt: useCallback((r: HealthReport) => take(r, false), [take]),
  };
}
