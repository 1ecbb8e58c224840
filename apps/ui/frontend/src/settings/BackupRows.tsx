// The action rows: the trash, backups, the Soundpad import, the problem
// report and the component removal. Each reports its outcome as a notice.

import { createContext, type ReactNode, useCallback, useContext, useMemo, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import type { Translate } from "../texts";
import { Icon } from "./icons";
import { baseName, isoDay, mbText } from "./model";
import type { CaptureState } from "./rows";

type Running = "none" | "export" | "merge" | "restore";
interface BackupState {
  running: Running;
  setRunning: (r: Running) => void;
  file: string | null;
  setFile: (f: string | null) => void;
  replace: boolean;
  setReplace: (r: boolean) => void;
}
const BackupContext = createContext<BackupState | null>(null);

export function BackupProvider(props: { children: ReactNode }) {
  const [running, setRunning] = useState<Running>("none");
  const [file, setFile] = useState<string | null>(null);
  const [replace, setReplace] = useState(false);
  const value = useMemo(() => ({ running, setRunning, file, setFile, replace, setReplace }), [running, file, replace]);
  return <BackupContext.Provider value={value}>{props.children}</BackupContext.Provider>;
}
function useBackup(): BackupState {
  const b = useContext(BackupContext);
  if (!b) throw new Error("backup rows outside the panel");
  return b;
}

function useSay() {
  const { notify } = useFrame();
  return {
    info: (text: string) => notify({ text, tone: "info" }),
    warn: (text: string) => notify({ text, tone: "warn" }),
  };
}

function locale(lang: string): string {
  return lang === "tr" ? "tr-TR" : "en-US";
}

function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}

export function ExportRow() {
  const { api, t, lang, soundpad } = useFrame();
  const say = useSay();
  const b = useBackup();
  const busy = b.running !== "none" || soundpad.busy;
  const run = async () => {
    const path = await api
      .dialogSave({
        default_path: `Tulmo-${isoDay(new Date())}.tulmo`,
        filters: [{ name: t("set.backup.fileType"), extensions: ["tulmo"] }],
      })
      .catch((e: unknown) => {
        say.warn(errorText(e));
        return null;
      });
    if (!path) return;
    b.setRunning("export");
    try {
      const r = await api.core.libraryExport<{ sounds: number; bytes: number; missing: unknown[] }>({ path });
      const mb = mbText(r.bytes, locale(lang));
      const missing = Array.isArray(r.missing) ? r.missing.length : 0;
      say.info(
        missing > 0
          ? t("set.backup.savedMissing", { n: r.sounds, mb, missing })
          : t("set.backup.saved", { n: r.sounds, mb }),
      );
    } catch (e) {
      say.warn(t("set.backup.failed", { error: errorText(e) }));
    } finally {
      b.setRunning("none");
    }
  };
  return (
    <button type="button" disabled={busy} onClick={() => void run()}>
      {b.running === "export" ? <Spinner /> : <Icon name="download" />}
      {t("cfg.backup.save")}
    </button>
  );
}

export function SoundpadRow() {
  const { api, t, soundpad } = useFrame();
  const say = useSay();
  const b = useBackup();
  const busy = b.running !== "none" || soundpad.busy;
  const pick = async () => {
    const path = await api.dialogOpen({ filters: [{ name: "Soundpad", extensions: ["spl"] }] }).catch((e: unknown) => {
      say.warn(errorText(e));
      return null;
    });
    if (path) await soundpad.run(path);
  };
  const found = soundpad.path;
  if (found !== null) {
    return (
      <div className="set-buttons">
        <button type="button" className="primary" disabled={busy} onClick={() => void soundpad.run(found)}>
          {soundpad.busy ? <Spinner /> : null}
          {t("set.spl.import")}
        </button>
        <button type="button" disabled={busy} onClick={() => void pick()}>
          {t("set.spl.other")}
        </button>
      </div>
    );
  }
  return (
    <button type="button" disabled={busy} onClick={() => void pick()}>
      {soundpad.busy ? <Spinner /> : null}
      {t("set.spl.pick")}
    </button>
  );
}

