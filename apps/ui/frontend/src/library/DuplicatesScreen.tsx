// The duplicates finder: the groups of the same sound in the library, why
// each formed, the one to keep in each, and the merge the core does.

import { useEffect, useMemo, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { Modal, RequestLines } from "./Dialogs";
import { durationText, relativeTime } from "../shared/format";
import { type DuplicateGroup, findDuplicates, mergeGroups } from "./duplicates";
import type { Sound } from "./model";
import "./editor.css";

export function DuplicatesScreen(props: { sounds: readonly Sound[]; onClose: () => void }) {
  const { api, t, lang } = useFrame();
  const groups = useMemo(() => findDuplicates(props.sounds), [props.sounds]);
  const byId = useMemo(() => new Map(props.sounds.map((s) => [s.id, s])), [props.sounds]);
  // The chosen keeper per group, by the group's first id (groups are
  // worked out again when the library changes).
  const [chosen, setChosen] = useState<ReadonlyMap<number, number>>(new Map());
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  // The merge's counts, said here: the window's notices would cover the buttons.
  const [said, setSaid] = useState<string | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const [now] = useState(() => Date.now());
  useEffect(() => closeRef.current?.focus(), []);

  const keepOf = (g: DuplicateGroup) => {
    const c = g.ids.find((id) => chosen.get(g.ids[0]!) === id);
    return c ?? g.ids[0]!;
  };
  const merge = async (which: readonly DuplicateGroup[]) => {
    const keep = new Map(which.map((g, i) => [i, keepOf(g)]));
    setBusy(true);
    setRefusal(null);
    setSaid(null);
    try {
      const r = await api.core.soundsMerge<{ removed?: number; skipped?: number }>({
        groups: mergeGroups(which, keep),
      });
      setSaid(t("dup.merged", { n: r.removed ?? 0, skipped: r.skipped ?? 0 }));
    } catch (e) {
      setRefusal(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal className="dup-screen" labelledBy="dup-title" onClose={props.onClose} backdropClass="editor-backdrop">
      <h2 id="dup-title">{t("dup.title")}</h2>
      {groups.length === 0 ? <p>{t("dup.none")}</p> : <p className="hint">{t("dup.lead")}</p>}
      {groups.map((g) => {
        const first = g.ids[0]!;
        const keep = keepOf(g);
        return (
          <section key={g.ids.join(",")} className="dup-group" data-why={g.why} aria-label={byId.get(first)?.name}>
            <h3>{t(`dup.why.${g.why}`)}</h3>
            {g.ids.map((id) => {
              const s = byId.get(id);
              if (!s) return null;
              return (
                <label key={id} className="dup-member" title={s.path}>
                  <input
                    type="radio"
                    name={`keep-${first}`}
                    value={id}
                    checked={keep === id}
                    onChange={() => setChosen((m) => new Map(m).set(first, id))}
                  />
                  <span>{t("dup.keep")}:</span>
                  <strong>{s.name}</strong>
                  <button
                    type="button"
                    className="dup-play"
                    aria-label={t("dup.play", { name: s.name })}
                    onClick={(e) => {
                      e.preventDefault();
                      api.core.play({ id }).catch((err: unknown) => setRefusal(errorText(err)));
                    }}
                  >
                    ▶
                  </button>
                  {/* What tells two copies apart: the stored path means nothing to a user. */}
                  <span className="hint">
                    {[
                      durationText(s.duration_ms, t, lang),
                      t("dup.plays", { n: s.play_count ?? 0 }),
                      typeof s.added_ms === "number"
                        ? t("dup.added", { when: relativeTime(s.added_ms, now, t) })
                        : null,
                      s.hotkey,
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </span>
                </label>
              );
            })}
            <div className="dialog-buttons">
              <button type="button" disabled={busy} onClick={() => void merge([g])}>
                {t("dup.group")}
              </button>
            </div>
          </section>
        );
      })}
      <RequestLines said={said} refusal={refusal} />
      <div className="dialog-buttons">
        {groups.length > 1 ? (
          <button type="button" className="primary" disabled={busy} onClick={() => void merge(groups)}>
            {t("dup.merge")}
          </button>
        ) : null}
        <button type="button" ref={closeRef} onClick={props.onClose}>
          {t("dup.close")}
        </button>
      </div>
    </Modal>
  );
}
