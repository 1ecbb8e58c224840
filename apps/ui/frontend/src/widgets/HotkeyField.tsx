// Records one hotkey: a key or mouse button 3 to 5 with its modifiers, as
// the core's canonical text. While it records, the core's own hotkeys are
// held so that pressing the wanted keys does not fire them.

import { useCallback, useEffect, useRef, useState } from "react";

import type { Api } from "../api";
import { hotkeyFromKey, hotkeyFromMouse, isModifierCode } from "../shared/hotkey";
import type { Translate } from "../texts";
import { KeyCaps } from "./KeyCaps";

// A hold lasts 2.5 s in the core; renewed every second it never lapses.
export const kHoldRenewMs = 1000;

export function HotkeyField(props: {
  api: Api;
  t: Translate;
  value: string | null;
  onChange: (hotkey: string | null) => void;
  autoCapture?: boolean;
  onCancel?: () => void;
  label?: string;
}) {
  const { api, t } = props;
  const [capturing, setCapturing] = useState(props.autoCapture ?? false);
  const button = useRef<HTMLButtonElement>(null);
  // The callbacks change with every render of the parent; the capture must
  // not restart (and let go of the hold for a moment) because of that.
  const callbacks = useRef({ onChange: props.onChange, onCancel: props.onCancel });
  callbacks.current = { onChange: props.onChange, onCancel: props.onCancel };

  const stop = useCallback(() => setCapturing(false), []);

  useEffect(() => {
    if (!capturing) return;
    const hold = () => void api.holdHotkeys(true).catch(() => {});
    hold();
    const renew = setInterval(hold, kHoldRenewMs);
    const onKey = (e: KeyboardEvent) => {
      // Every key belongs to the field while it records.
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.repeat || isModifierCode(e.code)) return;
      if (e.code === "Escape" || e.key === "Escape") {
        stop();
        callbacks.current.onCancel?.();
        return;
      }
      const text = hotkeyFromKey(e);
      if (text === null) return; // the text cannot name this key
      stop();
      callbacks.current.onChange(text);
    };
    const onMouse = (e: MouseEvent) => {
      const text = hotkeyFromMouse(e);
      if (text === null) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      stop();
      callbacks.current.onChange(text);
    };
    // Side buttons would otherwise go back and forward in the page.
    const swallow = (e: MouseEvent) => {
      if (e.button !== 0 && e.button !== 2) e.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onMouse, true);
    window.addEventListener("mouseup", swallow, true);
    window.addEventListener("auxclick", swallow, true);
    return () => {
      clearInterval(renew);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onMouse, true);
      window.removeEventListener("mouseup", swallow, true);
      window.removeEventListener("auxclick", swallow, true);
      void api.holdHotkeys(false).catch(() => {});
    };
  }, [api, capturing, stop]);

  useEffect(() => {
    if (props.autoCapture) button.current?.focus();
  }, [props.autoCapture]);

  return (
    <div className={capturing ? "hotkey-field capturing" : "hotkey-field"}>
      <button
        ref={button}
        type="button"
        className="hotkey-capture"
        aria-label={props.label ?? t("hk.capture")}
        aria-pressed={capturing}
        onClick={() => setCapturing(true)}
      >
        {capturing ? (
          <span className="hotkey-prompt">
            {t("hk.press")} <small>{t("hk.escHint")}</small>
          </span>
        ) : props.value ? (
          <KeyCaps hotkey={props.value} t={t} />
        ) : (
          <span className="faint">{t("hk.none")}</span>
        )}
      </button>
      <button
        type="button"
        className="hotkey-clear"
        disabled={props.value === null}
        onClick={() => {
          stop();
          props.onChange(null);
        }}
      >
        {t("hk.clear")}
      </button>
    </div>
  );
}
