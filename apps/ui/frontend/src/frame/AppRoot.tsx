// The application frame: language, preferences, theme, settings, status,
// notices, and the reload after a "resync".

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { type Api, errorText } from "../api";
import { DoctorPanel } from "../doctor/DoctorPanel";
import { useDoctorDuties } from "../doctor/duties";
import { usePerfDuties } from "../perf/duties";
import { LibraryScreen } from "../library/LibraryScreen";
import { ProductTour } from "../tour/ProductTour";
import { readOnline } from "../update/model";
import { UpdateDialog } from "../update/UpdateDialog";
import { TranslatorStatusCard } from "../translator/StatusCard";
import type { PageKind } from "../pages";
import { detectPlatform, type Lang, makeT } from "../texts";
import { shellInfo } from "../transport";
import { SettingsPanel } from "../settings/SettingsPanel";
import { type Frame, FrameContext, kPieces } from "./context";
import { type Notice, type NoticeInput, NoticeModel } from "./notices";
import { Notices } from "./Notices";
import { kDefaultPrefs, type Prefs, readLang, readPrefs } from "./prefs";
import { type Settings, SettingsModel } from "./settings";
import { SetupWizard, type WizardEnd } from "../wizard/SetupWizard";
import { wizardNeeded } from "./prefs";

// How long the first frame waits for the stored theme and language: a
// quick read paints the window once, as the user left it; a slow one gets
// the locale's language and the system's theme, with the library loading.
const kBootWaitMs = 1000;

