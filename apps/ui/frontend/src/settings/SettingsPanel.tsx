// The settings panel: a rail of groups with a search box, the rows of one
// group (or the search hits), and a close button. Every control hands the
// frame the whole record with its keys changed.

import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import { useReducedMotion } from "../frame/motion";
import { useMonitors } from "../shared/monitors";
import { useTranslatorRows } from "../translator/rows";
import { useSetupStatus } from "../translator/Setup";
import {
  BackupProvider,
  ExportRow,
  ReportButtons,
  RestoreRow,
  SoundpadRow,
  UninstallRow,
  useUninstall,
} from "./BackupRows";
import { TrashList } from "../shared/TrashList";
import { Icon } from "./icons";
import { type GroupId, isGroupId, kSections, searchHits } from "./model";
import { useCaptureList, useSettingRows } from "./rows";

export interface PanelItem {
  group: GroupId;
  id: string;
  label: string;
  hint?: string;
  hintNode?: ReactNode;
  control?: ReactNode;
  block?: ReactNode;
  tone?: "danger";
}

export interface SettingsPanelProps {
  initialGroup: string | null;
  stt: Record<string, unknown> | null;
  version: { current: string | null; latest: string | null };
  perfWeak: string | null;
  onClose: () => void;
  onWizard: () => void;
  onDoctor: () => void;
  onTour: () => void;
}

// The last visited group, for this run of the UI only.
let rememberedGroup: GroupId = "play";

export const kGroupTitle: Readonly<Record<GroupId, string>> = {
  play: "set.group.play",
  mic: "set.group.mic",
  record: "cfg.group.record",
  keys: "set.group.keys",
  mt: "mt.title",
  stt: "stt.title",
  links: "cfg.group.links",
  backup: "cfg.group.backup",
  look: "cfg.group.look",
  setup: "cfg.group.setup",
};
const kGroupLead: Readonly<Record<GroupId, string>> = {
  play: "cfg.lead.play",
  mic: "cfg.lead.mic",
  record: "cfg.lead.record",
  keys: "cfg.lead.keys",
  mt: "mt.lead",
  stt: "stt.lead",
  links: "cfg.lead.links",
  backup: "set.backup.hint",
  look: "cfg.lead.look",
  setup: "cfg.lead.setup",
};
export const kCloseMs = 160;

