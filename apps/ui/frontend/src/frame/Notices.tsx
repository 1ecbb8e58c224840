import { useLayoutEffect, useRef } from "react";

import type { Translate } from "../texts";
import type { Notice } from "./notices";

// The gap kept between an open dialog and the stack.
const kRoomGapPx = 8;

// The stack of notices at the bottom right. It sits above every dialog so a
// notice stays readable and clickable; in turn the dialogs' scrims keep the
// band the stack takes free (--notice-room), so a notice never covers a
// dialog's buttons.
export function Notices(props: { notices: readonly Notice[]; onClose: (id: number) => void; t: Translate }) {
  const stack = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = stack.current;
    if (!el) return;
    const root = document.documentElement.style;
    const measure = () => {
      const top = el.getBoundingClientRect().top;
      const room = el.offsetHeight > 0 ? Math.ceil(window.innerHeight - top) + kRoomGapPx : 0;
      root.setProperty("--notice-room", `${room}px`);
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => {
      ro.disconnect();
      root.removeProperty("--notice-room");
    };
  }, []);
  return (
    <div ref={stack} className="notices" data-tour="notices" role="region" aria-live="polite">
      {props.notices.map((n) => (
        <div
          key={n.id}
          className={`notice notice-${n.tone}`}
          role={n.tone === "warn" ? "alert" : "status"}
          data-tone={n.tone}
        >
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
          <button
            type="button"
            className="notice-close"
            aria-label={props.t("notice.close")}
            onClick={() => props.onClose(n.id)}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
