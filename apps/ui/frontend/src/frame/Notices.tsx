import type { Translate } from "../texts";
import type { Notice } from "./notices";

// The stack of notices at the bottom right.
export function Notices(props: { notices: readonly Notice[]; onClose: (id: number) => void; t: Translate }) {
  return (
    <div className="notices" data-tour="notices" role="region" aria-live="polite">
      {props.notices.map((n) => (
        <div key={n.id} className={`notice notice-${n.tone}`} role={n.tone === "warn" ? "alert" : "status"} data-tone={n.tone}>
          <span className="notice-text">{n.text}</span>
          {n.action ? (
            <button
              type="button"
              className="notice-action"
              onClick={() => {
                n.action!.run();
                props.onClose(n.id);
              }}
            >
              {n.action.label}
            </button>
          ) : null}
          <button type="button" className="notice-close" aria-label={props.t("notice.close")} onClick={() => props.onClose(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
