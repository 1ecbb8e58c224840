import { memo, useEffect, useRef, useState } from "react";

import { categoryColor } from "../shared/categories";
import type { Category } from "../shared/categories";
import { durationText } from "../shared/format";
import type { Lang, Translate } from "../texts";
import { KeyCaps } from "../widgets/KeyCaps";
import { kSoundDragType } from "./categoryModel";
import type { Sound } from "./model";

export const kRowHeight = 36;

export interface RowActions {
  play: (s: Sound) => void;
  stop: (s: Sound) => void;
  rename: (s: Sound, name: string) => void;
  startRename: (s: Sound | null) => void;
  hotkey: (s: Sound) => void;
  remove: (s: Sound) => void;
  share: (s: Sound) => void;
  focus: (index: number) => void;
}

export const SoundRow = memo(function SoundRow(props: {
  sound: Sound;
  index: number;
  top: number;
  category: Category | null;
  playing: boolean;
  paused: boolean;
  focused: boolean;
  renaming: boolean;
  actions: RowActions;
  t: Translate;
  lang: Lang;
}) {
  const { sound: s, t, actions } = props;
  const [menu, setMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menu) return;
    const close = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenu(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setMenu(false);
      actions.focus(props.index);
    };
    document.addEventListener("mousedown", close);
    document.addEventListener("keydown", onKey, true);
    menuRef.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
    return () => {
      document.removeEventListener("mousedown", close);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [menu, actions, props.index]);

  const state = props.paused ? "paused" : props.playing ? "playing" : "idle";
  return (
    <div
      role="row"
      id={`row-${s.id}`}
      data-sound-id={s.id}
      data-state={state}
      aria-selected={props.focused}
      className={`row${props.focused ? " focused" : ""} ${state}${s.missing ? " missing" : ""}${menu ? " menu-open" : ""}`}
      style={{ transform: `translateY(${props.top}px)` }}
      onMouseDown={() => actions.focus(props.index)}
      draggable={!props.renaming}
      onDragStart={(e) => e.dataTransfer.setData(kSoundDragType, JSON.stringify([s.id]))}
      // A right-click opens the row's own menu, never the web view's.
      onContextMenu={(e) => {
        e.preventDefault();
        actions.focus(props.index);
        setMenu(true);
      }}
    >
      <span role="gridcell" className="cell-play">
        <button
          type="button"
          tabIndex={-1}
          className="play-btn"
          aria-label={props.playing ? t("lib.stop") : t("lib.play")}
          onClick={() => (props.playing ? actions.stop(s) : actions.play(s))}
        >
          {props.playing ? "■" : "▶"}
        </button>
      </span>
      <span role="gridcell" className="cell-name">
        {props.renaming ? (
          <RenameInput sound={s} actions={actions} t={t} />
        ) : (
          <span className="name" title={s.name} onClick={() => actions.play(s)}>
            {s.name}
          </span>
        )}
        {props.paused ? <span className="paused-mark">{t("lib.paused")}</span> : null}
        {s.missing ? (
          <span className="missing-mark" title={t("lib.missingTip", { path: s.path })}>
            {t("lib.missingMark")}
          </span>
        ) : null}
      </span>
      <span role="gridcell" className="cell-category">
        {props.category ? (
          <span
            className="chip"
            style={{ borderColor: categoryColor(props.category), color: categoryColor(props.category) }}
          >
            {props.category.name}
          </span>
        ) : null}
      </span>
      <span role="gridcell" className="cell-duration">
        {durationText(s.duration_ms, t, props.lang)}
      </span>
      <span role="gridcell" className="cell-hotkey">
        <button type="button" tabIndex={-1} className="hotkey-btn" onClick={() => actions.hotkey(s)}>
          {s.hotkey ? <KeyCaps hotkey={s.hotkey} t={t} /> : <span className="faint">{t("lib.setHotkey")}</span>}
        </button>
      </span>
      <span role="gridcell" className="cell-menu" ref={menuRef}>
        <button
          type="button"
          tabIndex={-1}
          className="menu-btn"
          aria-label={t("lib.more")}
          aria-haspopup="menu"
          aria-expanded={menu}
          onClick={() => setMenu(!menu)}
        >
          ⋯
        </button>
        {menu ? (
          <div
            className="row-menu"
            role="menu"
            onKeyDown={(e) => {
              // Up and Down walk the items; every key stays out of the list.
              e.stopPropagation();
              if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
              e.preventDefault();
              const items = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
              const at = items.indexOf(document.activeElement as HTMLButtonElement);
              items[(at + (e.key === "ArrowDown" ? 1 : items.length - 1)) % items.length]?.focus();
            }}
          >
            {(
              [
                ["lib.rename", "F2", () => actions.startRename(s)],
                ["lib.setHotkey", "Ctrl+K", () => actions.hotkey(s)],
                ["lib.share", "", () => actions.share(s)],
                ["lib.moveTrash", "Delete", () => actions.remove(s)],
              ] as const
            ).map(([key, shortcut, run]) => (
              <button
                key={key}
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(false);
                  run();
                }}
              >
                {t(key)}
                {shortcut ? (
                  <kbd className="shortcut" aria-hidden="true">
                    {shortcut}
                  </kbd>
                ) : null}
              </button>
            ))}
          </div>
        ) : null}
      </span>
    </div>
  );
});

function RenameInput(props: { sound: Sound; actions: RowActions; t: Translate }) {
  const [value, setValue] = useState(props.sound.name);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return (
    <input
      ref={ref}
      className="rename"
      aria-label={props.t("lib.renameLabel")}
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          props.actions.rename(props.sound, value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          props.actions.startRename(null);
        }
      }}
      onBlur={() => props.actions.startRename(null)}
    />
  );
}
