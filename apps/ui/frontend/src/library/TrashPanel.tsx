// The trash as a panel over the library, opened from the sidebar: the same
// list as Settings → Backup.

import { useEffect, useRef } from "react";

import { useModalLayer } from "../frame/modal";
import { TrashList } from "../shared/TrashList";
import type { Translate } from "../texts";

export function TrashPanel(props: { t: Translate; onClose: () => void }) {
  const { t } = props;
  const close = useRef<HTMLButtonElement>(null);
  useModalLayer(props.onClose);
  useEffect(() => close.current?.focus(), []);
  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <div
        className="dialog trash-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="trash-panel-title"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <p className="dialog-title" id="trash-panel-title">
          {t("trash.title")}
        </p>
        <small className="hint">{t("trash.hint")}</small>
        <TrashList />
        <div className="dialog-buttons">
          <button type="button" ref={close} onClick={props.onClose}>
            {t("trash.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
