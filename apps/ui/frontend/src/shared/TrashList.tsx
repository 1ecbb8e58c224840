// The trash's entries with restore and purge, shown in Settings → Backup and
// in the library's trash panel. It reads the list again on every library
// change, so a sound moved to the trash (or restored from a notice) while it
// is open shows at once.

import { useCallback, useEffect, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";

interface TrashEntry {
  id: number;
  name: string;
  deleted_ms: number;
  restorable: boolean;
}

export function TrashList() {
  const { api, t, lang, notify } = useFrame();
  const [list, setList] = useState<TrashEntry[] | null>(null);
  const load = useCallback(async () => {
    try {
      const r = await api.core.trashList<TrashEntry[]>();
      setList(Array.isArray(r) ? r : []);
    } catch {
      setList([]);
    }
  }, [api]);
  useEffect(() => {
    void load();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "library_changed" || ev.type === "resync") void load();
    });
    return () => sub.end();
  }, [api, load]);
  if (list === null) return null;
  if (list.length === 0) return <p className="hint trash-empty">{t("trash.empty")}</p>;
  const fmt = new Intl.DateTimeFormat(lang === "tr" ? "tr-TR" : "en-US", {
    day: "numeric",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  });
  const act = async (fn: () => Promise<unknown>, after?: (r: unknown) => void) => {
    try {
      const r = await fn();
      after?.(r);
    } catch (e) {
      notify({ text: errorText(e), tone: "warn" });
    }
    await load();
  };
  return (
    <div className="trash">
      <ul className="trash-list">
        {list.map((e) => (
          <li key={e.id} className={e.restorable ? "trash-line" : "trash-line gone"} data-trash={e.id}>
            <span className="trash-name">{e.name}</span>
            <span className="trash-time">{fmt.format(new Date(e.deleted_ms))}</span>
            {e.restorable ? (
              <button
                type="button"
                className="link"
                onClick={() =>
                  void act(
                    () => api.core.trashRestore({ id: e.id }),
                    () => notify({ text: t("msg.restored", { name: e.name }), tone: "info" }),
                  )
                }
              >
                {t("trash.restore")}
              </button>
            ) : (
              <span className="hint">{t("trash.gone")}</span>
            )}
            <button type="button" className="link" onClick={() => void act(() => api.core.trashPurge({ id: e.id }))}>
              {t("trash.purge")}
            </button>
          </li>
        ))}
      </ul>
      <button
        type="button"
        onClick={() =>
          void act(
            () => api.core.trashPurge<{ purged: number }>({}),
            (r) => notify({ text: t("trash.emptied", { n: (r as { purged?: number })?.purged ?? 0 }), tone: "info" }),
          )
        }
      >
        {t("trash.emptyAll")}
      </button>
    </div>
  );
}
