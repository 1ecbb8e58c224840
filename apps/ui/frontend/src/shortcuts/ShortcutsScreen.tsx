// Every hotkey in one window: a map of the keyboard where used keys light
// up and shared keys turn red, and the list by group with filters.

import { useEffect, useMemo, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { useModalLayer } from "../frame/modal";
import { useReducedMotion } from "../frame/motion";
import type { KeyboardModel } from "../frame/prefs";
import type { Sound } from "../library/model";
import { type Category, categoryColor } from "../shared/categories";
import { keyCaps } from "../shared/format";
import { HotkeyField } from "../widgets/HotkeyField";
import { type Detection, detectKeyboard, type Layout } from "./detect";
import { buildRows, type Chip, derive, keyId, type RowGroup, selectRows, type ShortcutRow, withHotkey } from "./derive";
import { kBoards } from "./layouts";

const kLayouts: readonly KeyboardModel[] = ["auto", "full", "tkl", "75", "65", "60"];
const kGroups: readonly RowGroup[] = ["app", "mt", "voice", "sounds"];
export const kMaxRows = 300;
const kUnitPx = 40;

function isTyping(el: Element | null): boolean {
  return (
    el instanceof HTMLInputElement ||
    el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLElement && el.isContentEditable)
  );
}

export function ShortcutsScreen(props: {
  sounds: readonly Sound[];
  categories: ReadonlyMap<number, Category>;
  onSound: (id: number, hotkey: string | null) => Promise<unknown>;
  onClose: () => void;
}) {
  const { api, t, settings, saveSettings, prefs, setPrefs, notify } = useFrame();
  const reduced = useReducedMotion();
  const [detection, setDetection] = useState<Detection | null | "pending">("pending");
  const [chip, setChip] = useState<Chip>("all");
  const [search, setSearch] = useState("");
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const [hover, setHover] = useState<string | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});

  useModalLayer(() => {
    if (!isTyping(document.activeElement)) props.onClose();
  });
  useEffect(() => {
    api.invoke<unknown>("keyboard_names").then(
      (v) =>
        setDetection(Array.isArray(v) ? detectKeyboard(v.filter((x): x is string => typeof x === "string")) : null),
      () => setDetection(null),
    );
  }, [api]);

  const chosen = prefs.keyboard;
  const layout: Layout =
    chosen !== "auto" ? chosen : detection !== null && detection !== "pending" ? detection.layout : "full";
  const board = kBoards[layout];
  const rows = useMemo(() => buildRows(t, settings, props.sounds), [t, settings, props.sounds]);
  const d = useMemo(() => derive(rows, layout), [rows, layout]);
  const selected = selectRows(rows, d, chip, search, focusKey);
  const clashN = d.clashing.size;
  const unreachable = rows.filter((r) => d.unreachable.has(r.id));
  const assigned = rows.filter((r) => r.hotkey !== null).length;

  const change = async (r: ShortcutRow, hotkey: string | null) => {
    setErrors(({ [r.id]: _gone, ...rest }) => rest);
    try {
      if (r.soundId !== undefined) await props.onSound(r.soundId, hotkey);
      else if (settings && r.key) saveSettings(withHotkey(settings, r.key, hotkey));
    } catch (e) {
      const text = errorText(e);
      setErrors((m) => ({ ...m, [r.id]: text }));
      notify({ text, tone: "warn" });
    }
  };

  const lastCap = (hk: string) => keyCaps(hk, t).at(-1) ?? hk;
  const keyButton = (id: string, label: string, extra = "") => {
    const used = d.byKey.get(id) ?? [];
    const clash = used.some((r) => d.clashing.has(r.id));
    return (
      <button
        type="button"
        data-key={id}
        className={`kb-key${used.length ? " lit" : ""}${clash ? " clash" : ""}${focusKey === id ? " focused" : ""}${extra}`}
        disabled={used.length === 0}
        aria-label={`${label}: ${used.map((r) => r.label).join(", ")}`}
        onMouseEnter={() => setHover(id)}
        onMouseLeave={() => setHover((h) => (h === id ? null : h))}
        onClick={() => setFocusKey((f) => (f === id ? null : id))}
      >
        {label}
        {used.length > 1 ? <span className="kb-count">{used.length}</span> : null}
      </button>
    );
  };
  const hoverRows = hover !== null ? (d.byKey.get(hover) ?? []) : [];
  const hoverMods = new Set(
    hoverRows.flatMap((r) =>
      r
        .hotkey!.toLowerCase()
        .split("+")
        .slice(0, -1)
        .map((m) => (m === "control" ? "ctrl" : m)),
    ),
  );

  let readout: React.ReactNode;
  if (hoverRows.length > 0) readout = hoverRows.map((r) => `${r.hotkey} → ${r.label}`).join(" · ");
  else if (focusKey !== null)
    readout = (
      <>
        {t("sc.focused", { key: focusKey.toUpperCase() })}{" "}
        <button type="button" className="link" onClick={() => setFocusKey(null)}>
          {t("sc.clearFocus")}
        </button>
      </>
    );
  else if (clashN > 0) readout = t("sc.conflicts", { n: clashN });
  else readout = t("sc.boardHint");

  const chips: { id: Chip; label: string; count: number }[] = [
    { id: "all", label: t("sc.f.all"), count: 0 },
    {
      id: "sounds",
      label: t("sc.f.sounds"),
      count: rows.filter((r) => r.group === "sounds" && r.hotkey !== null).length,
    },
    { id: "app", label: t("sc.g.app"), count: 0 },
    { id: "mt", label: t("sc.g.mt"), count: 0 },
    { id: "voice", label: t("sc.g.voice"), count: 0 },
    { id: "conflicts", label: t("sc.f.conflicts"), count: clashN },
    ...(unreachable.length > 0 ? [{ id: "missing" as Chip, label: t("sc.f.missing"), count: unreachable.length }] : []),
    { id: "unset", label: t("sc.f.unset"), count: 0 },
  ];
  const missingKeys = [...new Set(unreachable.map((r) => lastCap(r.hotkey!)))].slice(0, 5).join(", ");

  return (
    <div className="set-scrim" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div
        className={reduced ? "sc-screen still" : "sc-screen"}
        role="dialog"
        aria-modal="true"
        aria-label={t("sc.title")}
      >
        <header className="sc-head">
          <div>
            <h2>{t("sc.title")}</h2>
            <p className="set-lead">{t("sc.lead", { n: assigned })}</p>
          </div>
          <button type="button" className="set-close" aria-label={t("edit.close")} onClick={props.onClose}>
            ×
          </button>
        </header>
        <div className="sc-body">
          <div className="sc-layouts" role="radiogroup" aria-label={t("sc.layout")}>
            <span className="field-label">{t("sc.layout")}</span>
            {kLayouts.map((l) => (
              <button
                key={l}
                type="button"
                role="radio"
                data-layout={l}
                aria-checked={chosen === l}
                className={chosen === l ? "seg seg-on" : "seg"}
                onClick={() => setPrefs({ ...prefs, keyboard: l })}
              >
                {t(`sc.layout.${l}`)}
                {chosen === "auto" && l === layout ? <span className="sc-dot" aria-hidden="true" /> : null}
              </button>
            ))}
          </div>
          {chosen === "auto" && detection !== "pending" ? (
            <p className="hint sc-detected">
              {detection !== null
                ? t("sc.detected", { name: detection.name, layout: t(`sc.layout.${detection.layout}`) })
                : t("sc.notDetected")}
            </p>
          ) : null}
          <div
            className="kb-board"
            aria-label={t("sc.board")}
            style={{ maxWidth: board.width * kUnitPx, aspectRatio: `${board.width} / ${board.height}` }}
          >
            {board.keys.map((k, i) => {
              const style = {
                left: `${(k.x / board.width) * 100}%`,
                top: `${(k.y / board.height) * 100}%`,
                width: `${(k.w / board.width) * 100}%`,
                height: `${(k.h / board.height) * 100}%`,
                animationDelay: reduced ? undefined : `${(k.x / board.width) * 0.28 + k.y * 0.015}s`,
              };
              return (
                <div key={i} className="kb-slot" style={style}>
                  {k.id !== "" ? (
                    keyButton(k.id, k.label)
                  ) : (
                    <span className={`kb-key plain${k.mod && hoverMods.has(k.mod) ? " mod-on" : ""}`}>
                      {k.mod === "win" ? t("sc.key.win") : k.label}
                    </span>
                  )}
                </div>
              );
            })}
          </div>
          <div className="kb-extra">
            <span className="field-label">{t("sc.mouse")}</span>
            {keyButton("mouse3", t("sc.m3"), " small")}
            {keyButton("mouse4", t("sc.m4"), " small")}
            {keyButton("mouse5", t("sc.m5"), " small")}
            {d.otherKeys.length > 0 ? (
              <span className="kb-other" data-other>
                <span className="field-label">{t("sc.other")}</span>
                {d.otherKeys.map((k) => keyButton(k, lastCap(d.byKey.get(k)![0]!.hotkey!), " small"))}
              </span>
            ) : null}
          </div>
          <p className="sc-readout">{readout}</p>
          <div className="sc-legend">
            <span className="kb-key small lit" aria-hidden="true" /> {t("sc.legend.used")}
            <span className="kb-key small lit clash" aria-hidden="true" /> {t("sc.legend.clash")}
          </div>
          {unreachable.length > 0 ? (
            <button
              type="button"
              className="warn-line sc-banner"
              onClick={() => {
                setChip("missing");
                setFocusKey(null);
              }}
            >
              {t(unreachable.some((r) => d.unreachable.get(r.id) === "none") ? "sc.missingNone" : "sc.missingFn", {
                n: unreachable.length,
                keys: missingKeys,
              })}
            </button>
          ) : null}
          <div className="sc-filters">
            <input
              type="search"
              className="search"
              placeholder={t("sc.search")}
              aria-label={t("sc.search")}
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setFocusKey(null);
              }}
            />
            {chips.map((c) => (
              <button
                key={c.id}
                type="button"
                data-chip={c.id}
                className={`chip-btn${focusKey === null && chip === c.id ? " on" : ""}${c.id === "conflicts" && c.count > 0 ? " warn" : ""}`}
                onClick={() => {
                  setChip(c.id);
                  setFocusKey(null);
                }}
              >
                {c.label}
                {c.count > 0 ? <span className="badge">{c.count}</span> : null}
              </button>
            ))}
          </div>
          <div className="sc-list">
            {selected.length === 0 ? (
              <p className="empty">{t(chip === "conflicts" && focusKey === null ? "sc.noConflicts" : "sc.empty")}</p>
            ) : null}
            {kGroups.map((g) => {
              const list = selected.filter((r) => r.group === g);
              if (list.length === 0) return null;
              return (
                <section key={g} data-group={g}>
                  <h3>
                    {t(`sc.g.${g}`)} <span className="side-count">{list.length}</span>
                  </h3>
                  {list.slice(0, kMaxRows).map((r) => {
                    const others =
                      r.hotkey !== null && d.clashing.has(r.id)
                        ? d.byNorm.get(r.hotkey.replace(/\s+/g, "").toLowerCase())!.filter((o) => o.id !== r.id)
                        : [];
                    const how = d.unreachable.get(r.id);
                    const cat = r.categoryId != null ? props.categories.get(r.categoryId) : undefined;
                    return (
                      <div key={r.id} className="sc-row" data-row={r.id}>
                        {g === "sounds" ? (
                          <span
                            className="dot"
                            style={{ background: cat ? categoryColor(cat) : "var(--faint)" }}
                            aria-hidden="true"
                          />
                        ) : null}
                        <div className="sc-label">
                          <span>{r.label}</span>
                          {others.length > 0 ? (
                            <small className="sc-clash">
                              {t("sc.clashWith", { what: others.map((o) => o.label).join(", ") })}
                            </small>
                          ) : null}
                          {how ? (
                            <small className="sc-reach">{t(how === "none" ? "sc.reachNone" : "sc.reachFn")}</small>
                          ) : null}
                          {errors[r.id] ? <small className="sc-error">{errors[r.id]}</small> : null}
                        </div>
                        <HotkeyField
                          api={api}
                          t={t}
                          label={r.label}
                          value={r.hotkey}
                          onChange={(v) => void change(r, v)}
                        />
                      </div>
                    );
                  })}
                </section>
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}

// Rows whose key id is `id`; the board and tests share it.
export function rowsOnKey(rows: readonly ShortcutRow[], id: string): ShortcutRow[] {
  return rows.filter((r) => r.hotkey !== null && keyId(r.hotkey) === id);
}