export function RestoreRow() {
  const { api, t, soundpad } = useFrame();
  const say = useSay();
  const b = useBackup();
  const busy = b.running !== "none" || soundpad.busy;
  const choose = async () => {
    const path = await api
      .dialogOpen({ filters: [{ name: t("set.backup.fileType"), extensions: ["tulmo"] }] })
      .catch((e: unknown) => {
        say.warn(errorText(e));
        return null;
      });
    if (!path) return;
    b.setFile(path);
    b.setReplace(false);
  };
  const merge = async (path: string) => {
    b.setRunning("merge");
    try {
      const r = await api.core.libraryMerge<{ added: number; skipped: number; hotkeys_dropped: number }>({ path });
      say.info(t("set.backup.merged", { added: r.added, skipped: r.skipped }));
      if (r.hotkeys_dropped > 0) say.warn(t("set.backup.mergedHotkeys", { n: r.hotkeys_dropped }));
      b.setFile(null);
    } catch (e) {
      say.warn(t("set.backup.mergeFailed", { error: errorText(e) }));
    } finally {
      b.setRunning("none");
    }
  };
  const restore = async (path: string) => {
    b.setRunning("restore");
    try {
      const r = await api.core.libraryRestore<{ sounds: number }>({ path });
      say.info(t("set.backup.restored", { n: r.sounds }));
      b.setFile(null);
    } catch (e) {
      say.warn(t("set.backup.restoreFailed", { error: errorText(e) }));
    } finally {
      b.setRunning("none");
    }
  };
  const file = b.file;
  return (
    <div className="restore">
      <button type="button" disabled={busy} onClick={() => void choose()}>
        <Icon name="upload" />
        {t("cfg.backup.pick")}
      </button>
      {file !== null ? (
        <div
          className={b.replace ? "confirm confirm-danger" : "confirm"}
          data-confirm={b.replace ? "replace" : "merge"}
        >
          <p>{t(b.replace ? "set.backup.restoreConfirm" : "set.backup.choose", { file: baseName(file) })}</p>
          <div className="set-buttons">
            {b.replace ? (
              <button type="button" className="danger" disabled={busy} onClick={() => void restore(file)}>
                {b.running === "restore" ? <Spinner /> : null}
                {t("set.backup.restoreYes")}
              </button>
            ) : (
              <>
                <button type="button" className="primary" disabled={busy} onClick={() => void merge(file)}>
                  {b.running === "merge" ? <Spinner /> : null}
                  {t("set.backup.mergeYes")}
                </button>
                <button type="button" disabled={busy} onClick={() => b.setReplace(true)}>
                  {t("set.backup.replaceInstead")}
                </button>
              </>
            )}
            <button type="button" className="quiet" disabled={busy} onClick={() => b.setFile(null)}>
              {t("edit.cancel")}
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

export function ReportButtons() {
  const { api, t } = useFrame();
  const say = useSay();
  const copy = async () => {
    try {
      const r = await api.core.supportReport<{ text: string }>({});
      await api.invoke("clipboard_write", { text: r.text });
      say.info(t("set.reportCopied"));
    } catch (e) {
      say.warn(errorText(e));
    }
  };
  const save = async () => {
    try {
      const path = await api.dialogSave({
        default_path: `Tulmo-rapor-${isoDay(new Date())}.txt`,
        filters: [{ name: "Metin", extensions: ["txt"] }],
      });
      if (!path) return;
      await api.core.supportReport({ path });
      say.info(t("set.reportSaved", { file: baseName(path) }));
    } catch (e) {
      say.warn(errorText(e));
    }
  };
  return (
    <div className="set-buttons">
      <button type="button" onClick={() => void copy()}>
        {t("set.reportCopy")}
      </button>
      <button type="button" className="quiet" onClick={() => void save()}>
        {t("set.reportSave")}
      </button>
    </div>
  );
}

// The name of the device that carries the component: a name, null for
// none, undefined while there is no answer.
function apoName(state: CaptureState): string | null | undefined {
  if (state === null || state === "failed") return undefined;
  return state.devices.find((d) => d.apo)?.name ?? null;
}

export interface UninstallState {
  name: string | null | undefined;
  confirm: boolean;
  setConfirm: (on: boolean) => void;
  running: boolean;
  run: () => Promise<void>;
  hint: (t: Translate) => string;
}

export function useUninstall(capture: { state: CaptureState; reload: () => Promise<CaptureState> }): UninstallState {
  const { api, t, notify } = useFrame();
  const [confirm, setConfirm] = useState(false);
  const [running, setRunning] = useState(false);
  const name = apoName(capture.state);
  const run = useCallback(async () => {
    setRunning(true);
    try {
      await api.invoke("uninstall_apo");
      const after = apoName(await capture.reload());
      if (after === undefined) notify({ text: t("set.uninstallUnverified"), tone: "warn" });
      else if (after !== null) notify({ text: t("set.uninstallStill", { name: after }), tone: "warn" });
      else {
        notify({ text: t("set.uninstalled"), tone: "info" });
        setConfirm(false);
      }
    } catch (e) {
      notify({ text: errorText(e), tone: "warn" });
    } finally {
      setRunning(false);
    }
  }, [api, capture, notify, t]);
  const hint = useCallback(
    (tt: Translate) => {
      const head = name === undefined ? "" : `${name !== null ? tt("set.apoOn", { name }) : tt("set.apoOff")}. `;
      return head + tt("set.uninstallHint");
    },
    [name],
  );
  return { name, confirm, setConfirm, running, run, hint };
}

export function UninstallRow(props: { state: UninstallState; onWizard: () => void }) {
  const { t } = useFrame();
  const u = props.state;
  if (u.name === null) {
    return (
      <button type="button" className="primary" onClick={props.onWizard}>
        {t("set.apoConnect")}
      </button>
    );
  }
  if (!u.confirm) {
    return (
      <button type="button" className="outline-danger" onClick={() => u.setConfirm(true)}>
        {t("cfg.remove")}
      </button>
    );
  }
  return (
    <div className="confirm confirm-danger">
      <p>{t(u.running ? "set.uninstallWait" : "set.uninstallConfirm")}</p>
      <div className="set-buttons">
        <button type="button" className="danger" disabled={u.running} onClick={() => void u.run()}>
          {u.running ? <Spinner /> : null}
          {t("set.uninstall")}
        </button>
        <button type="button" className="quiet" onClick={() => u.setConfirm(false)}>
          {t("edit.cancel")}
        </button>
      </div>
    </div>
  );
}
