import { memo, useEffect, useState } from "react";

import type { Api } from "../api";
import { PackCover } from "../cloud/PackTile";
import type { LocalPack } from "../cloud/packs";
import { categoryColor } from "../shared/categories";
import type { Translate } from "../texts";
import type { Filter, Library } from "./model";

interface Entry {
  filter: Filter;
  label: string;
  count: number;
  depth: number;
  color?: string;
  key: string;
}

function sameFilter(a: Filter, b: Filter): boolean {
  if (a.kind === "category" || a.kind === "pack") return a.kind === b.kind && a.id === (b as { id: unknown }).id;
  return a.kind === b.kind;
}

// The left column: all sounds, the category tree, and the uncategorised and
// missing entries while they have sounds. One tab stop; Up and Down move,
// Enter selects.
// The cloud entry below the library's entries; selected while the cloud
// screen fills the list region.
export interface CloudEntry {
  selected: boolean;
  onSelect: () => void;
  // The inbox count, shown as a badge.
  badge?: number;
}

export const Sidebar = memo(function Sidebar(props: {
  lib: Library;
  filter: Filter;
  onSelect: (f: Filter) => void;
  t: Translate;
  cloud?: CloudEntry;
  voice?: CloudEntry;
  // The packs followed on this computer, listed while there are any.
  packs?: { api: Api; list: readonly LocalPack[] };
}) {
  const { lib, t } = props;
  const entries: Entry[] = [
    { filter: { kind: "all" }, label: t("lib.all"), count: lib.sounds.length, depth: 0, key: "all" },
  ];
  for (const row of lib.tree) {
    entries.push({
      filter: { kind: "category", id: row.cat.id },
      label: row.cat.name,
      count: lib.counts.get(row.cat.id) ?? 0,
      depth: row.depth,
      color: categoryColor(row.cat),
      key: `c${row.cat.id}`,
    });
  }
  if (lib.uncategorised > 0) {
    entries.push({
      filter: { kind: "uncategorised" },
      label: t("lib.uncategorised"),
      count: lib.uncategorised,
      depth: 0,
      key: "unc",
    });
  }
  if (lib.missing > 0) {
    entries.push({
      filter: { kind: "missing" },
      label: t("lib.missing"),
      count: lib.missing,
      depth: 0,
      key: "missing",
    });
  }
  const selected =
    props.cloud?.selected || props.voice?.selected || props.filter.kind === "pack"
      ? -1
      : Math.max(
          0,
          entries.findIndex((e) => sameFilter(e.filter, props.filter)),
        );
  const [focus, setFocus] = useState(selected);
  useEffect(() => setFocus(selected), [selected]);
  const at = Math.max(0, Math.min(focus, entries.length - 1));

  return (
    <nav className="sidebar" data-tour="library" aria-label={t("lib.categories")}>
      {props.voice ? (
        <ul className="side-more side-top">
          <li>
            <button
              type="button"
              data-tour="voice"
              className={`side-entry side-voice${props.voice.selected ? " selected" : ""}`}
              aria-pressed={props.voice.selected}
              onClick={props.voice.onSelect}
            >
              <span className="side-label">{t("voice.title")}</span>
            </button>
          </li>
        </ul>
      ) : null}
      <ul
        role="listbox"
        tabIndex={0}
        aria-label={t("lib.categories")}
        aria-activedescendant={`side-${entries[at]!.key}`}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") setFocus(Math.min(entries.length - 1, at + 1));
          else if (e.key === "ArrowUp") setFocus(Math.max(0, at - 1));
          else if (e.key === "Home") setFocus(0);
          else if (e.key === "End") setFocus(entries.length - 1);
          else if (e.key === "Enter" || e.key === " ") props.onSelect(entries[at]!.filter);
          else return;
          e.preventDefault();
        }}
      >
        {entries.map((e, i) => (
          <li
            key={e.key}
            id={`side-${e.key}`}
            role="option"
            aria-selected={i === selected}
            className={`side-entry${i === selected ? " selected" : ""}${i === at ? " focused" : ""}`}
            style={{ paddingLeft: `${12 + e.depth * 16}px` }}
            onClick={() => {
              setFocus(i);
              props.onSelect(e.filter);
            }}
          >
            {e.color ? <span className="dot" style={{ background: e.color }} /> : null}
            <span className="side-label">{e.label}</span>
            <span className="side-count">{e.count}</span>
          </li>
        ))}
      </ul>
      {props.packs && props.packs.list.length > 0 ? (
        <ul className="side-packs" data-tour="packs" aria-label={t("side.packs")}>
          <li className="side-heading">{t("side.packs")}</li>
          {props.packs.list.map((p) => {
            const on = !props.cloud?.selected && props.filter.kind === "pack" && props.filter.id === p.id;
            return (
              <li key={p.id}>
                <button
                  type="button"
                  className={`side-entry side-pack${on ? " selected" : ""}`}
                  data-id={p.id}
                  aria-pressed={on}
                  onClick={() => props.onSelect({ kind: "pack", id: p.id })}
                >
                  <PackCover api={props.packs!.api} id={p.id} name={p.name} cover={p.cover_url} size={20} />
                  <span className="side-label">{p.name}</span>
                  <span className="side-count">{p.local_sounds}</span>
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
      {props.cloud ? (
        <ul className="side-more">
          <li>
            <button
              type="button"
              data-tour="cloud"
              className={`side-entry side-cloud${props.cloud.selected ? " selected" : ""}`}
              aria-pressed={props.cloud.selected}
              onClick={props.cloud.onSelect}
            >
              <span className="side-label">{t("side.cloud")}</span>
              {props.cloud.badge ? <span className="side-count badge">{props.cloud.badge}</span> : null}
            </button>
          </li>
        </ul>
      ) : null}
    </nav>
  );
});
