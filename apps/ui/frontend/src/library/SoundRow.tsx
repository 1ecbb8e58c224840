import { memo, useEffect, useRef, useState } from "react";

import { categoryColor } from "../shared/categories";
import type { Category } from "../shared/categories";
import { durationText, relativeTime } from "../shared/format";
import type { Lang, Translate } from "../texts";
import { KeyCaps } from "../widgets/KeyCaps";
import { kSoundDragType } from "./categoryModel";
import type { Sound } from "./model";
import type { Snippet } from "../shared/search";
import { elapsedMs, type Voice } from "./voices";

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
  // A click on the row: picks it with the modifier keys held.
  pick: (s: Sound, index: number, mods: { ctrl: boolean; shift: boolean }) => void;
  favorite: (s: Sound) => void;
  pause: (v: Voice) => void;
  seek: (v: Voice, ms: number) => void;
  details: (s: Sound) => void;
  edit: (s: Sound) => void;
  relink: (s: Sound) => void;
  // The ids a drag from this row carries.
  dragIds: (s: Sound) => number[];
}

// The name column is narrow: the words before the hit are cut short so the
// hit itself stays in sight; the tooltip holds the whole snippet.
const kRowContext = 10;
function rowBefore(before: string): string {
  const chars = Array.from(before.startsWith("…") ? before.slice(1) : before);
  return chars.length > kRowContext || before.startsWith("…") ? "…" + chars.slice(-kRowContext).join("") : before;
}

function clock(ms: number): string {
  const secs = Math.floor(Math.max(0, ms) / 1000);
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}

export const SoundRow = memo(function SoundRow(props: {
  sound: Sound;
  index: number;
  top: number;
  category: Category | null;
  playing: boolean;
  paused: boolean;
  // The voice the row's controls work on (the latest one of this sound) and
  // the clock its elapsed time is read against; `now` is 0 on idle rows so
  // they are not drawn again with every tick.
  voice: Voice | null;
  now: number;
  focused: boolean;
  selected: boolean;
  renaming: boolean;
  // The words heard around a search that only the transcript matched.
  snippet?: Snippet | null;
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
      aria-selected={props.selected}
      className={`row${props.focused ? " focused" : ""}${props.selected ? " selected" : ""} ${state}${s.missing ? " missing" : ""}${menu ? " menu-open" : ""}`}
      style={{ transform: `translateY(${props.top}px)` }}
      draggable={!props.renaming}
      onDragStart={(e) => {
        // A JSON array of ids: the selection when the dragged row is in it, else that row alone.
        e.dataTransfer.setData(kSoundDragType, JSON.stringify(actions.dragIds(s)));
        e.dataTransfer.effectAllowed = "move";
      }}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        // Shift-click would also select the page's text.
        if (e.shiftKey) e.preventDefault();
        actions.pick(s, props.index, { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
      }}
      // A right-click opens the row's own menu, never the web view's.
      onContextMenu={(e) => {
        e.preventDefault();
        if (!props.selected) actions.pick(s, props.index, { ctrl: false, shift: false });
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
        {props.voice ? (
          <button
            type="button"
            tabIndex={-1}
            className="pause-btn"
            aria-label={props.voice.paused ? t("lib.resume") : t("lib.pause")}
            onClick={() => actions.pause(props.voice!)}
          >
            {props.voice.paused ? "▶" : "❚❚"}
          </button>
        ) : null}
      </span>
      <span role="gridcell" className="cell-fav">
        <button
          type="button"
          tabIndex={-1}
          className={`fav-btn${s.favorite ? " on" : ""}`}
          aria-pressed={s.favorite === true}
          aria-label={s.favorite ? t("lib.unfavorite") : t("lib.favorite")}
          title={s.favorite ? t("lib.unfavorite") : t("lib.favorite")}
          onClick={() => actions.favorite(s)}
        >
          {s.favorite ? "★" : "☆"}
        </button>
      </span>
      <span role="gridcell" className={props.snippet ? "cell-name has-snippet" : "cell-name"}>
        {props.renaming ? (
          <RenameInput sound={s} actions={actions} t={t} />
        ) : (
          <span className="name" title={s.name} onClick={() => actions.play(s)}>
            {s.name}
          </span>
        )}
        {props.snippet ? (
          <span className="snippet" title={props.snippet.before + props.snippet.hit + props.snippet.after}>
            “{rowBefore(props.snippet.before)}
            <mark>{props.snippet.hit}</mark>
            {props.snippet.after}”
          </span>
        ) : null}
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
        {props.voice ? (
          <SeekBar voice={props.voice} now={props.now} actions={actions} t={t} />
        ) : (
          durationText(s.duration_ms, t, props.lang)
        )}
      </span>
      <span role="gridcell" className="cell-last">
        {s.last_played_ms ? relativeTime(s.last_played_ms, Date.now(), t) : t("lib.never")}
      </span>
      <span role="gridcell" className="cell-plays">
        {s.play_count ?? 0}
      </span>
      <span role="gridcell" className="cell-added">
        {s.added_ms ? new Date(s.added_ms).toLocaleDateString(props.lang === "tr" ? "tr-TR" : "en-GB") : ""}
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
                ["lib.details", "", () => actions.details(s)],
                ...(s.missing ? [] : ([["lib.edit", "", () => actions.edit(s)]] as const)),
                ...(s.missing ? ([["lib.relink", "", () => actions.relink(s)]] as const) : []),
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

// Elapsed / length of the playing voice, with a slider that seeks on release
// (every step of a drag would otherwise be a "seek").
function SeekBar(props: { voice: Voice; now: number; actions: RowActions; t: Translate }) {
  const { voice: v } = props;
  const [drag, setDrag] = useState<number | null>(null);
  const at = drag ?? elapsedMs(v, props.now);
  const commit = () => {
    if (drag !== null) props.actions.seek(v, drag);
    setDrag(null);
  };
  return (
    <span className="seek">
      <input
        type="range"
        tabIndex={-1}
        min={0}
        max={Math.max(1, v.lengthMs)}
        step={100}
        value={at}
        aria-label={props.t("lib.seek")}
        onMouseDown={(e) => e.stopPropagation()}
        onChange={(e) => setDrag(Number(e.target.value))}
        onMouseUp={commit}
        onKeyUp={commit}
        onBlur={commit}
      />
      <span className="seek-time">
        {clock(at)} / {clock(v.lengthMs)}
      </span>
    </span>
  );
}