function applyTheme(theme: Prefs["theme"]): void {
  const root = document.documentElement;
  if (theme === "auto") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

export function AppRoot(props: { api: Api; page: PageKind }) {
  const { api } = props;
  const platform = useMemo(() => detectPlatform(window.location.search, navigator.userAgent), []);
  // The shell's locale rule comes first in the window; a browser has only
  // its own language.
  const shell = useMemo(() => shellInfo(), []);
  const localeLang = shell.lang ?? navigator.language;
  const [lang, setLangState] = useState<Lang>(() => readLang(null, localeLang));
  const [prefs, setPrefsState] = useState<Prefs>(kDefaultPrefs);
  const [prefsRead, setPrefsRead] = useState(false);
  const [bootWaited, setBootWaited] = useState(false);
  useEffect(() => {
    const id = setTimeout(() => setBootWaited(true), kBootWaitMs);
    return () => clearTimeout(id);
  }, []);
  const [settings, setSettings] = useState<Settings | null>(null);
  const [status, setStatus] = useState<Record<string, unknown> | null>(null);
  const [notices, setNotices] = useState<readonly Notice[]>([]);
  const [offline, setOffline] = useState(api.offline);
  const [showMissing, setShowMissing] = useState({ seq: 0 });
  const [wizardOpen, setWizardOpen] = useState(false);
  // Whether the start-up gate has decided on the wizard: the doctor's notice
  // waits for it, or a slow start shows it under (and over) the wizard.
  const [gateDone, setGateDone] = useState(false);
  const [splPath, setSplPath] = useState<string | null>(null);
  const [splBusy, setSplBusy] = useState(false);
  const splRunning = useRef(false);
  const gated = useRef(false);
  // Counts the "transcribe" events, so that an older status answer is not applied over one.
  const sttEvents = useRef(0);
  // The settings panel's group while it is open, else null.
  const [settingsAt, setSettingsAt] = useState<string | null>(null);
  const [stt, setStt] = useState<Record<string, unknown> | null>(null);
  // The update status: the status record's member, then the "online" events.
  const [onlineRaw, setOnlineRaw] = useState<unknown>(null);
  // Raised for the product tour and the doctor panel, which a later screen
  // shows; counted so that each request is seen once.
  const [tourSeq, setTourSeq] = useState(0);
  const [tourOn, setTourOn] = useState(false);
  const [showAll, setShowAll] = useState({ seq: 0 });
  // Whether the wizard had been finished when this page started; decided once.
  const [startedDone, setStartedDone] = useState<boolean | null>(null);
  const [doctorSeq, setDoctorSeq] = useState(0);
  const [doctorOpen, setDoctorOpen] = useState(false);
  const pieces = kPieces;
  const setPrefsRef = useRef<(p: Prefs) => void>(() => {});

  const noticeModel = useRef<NoticeModel | null>(null);
  if (!noticeModel.current) {
    noticeModel.current = new NoticeModel(setNotices, (keys) => {
      api.core.uiSet({ key: "ui.notices", value: keys }).catch(() => {});
    });
  }
  const notify = useCallback((n: NoticeInput) => void noticeModel.current!.push(n), []);
  const warn = useCallback((text: string) => notify({ text, tone: "warn" }), [notify]);

  const settingsModel = useRef<SettingsModel | null>(null);
  if (!settingsModel.current) settingsModel.current = new SettingsModel(api, setSettings, warn);

  const t = useMemo(() => makeT(lang, platform), [lang, platform]);
  const openDoctor = useCallback(() => setDoctorSeq((n) => n + 1), []);
  useEffect(() => {
    if (doctorSeq > 0 && pieces.doctorPanel) {
      setSettingsAt(null);
      setDoctorOpen(true);
    }
  }, [doctorSeq, pieces.doctorPanel]);
  const perf = usePerfDuties({
    api,
    t,
    notify,
    prefs,
    setPrefs: (p) => setPrefsRef.current(p),
    ready: prefsRead,
    openDoctor,
    enabled: pieces.liteLook && props.page === "main",
  });
  const doctor = useDoctorDuties({
    api,
    t,
    notify,
    open: doctorOpen || wizardOpen,
    openDoctor,
    enabled: pieces.doctorPanel && props.page === "main" && gateDone,
  });

  useEffect(() => {
    document.documentElement.lang = lang;
    // The shell's own dialogs (the file chooser's buttons) follow the page.
    if (api.transport.kind !== "fake") api.invoke("set_ui_lang", { lang }).catch(() => {});
  }, [api, lang]);

  // The page was loaded again after its process ended: say so once.
  const restartTold = useRef(false);
  useEffect(() => {
    if (shell.restarts === 0 || restartTold.current) return;
    restartTold.current = true;
    notify({ text: t("shell.restarted"), tone: "info" });
  }, [shell.restarts, notify, t]);

  // Everything the frame shows, read again after a "resync".
  const loadAll = useCallback(async () => {
    const ui = async (key: string) => {
      try {
        return await api.core.uiGet({ key });
      } catch {
        return null;
      }
    };
    const [storedLang, storedPrefs, seen, wizardDone] = await Promise.all([
      ui("ui.lang"),
      ui("ui.prefs"),
      ui("ui.notices"),
      ui("ui.wizard_done"),
    ]);
    const chosen = readLang(storedLang, localeLang);
    setLangState(chosen);
    // A first start keeps the language the locale gave, so that the
    // in-game menu, the card and the tray, which read the stored key, agree.
    if (storedLang !== "tr" && storedLang !== "en" && shell.lang !== null) {
      api.core.uiSet({ key: "ui.lang", value: chosen }).catch(() => {});
    }
    setPrefsState(readPrefs(storedPrefs));
    setPrefsRead(true);
    noticeModel.current!.adoptSeen(seen);
    const settingsLoaded = settingsModel.current!.load();
    let st: Record<string, unknown> | null = null;
    try {
      st = await api.core.status<Record<string, unknown>>();
      setStatus(st);
      setOnlineRaw(st.online ?? null);
    } catch {
      // The footer says when the core cannot be reached.
    }
    await settingsLoaded;
    // A "transcribe" event that comes while this read is on its way is newer
    // than its answer, which then is dropped.
    const sttSeen = sttEvents.current;
    api.core.transcribeStatus<Record<string, unknown>>().then(
      (r) => {
        if (sttEvents.current === sttSeen) setStt(typeof r === "object" && r !== null ? r : null);
      },
      () => {
        if (sttEvents.current === sttSeen) setStt(null);
      },
    );
    api.core.librarySplDefault<{ path?: unknown }>().then(
      (r) => setSplPath(typeof r?.path === "string" ? r.path : null),
      () => setSplPath(null),
    );
    // The start-up gate runs once per page, not after every "resync".
    if (gated.current || st === null) return;
    gated.current = true;
    setStartedDone(wizardDone === true);
    const micState = typeof st.mic === "string" ? st.mic : null;
    let fileMissing = false;
    if (wizardDone === true && micState === "no_apo") {
      try {
        const list = await api.core.devicesCapture<{ apo_file_missing?: boolean }>();
        fileMissing = list.apo_file_missing === true;
      } catch {
        // Without the list the wizard stays closed; the doctor reports it.
      }
    }
    if (wizardNeeded(wizardDone, micState, fileMissing)) setWizardOpen(true);
    setGateDone(true);
  }, [api, localeLang, shell.lang]);

  useEffect(() => {
    void loadAll();
    const offSub = api.onOffline(setOffline);
    const sub = api.onCoreEvent((ev) => {
      switch (ev.type) {
        case "resync":
          api.setOffline(false);
          void loadAll();
          break;
        case "status":
          if (typeof ev.status === "object" && ev.status !== null) {
            setStatus(ev.status as Record<string, unknown>);
            if ("online" in ev.status) setOnlineRaw((ev.status as Record<string, unknown>).online ?? null);
          }
          break;
        case "online":
          setOnlineRaw(ev.online ?? null);
          break;
        case "settings_changed":
          settingsModel.current!.onChanged(ev.settings);
          break;
        case "transcribe":
          // The queue's record travels under "transcribe", as transcribe.status gives it.
          if (typeof ev.transcribe === "object" && ev.transcribe !== null) {
            sttEvents.current += 1;
            setStt(ev.transcribe as Record<string, unknown>);
          }
          break;
      }
    });
    return () => {
      sub.end();
      offSub.end();
    };
  }, [api, loadAll]);

  // Before the paint: the first frame after the read already has the theme.
  useLayoutEffect(() => applyTheme(prefs.theme), [prefs.theme]);

  // Whether this keyboard has a numpad, noted once; nothing reads it yet.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!e.code.startsWith("Numpad")) return;
      try {
        window.localStorage.setItem("tulmo.kb.numpad", "1");
      } catch {
        // storage refused: nothing depends on it
      }
      window.removeEventListener("keydown", onKey, true);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const lastOnTop = useRef(false);
  useEffect(() => {
    if (prefs.onTop === lastOnTop.current) return;
    lastOnTop.current = prefs.onTop;
    api.setOnTop(prefs.onTop).catch((e: unknown) => warn(errorText(e)));
  }, [api, prefs.onTop, warn]);

  const setLang = useCallback(
    (next: Lang) => {
      setLangState(next);
      api.core.uiSet({ key: "ui.lang", value: next }).catch((e: unknown) => warn(errorText(e)));
    },
    [api, warn],
  );
  const setPrefs = useCallback(
    (next: Prefs) => {
      setPrefsState(next);
      api.core.uiSet({ key: "ui.prefs", value: next }).catch((e: unknown) => warn(errorText(e)));
    },
    [api, warn],
  );
  setPrefsRef.current = setPrefs;
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;

  // A tour asked for from the settings panel, the wizard's end or a help
  // bubble starts on the whole library, a moment after the panel has gone.
  useEffect(() => {
    if (tourSeq === 0 || !pieces.tour) return;
    setSettingsAt(null);
    setShowAll((s) => ({ seq: s.seq + 1 }));
    const timer = setTimeout(() => setTourOn(true), 350);
    return () => clearTimeout(timer);
  }, [tourSeq, pieces.tour]);
  useEffect(() => {
    if (props.page !== "main" || !pieces.tour) return;
    const onTour = () => setTourSeq((n) => n + 1);
    window.addEventListener("tulmo-tour", onTour);
    return () => window.removeEventListener("tulmo-tour", onTour);
  }, [pieces.tour, props.page]);
  const autoTour = useRef(false);
  useEffect(() => {
    if (autoTour.current || startedDone !== true || !prefsRead || props.page !== "main" || !pieces.tour) return;
    autoTour.current = true;
    if (prefsRef.current.tourSeen >= 4) return;
    setTimeout(() => setTourOn(true), 900);
  }, [pieces.tour, prefsRead, props.page, startedDone]);
  const endTour = useCallback(() => {
    setTourOn(false);
    setPrefs({ ...prefsRef.current, tourSeen: 4 });
  }, [setPrefs]);
  const saveSettings = useCallback((next: Settings) => void settingsModel.current!.save(next), []);
  const saveSettingsWait = useCallback((next: Settings) => settingsModel.current!.save(next), []);
  const endWizard = useCallback(
    (how: WizardEnd) => {
      setWizardOpen(false);
      if (how === "finish") setTourSeq((n) => n + 1);
      if (how === "doctor") setDoctorSeq((n) => n + 1);
      api.core.uiSet({ key: "ui.wizard_done", value: true }).catch((e: unknown) => warn(errorText(e)));
    },
    [api, warn],
  );
  const runSoundpad = useCallback(
    async (path: string) => {
      if (splRunning.current) return;
      splRunning.current = true;
      setSplBusy(true);
      try {
        const r = await api.core.libraryImportSpl<{
          added: number;
          already: number;
          categories: number;
          missing: number;
          failed: number;
        }>({ path });
        if (r.added + r.already === 0) {
          warn(t("set.spl.nothing", { missing: r.missing, failed: r.failed }));
          setSplPath((found) => (found === path ? null : found));
        } else {
          notify({ text: t("set.spl.done", { added: r.added, already: r.already, cats: r.categories }), tone: "info" });
          if (r.missing + r.failed > 0) warn(t("set.spl.skipped", { missing: r.missing, failed: r.failed }));
        }
      } catch (e) {
        warn(errorText(e));
      } finally {
        splRunning.current = false;
        setSplBusy(false);
      }
    },
    [api, notify, t, warn],
  );
  const openSettings = useCallback((group?: string | null) => setSettingsAt(group ?? ""), []);
  const openWizard = useCallback(() => {
    setSettingsAt(null);
    setWizardOpen(true);
  }, []);
  const requestShowMissing = useCallback(() => setShowMissing((s) => ({ seq: s.seq + 1 })), []);

  const frame: Frame = {
    api,
    t,
    lang,
    setLang,
    prefs,
    setPrefs,
    settings,
    saveSettings,
    saveSettingsWait,
    status,
    notify,
    offline,
    showMissing,
    requestShowMissing,
    showAll,
    soundpad: { path: splPath, busy: splBusy, run: runSoundpad },
    platform,
    pieces,
    lite: perf.lite,
    openSettings,
    openWizard,
    doctor: { lamp: doctor.lamp, open: openDoctor, adopt: doctor.adopt },
  };
  const mt = (settings?.translator ?? null) as { enabled?: unknown; overlay?: unknown } | null;
  // The main window's card stands in while the over-the-game card is off.
  const translatorCard = mt?.enabled === true && mt.overlay !== true;
  const updateStatus = useMemo(() => readOnline(onlineRaw), [onlineRaw]);
  const online = (status?.online ?? null) as { update_available?: unknown; latest?: { version?: unknown } } | null;
  const version = {
    current: typeof status?.version === "string" ? status.version : null,
    latest:
      online?.update_available === true && typeof online.latest?.version === "string" ? online.latest.version : null,
  };

  if (props.page === "main" && !prefsRead && !bootWaited) return <div className="boot" aria-busy="true" />;

  return (
    <FrameContext.Provider value={frame}>
      {props.page === "main" ? <LibraryScreen /> : null}
      {props.page === "main" && settingsAt !== null && !wizardOpen ? (
        <SettingsPanel
          initialGroup={settingsAt === "" ? null : settingsAt}
          stt={stt}
          version={version}
          perfWeak={perf.weak}
          onClose={() => setSettingsAt(null)}
          onWizard={openWizard}
          onDoctor={() => setDoctorSeq((n) => n + 1)}
          onTour={() => {
            setSettingsAt(null);
            setTourSeq((n) => n + 1);
          }}
        />
      ) : null}
      {props.page === "main" && doctorOpen && !wizardOpen ? (
        <DoctorPanel
          onClose={() => {
            setDoctorOpen(false);
            doctor.refresh();
          }}
        />
      ) : null}
      {props.page === "main" && tourOn && !wizardOpen && settingsAt === null ? <ProductTour onDone={endTour} /> : null}
      {props.page === "main" ? <TranslatorStatusCard enabled={translatorCard && settingsAt === null} /> : null}
      {props.page === "main" ? <UpdateDialog online={updateStatus} hidden={wizardOpen} /> : null}
      {props.page === "main" && wizardOpen ? <SetupWizard onEnd={endWizard} hasDoctor={pieces.doctorPanel} /> : null}
      <Notices notices={notices} onClose={(id) => noticeModel.current!.dismiss(id)} t={t} />
    </FrameContext.Provider>
  );
}
