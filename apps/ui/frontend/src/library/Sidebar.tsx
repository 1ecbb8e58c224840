import { memo, useEffect, useRef, useState } from "react";

import { type Api, errorText } from "../api";
import type { ProtocolRequest } from "../api/protocol.gen";
import { PackCover } from "../cloud/PackTile";
import type { LocalPack } from "../cloud/packs";
import { useFrame } from "../frame/context";
import { type Category, categoryColor } from "../shared/categories";
import type { Translate } from "../texts";
import { CategoryMenu, type CategoryMenuActions, CategoryNameDialog, ConfirmRemoveCategory } from "./CategoryDialog";
import {
  categoryDropRequest,
  type DropTarget,
  kCategoryDragType,
  kSoundDragType,
  readSoundIds,
  type Request,
  soundDropRequest,
} from "./categoryModel";
import type { Filter, Library } from "./model";
import { TrashPanel } from "./TrashPanel";
import "./sidebar.css";

interface Entry {
  filter: Filter;
  label: string;
  count: number;
  depth: number;
  color?: string;
  key: string;
  cat?: Category;
}

// What an entry takes when something is dropped on it.
function dropTargetOf(f: Filter): DropTarget | null {
  if (f.kind === "category") return { kind: "category", id: f.id };
  if (f.kind === "uncategorised") return { kind: "none" };
  if (f.kind === "all") return { kind: "top" };
  return null;
}

