import { useEffect, useRef, type ReactNode, type Ref } from "react";

import type { Api } from "../api";
import type { Translate } from "../texts";
import { HotkeyField } from "../widgets/HotkeyField";
import type { Sound } from "./model";

export function ConfirmDelete(props: { sound: Sound; t: Translate; onYes: () => void; onNo: () => void }) {
  const { t } = props;
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => yes.current?.focus(), []);
  return (
    <div className="backdrop" onMouseDown={props.onNo}>
      <div
        className="dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-text"
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Escape") {
            e.preventDefault();
            props.onNo();
          } else if (e.key === "Enter") {
            e.preventDefault();
            props.onYes();
          }
        }}
      >
        <p id="confirm-text">{t("lib.deleteAsk", { name: props.sound.name })}</p>
        <small className="hint">{t("lib.deleteHint")}</small>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onNo}>
            {t("lib.deleteNo")}
          </button>
          <button type="button" ref={yes} className="danger" onClick={props.onYes}>
            {t("lib.deleteYes")}
          </button>
        </div>
      </div>
    </div>
  );
}

export function HotkeyPopover(props: {
  api: Api;
  sound: Sound;
  t: Translate;
  onSet: (hotkey: string | null) => void;
  onClose: () => void;
}) {
  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <div
        className="dialog popover"
        role="dialog"
        aria-modal="true"
        aria-label={props.t("lib.hotkeyTitle", { name: props.sound.name })}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <p>{props.t("lib.hotkeyTitle", { name: props.sound.name })}</p>
        <HotkeyField
          api={props.api}
          t={props.t}
          value={props.sound.hotkey}
          autoCapture
          onChange={props.onSet}
          onCancel={props.onClose}
        />
      </div>
    </div>
  );
}

// A dialog over the window: a press on the backdrop or Escape closes it; keys
// stay inside it.
export function Modal(props: {
  className: string;
  labelledBy: string;
  onClose: () => void;
  backdropClass?: string;
  dialogRef?: Ref<HTMLDivElement>;
  busy?: boolean;
  children: ReactNode;
}) {
  return (
    <div className={props.backdropClass ? `backdrop ${props.backdropClass}` : "backdrop"} onMouseDown={props.onClose}>
      <div
        ref={props.dialogRef}
        tabIndex={props.dialogRef ? -1 : undefined}
        className={`dialog ${props.className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.labelledBy}
        aria-busy={props.busy || undefined}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Escape") {
            e.preventDefault();
            props.onClose();
          }
        }}
      >
        {props.children}
      </div>
    </div>
  );
}

// What the last request said, or the core's refusal, as the core words it.
export function RequestLines(props: { said: string | null; refusal: string | null }) {
  return (
    <>
      {props.said ? (
        <p className="editor-said" role="status">
          {props.said}
        </p>
      ) : null}
      {props.refusal ? (
        <p className="editor-refusal" role="alert">
          {props.refusal}
        </p>
      ) : null}
    </>
  );
}

// The name of a sound about to be made (a recording, a text read aloud), with
// the category it will go to; Enter runs `onEnter` when one is given.
export function NewSoundName(props: {
  className: string;
  t: Translate;
  label: string;
  placeholder: string;
  value: string;
  onChange: (name: string) => void;
  category: { name: string } | null;
  onEnter?: () => void;
}) {
  const { t, onEnter } = props;
  return (
    <label className={`field ${props.className}`}>
      <span className="field-label">{props.label}</span>
      <input
        name="name"
        value={props.value}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={
          onEnter
            ? (e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  onEnter();
                }
              }
            : undefined
        }
      />
      {props.category ? <small className="hint">{t("recd.into", { name: props.category.name })}</small> : null}
    </label>
  );
}
