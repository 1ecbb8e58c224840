// The category dialogs and menu of the sidebar: a name (new or renamed), the
// removal's question, and the menu of one category (rename, move under,
// colour, remove). A refusal of the core stays in the dialog, in the core's
// own words, until the user changes the name or gives up.

import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { errorText } from "../api";
import { useModalLayer } from "../frame/modal";
import { type Category, categoryColorName, kPalette } from "../shared/categories";
import type { Translate } from "../texts";
import { parentChoices } from "./categoryModel";

export function CategoryNameDialog(props: {
  t: Translate;
  // Set when renaming; a new category otherwise.
  category?: Category;
  // The categories a new one may go under, in tree order with their depth.
  tree: readonly { cat: Category; depth: number }[];
  // Resolves when the core took it; a rejection is the core's refusal.
  onSave: (name: string, parentId: number | null) => Promise<unknown>;
  onClose: () => void;
}) {
  const { t, category } = props;
  const [name, setName] = useState(category?.name ?? "");
  const [parent, setParent] = useState<string>("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useModalLayer(props.onClose);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const title = category ? t("cat.renameTitle", { name: category.name }) : t("cat.new");
  const save = () => {
    if (busy) return;
    setBusy(true);
    props.onSave(name, parent === "" ? null : Number(parent)).then(
      () => props.onClose(),
      (e: unknown) => {
        setBusy(false);
        setError(errorText(e));
      },
    );
  };
  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <form
        className="dialog cat-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onMouseDown={(e) => e.stopPropagation()}
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <p className="dialog-title">{title}</p>
        <label className="field">
          <span>{t("cat.name")}</span>
          <input
            ref={input}
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
          />
        </label>
        {category ? null : (
          <label className="field">
            <span>{t("cat.parent")}</span>
            <select value={parent} onChange={(e) => setParent(e.target.value)}>
              <option value="">{t("cat.parentNone")}</option>
              {props.tree.map((r) => (
                <option key={r.cat.id} value={String(r.cat.id)}>
                  {"  ".repeat(r.depth) + r.cat.name}
                </option>
              ))}
            </select>
          </label>
        )}
        {error ? (
          <p className="cat-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            {t("cat.cancel")}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {category ? t("cat.save") : t("cat.create")}
          </button>
        </div>
      </form>
    </div>
  );
}

export function ConfirmRemoveCategory(props: {
  t: Translate;
  category: Category;
  onYes: () => void;
  onNo: () => void;
}) {
  const { t } = props;
  const yes = useRef<HTMLButtonElement>(null);
  useModalLayer(props.onNo);
  useEffect(() => yes.current?.focus(), []);
  return (
    <div className="backdrop" onMouseDown={props.onNo}>
      <div
        className="dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="cat-remove-text"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <p id="cat-remove-text">{t("cat.removeAsk", { name: props.category.name })}</p>
        <small className="hint">{t("cat.removeHint")}</small>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onNo}>
            {t("cat.cancel")}
          </button>
          <button type="button" ref={yes} className="danger" onClick={props.onYes}>
            {t("cat.removeYes")}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface CategoryMenuActions {
  rename: (c: Category) => void;
  parent: (c: Category, parentId: number | null) => void;
  color: (c: Category, color: string | null) => void;
  remove: (c: Category) => void;
}

// One category's menu, beside its entry (`at`: the entry's box). Escape, a
// click outside or a choice closes it.
export function CategoryMenu(props: {
  t: Translate;
  category: Category;
  tree: readonly { cat: Category }[];
  at: { left: number; top: number };
  actions: CategoryMenuActions;
  onClose: () => void;
}) {
  const { t, category: c, actions } = props;
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(props.at);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  useModalLayer(props.onClose);
  useEffect(() => {
    const close = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose.current();
    };
    document.addEventListener("mousedown", close);
    ref.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
    return () => document.removeEventListener("mousedown", close);
  }, []);
  // Kept inside the window: a menu of a low entry opens upwards.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const h = el.offsetHeight;
    const top = Math.max(4, Math.min(props.at.top, window.innerHeight - h - 4));
    setPos({ left: props.at.left, top });
  }, [props.at]);
  const run = (fn: () => void) => {
    props.onClose();
    fn();
  };
  const current = c.color !== null && Object.prototype.hasOwnProperty.call(kPalette, c.color) ? c.color : null;
  return (
    <div
      ref={ref}
      className="row-menu cat-menu"
      role="menu"
      aria-label={t("cat.menu", { name: c.name })}
      style={{ left: `${pos.left}px`, top: `${pos.top}px` }}
      onKeyDown={(e) => {
        // Keys stay out of the sidebar's list, so the modal stack's Escape
        // never sees them: the menu closes itself.
        e.stopPropagation();
        if (e.key === "Escape") {
          e.preventDefault();
          props.onClose();
          return;
        }
        if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
        e.preventDefault();
        const items = [...(ref.current?.querySelectorAll<HTMLButtonElement>("[role^=menuitem]") ?? [])];
        const i = items.indexOf(document.activeElement as HTMLButtonElement);
        items[(i + (e.key === "ArrowDown" ? 1 : items.length - 1)) % items.length]?.focus();
      }}
    >
      <button type="button" role="menuitem" onClick={() => run(() => actions.rename(c))}>
        {t("cat.rename")}
      </button>
      <div className="cat-menu-group" role="group" aria-label={t("cat.moveUnder")}>
        <span className="cat-menu-heading">{t("cat.moveUnder")}</span>
        {c.parent_id !== null ? (
          <button type="button" role="menuitem" onClick={() => run(() => actions.parent(c, null))}>
            {t("cat.toTop")}
          </button>
        ) : null}
        {parentChoices(c, props.tree).map((p) => (
          <button
            key={p.id}
            type="button"
            role="menuitem"
            data-parent={p.id}
            onClick={() => run(() => actions.parent(c, p.id))}
          >
            <span className="dot" style={{ background: kPalette[categoryColorName(p)] }} />
            {p.name}
          </button>
        ))}
      </div>
      <div className="cat-menu-group" role="group" aria-label={t("cat.color")}>
        <span className="cat-menu-heading">{t("cat.color")}</span>
        <div className="cat-swatches">
          <button
            type="button"
            role="menuitemradio"
            aria-checked={current === null}
            className="swatch swatch-auto"
            title={t("cat.colorAuto")}
            aria-label={t("cat.colorAuto")}
            onClick={() => run(() => actions.color(c, null))}
          />
          {Object.entries(kPalette).map(([name, css]) => (
            <button
              key={name}
              type="button"
              role="menuitemradio"
              aria-checked={current === name}
              className="swatch"
              data-color={name}
              title={t(`color.${name}`)}
              aria-label={t(`color.${name}`)}
              style={{ background: css }}
              onClick={() => run(() => actions.color(c, name))}
            />
          ))}
        </div>
      </div>
      <button type="button" role="menuitem" className="danger-item" onClick={() => run(() => actions.remove(c))}>
        {t("cat.remove")}
      </button>
    </div>
  );
}