// Whether a drag of these types means something on the target; only the
// types are readable before the drop.
function takesDrag(types: readonly string[], target: DropTarget | null): boolean {
  if (!target) return false;
  if (types.includes(kSoundDragType)) return soundDropRequest([0], target) !== null;
  if (types.includes(kCategoryDragType)) return categoryDropRequest(0, target) !== null;
  return false;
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
  const { api, notify } = useFrame();
  const [menu, setMenu] = useState<{ cat: Category; at: { left: number; top: number } } | null>(null);
  const [naming, setNaming] = useState<{ cat?: Category } | null>(null);
  const [removing, setRemoving] = useState<Category | null>(null);
  const [trashOpen, setTrashOpen] = useState(false);
  const [dropOver, setDropOver] = useState<string | null>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const info = (text: string) => notify({ text, tone: "info" });
  const warn = (e: unknown) => notify({ text: errorText(e), tone: "warn" });
  const send = (req: Request) => api.core.request(req as ProtocolRequest);

  const catActions: CategoryMenuActions = {
    rename: (c) => setNaming({ cat: c }),
    parent: (c, parentId) => {
      const parent = parentId === null ? null : lib.byId.get(parentId);
      send({ method: "categories.parent", params: { id: c.id, parent_id: parentId } }).then(
        () => info(parent ? t("cat.nested", { name: c.name, parent: parent.name }) : t("cat.topped", { name: c.name })),
        warn,
      );
    },
    color: (c, color) => void send({ method: "categories.color", params: { id: c.id, color } }).catch(warn),
    remove: (c) => setRemoving(c),
  };

  const dropSounds = (ids: number[], target: DropTarget) => {
    const req = soundDropRequest(ids, target);
    if (!req) return;
    const cat = target.kind === "category" ? lib.byId.get(target.id) : undefined;
    send(req).then((r) => {
      const n = (r as { updated?: number } | null)?.updated ?? ids.length;
      const one = ids.length === 1 ? lib.sounds.find((x) => x.id === ids[0])?.name : undefined;
      if (cat) {
        info(
          one !== undefined
            ? t("cat.movedOne", { sound: one, name: cat.name })
            : t("cat.movedMany", { n, name: cat.name }),
        );
      } else {
        info(one !== undefined ? t("cat.clearedOne", { sound: one }) : t("cat.clearedMany", { n }));
      }
    }, warn);
  };
  const dropCategory = (id: number, target: DropTarget) => {
    const c = lib.byId.get(id);
    const req = categoryDropRequest(id, target);
    if (!c || !req) return;
    catActions.parent(c, req.params.parent_id as number | null);
  };
  const openMenu = (cat: Category, left: number, top: number) => setMenu({ cat, at: { left, top } });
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
      cat: row.cat,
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
      <div className="side-cats-head">
        <span className="side-heading">{t("lib.categories")}</span>
        <button
          type="button"
          className="side-add"
          aria-label={t("cat.new")}
          title={t("cat.new")}
          onClick={() => setNaming({})}
        >
          +
        </button>
      </div>
      <ul
        ref={listRef}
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
          else if ((e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) && entries[at]!.cat) {
            const box = document.getElementById(`side-${entries[at]!.key}`)?.getBoundingClientRect();
            openMenu(entries[at]!.cat, box ? box.left + 24 : 0, box ? box.bottom : 0);
          } else if (e.key === "F2" && entries[at]!.cat) setNaming({ cat: entries[at]!.cat });
          else if (e.key === "Delete" && entries[at]!.cat) setRemoving(entries[at]!.cat);
          else return;
          e.preventDefault();
        }}
      >
        {entries.map((e, i) => {
          const target = dropTargetOf(e.filter);
          const cat = e.cat;
          return (
            <li
              key={e.key}
              id={`side-${e.key}`}
              role="option"
              aria-selected={i === selected}
              data-category={cat?.id}
              className={`side-entry${i === selected ? " selected" : ""}${i === at ? " focused" : ""}${
                dropOver === e.key ? " drop-over" : ""
              }${menu && cat && menu.cat.id === cat.id ? " menu-open" : ""}`}
              style={{ paddingLeft: `${12 + e.depth * 16}px` }}
              draggable={cat !== undefined}
              onDragStart={(ev) => {
                if (!cat) return;
                ev.dataTransfer.setData(kCategoryDragType, String(cat.id));
                ev.dataTransfer.effectAllowed = "move";
              }}
              onDragOver={(ev) => {
                if (!takesDrag(ev.dataTransfer.types, target)) return;
                ev.preventDefault();
                ev.dataTransfer.dropEffect = "move";
                if (dropOver !== e.key) setDropOver(e.key);
              }}
              onDragLeave={(ev) => {
                if (!ev.currentTarget.contains(ev.relatedTarget as Node | null))
                  setDropOver((k) => (k === e.key ? null : k));
              }}
              onDrop={(ev) => {
                setDropOver(null);
                if (!target || !takesDrag(ev.dataTransfer.types, target)) return;
                ev.preventDefault();
                const sounds = ev.dataTransfer.getData(kSoundDragType);
                if (sounds) dropSounds(readSoundIds(sounds), target);
                else dropCategory(Number(ev.dataTransfer.getData(kCategoryDragType)), target);
              }}
              onClick={() => {
                setFocus(i);
                props.onSelect(e.filter);
              }}
              onContextMenu={(ev) => {
                if (!cat) return;
                ev.preventDefault();
                setFocus(i);
                openMenu(cat, ev.clientX, ev.clientY);
              }}
            >
              {e.color ? <span className="dot" style={{ background: e.color }} /> : null}
              <span className="side-label">{e.label}</span>
              <span className="side-count">{e.count}</span>
              {cat ? (
                <button
                  type="button"
                  tabIndex={-1}
                  className="side-menu-btn"
                  aria-label={t("cat.menu", { name: cat.name })}
                  aria-haspopup="menu"
                  onClick={(ev) => {
                    ev.stopPropagation();
                    const box = ev.currentTarget.getBoundingClientRect();
                    openMenu(cat, box.left, box.bottom);
                  }}
                >
                  ⋯
                </button>
              ) : null}
            </li>
          );
        })}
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
      <ul className="side-more side-trash">
        <li>
          <button
            type="button"
            className="side-entry"
            data-open="trash"
            aria-haspopup="dialog"
            onClick={() => setTrashOpen(true)}
          >
            <span className="side-label">{t("side.trash")}</span>
          </button>
        </li>
      </ul>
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
      {menu ? (
        <CategoryMenu
          t={t}
          category={menu.cat}
          tree={lib.tree}
          at={menu.at}
          actions={catActions}
          onClose={() => {
            setMenu(null);
            listRef.current?.focus();
          }}
        />
      ) : null}
      {naming ? (
        <CategoryNameDialog
          t={t}
          category={naming.cat}
          tree={lib.tree}
          onSave={(name, parentId) => {
            const c = naming.cat;
            if (c) return send({ method: "categories.rename", params: { id: c.id, name } });
            return send({ method: "categories.create", params: { name, parent_id: parentId } }).then((r) =>
              info(t("cat.created", { name: (r as { name?: string } | null)?.name ?? name })),
            );
          }}
          onClose={() => setNaming(null)}
        />
      ) : null}
      {removing ? (
        <ConfirmRemoveCategory
          t={t}
          category={removing}
          onNo={() => setRemoving(null)}
          onYes={() => {
            const c = removing;
            setRemoving(null);
            send({ method: "categories.remove", params: { id: c.id } }).then(
              () => info(t("cat.removed", { name: c.name })),
              warn,
            );
          }}
        />
      ) : null}
      {trashOpen ? <TrashPanel t={t} onClose={() => setTrashOpen(false)} /> : null}
    </nav>
  );
});
