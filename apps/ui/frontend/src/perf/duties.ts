// The frame's part of the smoothness machinery: the start-up probe while
// the look is "auto", its notice once, the lite look on the root element,
// and the doctor opened for a pending acceleration trial.

import { useEffect, useRef, useState } from "react";

import type { Api } from "../api";
import type { NoticeInput } from "../frame/notices";
import type { Prefs } from "../frame/prefs";
import type { Translate } from "../texts";
import type { ProbeReason } from "./model";
import { pendingTrial, startupProbe } from "./probe";

export const kProbeDelayMs = 2500;
export const kTrialOpenMs = 1200;

export function usePerfDuties(o: {
  api: Api;
  t: Translate;
  notify: (n: NoticeInput) => void;
  prefs: Prefs;
  setPrefs: (p: Prefs) => void;
  ready: boolean;
  openDoctor: () => void;
  enabled: boolean;
}): { lite: boolean; weak: ProbeReason | null } {
  const { enabled, ready } = o;
  const [reason, setReason] = useState<ProbeReason | null>(null);
  const probed = useRef(false);
  const trialChecked = useRef(false);
  const live = useRef(o);
  live.current = o;
  const auto = o.prefs.perf === "auto";

  useEffect(() => {
    if (!enabled || !ready || !auto || probed.current) return;
    const timer = setTimeout(() => {
      probed.current = true;
      void startupProbe().then((r) => {
        setReason(r);
        const { t, notify, prefs, setPrefs, openDoctor } = live.current;
        if (r === null || prefs.perfNoticed) return;
        notify({
          text: t("perf.autoLow", { why: t(`perf.why.${r}`) }),
          tone: "info",
          action: { label: t("doc.run"), run: openDoctor },
        });
        setPrefs({ ...prefs, perfNoticed: true });
      });
    }, kProbeDelayMs);
    return () => clearTimeout(timer);
  }, [enabled, ready, auto]);

  useEffect(() => {
    if (!enabled || !ready || trialChecked.current) return;
    trialChecked.current = true;
    if (pendingTrial() === null) return;
    const timer = setTimeout(() => live.current.openDoctor(), kTrialOpenMs);
    return () => clearTimeout(timer);
  }, [enabled, ready]);

  const lite = enabled && (o.prefs.perf === "low" || (auto && reason !== null));
  useEffect(() => {
    const root = document.documentElement;
    if (lite) root.setAttribute("data-lite", "1");
    else root.removeAttribute("data-lite");
  }, [lite]);

  return { lite, weak: reason };
}
