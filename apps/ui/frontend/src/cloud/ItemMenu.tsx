// The cloud item's menu and the confirmation of a delete or a report.

import { useEffect, useRef } from "react";

import { useModalLayer } from "../frame/modal";
import type { Translate } from "../texts";
import type { CloudItem } from "./model";

export type MenuAction = "copyLink" | "addToPack" | "makePublic" | "makeUnlisted" | "delete" | "report";

export function ItemMenu(props: {
  item: CloudItem;
  t: Translate;
  onPick: (a: MenuAction) => void;
  onClose: () => void;
}) {
  const { item, t } = props;
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  useModalLayer(props.onClose);
  const entries: { a: MenuAction; label: string; danger?: boolean }[] = [
    { a: "copyLink", label: t("cloud.copyLink") },
    { a: "addToPack", label: t("cloud.addToPack") },
  ];
  if (item.mine) {
    entries.push(
      item.public
        ? { a: "makeUnlisted", label: t("cloud.makeUnlisted") }
        : { a: "makePublic", label: t("cloud.makePublic") },
    );
    entries.push({ a: "delete", label: t("cloud.delete"), danger: true });
  } else {
    entries.push({ a: "report", label: t("cloud.report"), danger: true });
  }
  return (
    <>
      <div className="menu-catch" onMouseDown={props.onClose} />
      <div className="cloud-menu" role="menu" aria-label={item.name}>
        <div className="menu-title">{item.name}</div>
        {entries.map((e, i) => (
          <button
            key={e.a}
            ref={i === 0 ? first : undefined}
            type="button"
            role="menuitem"
            className={e.danger ? "danger" : ""}
            onClick={() => props.onPick(e.a)}
          >
            {e.label}
          </button>
        ))}
      </div>
    </>
  );
}

export function ConfirmCloud(props: { kind: "delete" | "report"; t: Translate; onYes: () => void; onNo: () => void }) {
  const { t, kind } = props;
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => yes.current?.focus(), []);
  useModalLayer(props.onNo);
  const title = t(kind === "delete" ? "cloud.delete" : "cloud.report");
  return (
    <div className="backdrop" onMouseDown={props.onNo}>
      <div
        className="dialog"
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h3>{title}</h3>
        <p>{t(kind === "delete" ? "cloud.deleteBody" : "cloud.reportBody")}</p>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onNo}>
            {t("edit.cancel")}
          </button>
          <button ref={yes} type="button" className="danger" onClick={props.onYes}>
            {title}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface EditablePack {
  id: string;
  name: string;
  public: boolean;
}

// The packs a sound can go to, titled cloud.addToPack.
export function PackMenu(props: {
  packs: readonly EditablePack[];
  t: Translate;
  onPick: (p: EditablePack) => void;
  onClose: () => void;
}) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  useModalLayer(props.onClose);
  return (
    <>
      <div className="menu-catch" onMouseDown={props.onClose} />
      <div className="cloud-menu" role="menu" aria-label={props.t("cloud.addToPack")}>
        <div className="menu-title">{props.t("cloud.addToPack")}</div>
        {props.packs.map((p, i) => (
          <button
            key={p.id}
            ref={i === 0 ? first : undefined}
            type="button"
            role="menuitem"
            onClick={() => props.onPick(p)}
          >
            {p.name}
          </button>
        ))}
      </div>
    </>
  );
}