export function SettingsPanel(props: SettingsPanelProps) {
  const frame = useFrame();
  const { api, t, settings, saveSettings, platform, pieces } = frame;
  const reduced = useReducedMotion();
  const [group, setGroupState] = useState<GroupId>(() => {
    if (isGroupId(props.initialGroup)) rememberedGroup = props.initialGroup;
    return rememberedGroup;
  });
  const [query, setQuery] = useState("");
  const [closing, setClosing] = useState(false);
  const pane = useRef<HTMLDivElement>(null);
  const linux = platform === "linux";

  const { onClose } = props;
  const close = useCallback(() => {
    if (reduced) onClose();
    else {
      setClosing(true);
      setTimeout(onClose, kCloseMs);
    }
  }, [onClose, reduced]);
  useModalLayer(() => (query !== "" ? setQuery("") : close()));

  const setGroup = (g: GroupId) => {
    rememberedGroup = g;
    setGroupState(g);
    setQuery("");
  };
  // Braced: a scroll call may return a promise, which must not become the
  // effect's clean-up.
  useEffect(() => {
    pane.current?.scrollTo?.({ top: 0 });
  }, [group, query]);

  const monitors = useMonitors(api);
  const capture = useCaptureList(api, linux || settings?.mic_output === "cable");
  const uninstall = useUninstall(capture);
  const [gpu, setGpu] = useState<boolean | null>(null);
  const [restart, setRestart] = useState(false);
  useEffect(() => {
    api.invoke<boolean>("gpu_enabled").then(
      (v) => setGpu(v === true),
      () => setGpu(null),
    );
  }, [api]);

  const groups = useSettingRows({
    settings,
    save: saveSettings,
    monitors,
    capture,
    gpu,
    restart,
    onGpu: (on: boolean) => {
      setGpu(on);
      api.invoke("set_gpu_enabled", { enabled: on }).then(
        () => setRestart((r) => !r),
        (e: unknown) => frame.notify({ text: errorText(e), tone: "warn" }),
      );
    },
    stt: props.stt,
    perfWeak: props.perfWeak,
  });

  // The translator's set-up status, read when the panel opens.
  const setup = useSetupStatus(api);
  const mtRows = useTranslatorRows({
    settings,
    save: saveSettings,
    setup,
    shown: pieces.translatorSetup && (group === "mt" || query.trim() !== ""),
  });

  const extra: PanelItem[] = useMemo(() => {
    const b = (id: string, label: string, hint: string, rest: Partial<PanelItem>): PanelItem => ({
      group: "backup",
      id,
      label: t(label),
      hint: t(hint),
      ...rest,
    });
    const s = (id: string, label: string, hint: string, rest: Partial<PanelItem>): PanelItem => ({
      group: "setup",
      id,
      label: t(label),
      hint: t(hint),
      ...rest,
    });
    const spl = frame.soundpad.path !== null;
    const items: PanelItem[] = [
      b("trash", "trash.title", "trash.hint", { block: <TrashList /> }),
      b("export", "set.backup.export", "cfg.backup.exportHint", { control: <ExportRow /> }),
      b("soundpad", "set.spl", spl ? "set.spl.found" : "set.spl.hint", { control: <SoundpadRow /> }),
      b("restore", "set.backup.restore", "cfg.backup.restoreHint", { block: <RestoreRow /> }),
      s("wizard", "set.wizard", "cfg.setup.wizardHint", {
        control: (
          <button type="button" onClick={props.onWizard}>
            {t("cfg.open")}
          </button>
        ),
      }),
    ];
    if (settings) {
      items.push(
        s("diagnostics", "set.diagnostics", "set.diagnosticsHint", {
          control: (
            <Switch
              label={t("set.diagnostics")}
              on={settings.diagnostics === true}
              onChange={(on) => saveSettings({ ...settings, diagnostics: on })}
            />
          ),
        }),
      );
    }
    items.push(s("report", "set.report", "set.reportHint", { control: <ReportButtons /> }));
    if (pieces.tour) {
      items.push(
        s("tour", "set.tour", "cfg.setup.tourHint", {
          control: (
            <button type="button" onClick={props.onTour}>
              {t("cfg.show")}
            </button>
          ),
        }),
      );
    }
    if (!linux) {
      const u = uninstall.hint(t);
      items.push({
        group: "setup",
        id: "uninstall",
        label: t("set.uninstall"),
        hint: u,
        tone: "danger",
        control: <UninstallRow state={uninstall} onWizard={props.onWizard} />,
      });
    }
    return items;
  }, [frame.soundpad.path, linux, pieces.tour, props.onTour, props.onWizard, saveSettings, settings, t, uninstall]);

  // The doctor row leads the mic group once the doctor panel exists.
  const doctorRow: PanelItem[] = pieces.doctorPanel
    ? [
        {
          group: "mic",
          id: "doctor",
          label: t("health.title"),
          hint: t("set.doctorHint"),
          control: (
            <button type="button" onClick={props.onDoctor}>
              {t("doc.run")}
            </button>
          ),
        },
      ]
    : [];
  const ordered = [...doctorRow, ...groups, ...(pieces.translatorSetup ? mtRows : []), ...extra];

  const shownGroups = kSections.flatMap((s) => s.groups).filter((g) => g !== "mt" || pieces.translatorSetup);
  const gtitle = (g: GroupId) => t(kGroupTitle[g]);
  const hits = query.trim() !== "" ? searchHits(ordered, gtitle, query) : null;
  const hitCount = (g: GroupId) => hits?.filter((h) => h.group === g).length ?? 0;

  return (
    <BackupProvider>
      <div
        className={closing ? "set-scrim set-own-size set-closing" : "set-scrim set-own-size"}
        onMouseDown={(e) => e.target === e.currentTarget && close()}
      >
        <div
          className={reduced ? "set-panel still" : "set-panel"}
          role="dialog"
          aria-modal="true"
          aria-label={t("set.title")}
        >
          <nav className="set-rail">
            <div className="set-search">
              <Icon name="search" />
              <input
                type="search"
                value={query}
                placeholder={t("cfg.search")}
                aria-label={t("cfg.search")}
                onChange={(e) => setQuery(e.target.value)}
              />
              {query !== "" ? (
                <button type="button" className="quiet" aria-label={t("cfg.searchClear")} onClick={() => setQuery("")}>
                  <Icon name="close" />
                </button>
              ) : null}
            </div>
            {kSections.map((sec) => {
              const gs = sec.groups.filter((g) => shownGroups.includes(g));
              if (gs.length === 0) return null;
              return (
                <div key={sec.heading} className="set-section">
                  <h3>{t(sec.heading)}</h3>
                  {gs.map((g) => (
                    <button
                      key={g}
                      type="button"
                      data-group={g}
                      className={`set-nav${hits === null && g === group ? " set-nav-on" : ""}${hits !== null && hitCount(g) === 0 ? " set-nav-dim" : ""}`}
                      aria-current={hits === null && g === group ? "page" : undefined}
                      onClick={() => setGroup(g)}
                    >
                      <Icon name={g} />
                      <span>{gtitle(g)}</span>
                      {hits !== null && hitCount(g) > 0 ? <span className="set-count">{hitCount(g)}</span> : null}
                    </button>
                  ))}
                </div>
              );
            })}
            <span className="spacer" />
            {props.version.current !== null ? (
              <p className="set-version">
                {t("cfg.version", { v: props.version.current })}
                {props.version.latest !== null ? (
                  <span className="tag">{t("cfg.version.new", { v: props.version.latest })}</span>
                ) : null}
              </p>
            ) : null}
          </nav>
          <div className="set-main">
            {/* The title and the close button stay put while the rows scroll under them. */}
            <header className="set-bar">
              {hits === null ? (
                <div className="set-head">
                  <Icon name={group} />
                  <h2>{gtitle(group)}</h2>
                </div>
              ) : (
                <h2>{t("cfg.results", { q: query.trim() })}</h2>
              )}
              <button type="button" className="set-close" aria-label={t("edit.close")} onClick={close}>
                <Icon name="close" />
              </button>
            </header>
            <div className="set-pane" ref={pane}>
              {hits === null ? (
                <section key={group} data-pane={group}>
                  <p className="set-lead">{t(kGroupLead[group])}</p>
                  <Rows items={ordered.filter((i) => i.group === group)} reduced={reduced} />
                </section>
              ) : (
                <section data-pane="search">
                  {hits.length === 0 ? <p className="set-lead">{t("cfg.noResults")}</p> : null}
                  {shownGroups
                    .filter((g) => hitCount(g) > 0)
                    .map((g) => (
                      <div key={g} className="set-hitgroup">
                        <button type="button" className="set-hithead" onClick={() => setGroup(g)}>
                          <Icon name={g} />
                          {gtitle(g)}
                        </button>
                        <Rows items={hits.filter((h) => h.group === g)} reduced={reduced} />
                      </div>
                    ))}
                </section>
              )}
            </div>
          </div>
        </div>
      </div>
    </BackupProvider>
  );
}

function Rows(props: { items: readonly PanelItem[]; reduced: boolean }) {
  return (
    <ul className="set-rows">
      {props.items.map((i, n) => (
        <li
          key={`${i.group}-${i.id}`}
          data-row={i.id}
          className={`set-row${i.tone === "danger" ? " set-danger" : ""}${i.block && !i.control ? " set-stacked" : ""}`}
          style={props.reduced ? undefined : { animationDelay: `${Math.min(n, 10) * 28}ms` }}
        >
          <div className="set-text">
            <strong>{i.label}</strong>
            {i.hintNode ?? (i.hint ? <small className="hint">{i.hint}</small> : null)}
          </div>
          {i.control ? <div className="set-control">{i.control}</div> : null}
          {i.block ? <div className="set-block">{i.block}</div> : null}
        </li>
      ))}
    </ul>
  );
}

export function Switch(props: { label: string; on: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      aria-label={props.label}
      disabled={props.disabled}
      className={props.on ? "switch switch-on" : "switch"}
      onClick={() => props.onChange(!props.on)}
    >
      <span className="switch-knob" />
    </button>
  );
}
